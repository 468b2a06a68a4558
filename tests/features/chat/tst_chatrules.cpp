/*
 * Checks the rules behind the chat pane: finding and opening links, folding long text, following
 * the end of the list, pasting and storing clips, and the words and colours of header and bubbles.
 * Tables feed most slots, and the functions under test are called directly, without the pane.
 * Where a result depends on text layout, the file lays the text out again with its own helper and
 * the same pinned font, so the rule is measured against a second count. Slots that touch the disk
 * work in a temporary directory of their own.
 */
#include "desktop/desktopclipboard.h"
#include "features/chat/chatfakes.h"
#include "features/chat/bubblerows.h"
#include "features/chat/chatrules.h"
#include "features/common/bytetext.h"
#include "features/chat/clippaste.h"
#include "gen/texts.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QTextLayout>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Segments = QList<LinkTextSegment>;
using Lengths = QList<qint64>;
// Lets addColumn and QFETCH store these types in a QVariant. The declarations must come before the
// test class, whose tables use them.
Q_DECLARE_METATYPE(Segments)
Q_DECLARE_METATYPE(Lengths)
Q_DECLARE_METATYPE(std::optional<TextFieldEdit>)
Q_DECLARE_METATYPE(varnesk::BubbleLook)
Q_DECLARE_METATYPE(varnesk::HeaderState)
Q_DECLARE_METATYPE(std::optional<varnesk::HeaderRoom>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// These two builders let a row spell out the expected runs in reading order.
LinkTextSegment plain(const QString &text) { return {text, false}; }
LinkTextSegment link(const QString &text) { return {text, true}; }

// Records what it was asked to open and answers as told.
class RecordingOpener : public IDocumentOpener
{
public:
    // With raise, open throws, which shows that openLink turns an exception into false and does
    // not let it out.
    enum class Answer { ok, refuse, raise };
    explicit RecordingOpener(Answer answer) : m_answer(answer) {}
    bool open(const QUrl &url, QString *) override
    {
        // Recorded before the answer is given, so a refused or throwing call still leaves its URL
        // to compare.
        opened.append(url);
        if (m_answer == Answer::raise)
            throw std::runtime_error("no browser");
        return m_answer == Answer::ok;
    }
    QList<QUrl> opened;

private:
    Answer m_answer;
};

// Loads one font file at a fixed pixel size without hinting, so line widths do not follow the
// desktop's font settings. The rule and laidOutLines must both measure with this font or their
// line counts cannot be compared. The file is registered once; if it cannot be loaded, value(0)
// gives an empty family name and Qt picks a default font.
QFont pinnedFont()
{
    static const int id = QFontDatabase::addApplicationFont(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s);
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Counts the lines a text takes at a width without drawing it, as a check on collapsedText that
// does not use its code.
int laidOutLines(const QString &text, qreal width)
{
    QString laid = text;
    // QTextLayout does not break at a newline character, only at a line separator. Without this,
    // seven short lines would be laid out as one paragraph. One code unit replaces one, so lengths
    // stay the same.
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, pinnedFont());
    QTextOption option;
    // Falls back to breaking inside a word, so a single word of 2000 letters still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // createLine gives an invalid line once the text is used up. The width must be set before the
    // next call, because it decides where this line ends and the next begins.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QString lines(int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(u"line "_s + QString::number(i + 1));
    return parts.join(u'\n');
}

} // namespace

namespace varnesk {
// Lets a failed QCOMPARE print the run itself. It stands in the type's namespace so that Qt Test
// finds it by argument lookup; Qt Test takes the returned buffer and frees it.
char *toString(const LinkTextSegment &s)
{
    return QTest::toString((s.isLink ? u"link:"_s : u"plain:"_s) + s.text);
}
// Prints the text and the cursor, such as "aXYd @3".
char *toString(const TextFieldEdit &e)
{
    return QTest::toString(e.text + u" @"_s + QString::number(e.cursor));
}
} // namespace varnesk

class TestChatRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Segments>("runs");
        QTest::newRow("empty") << QString() << Segments{};
        QTest::newRow("www with full stop")
            << u"see www.example.com."_s
            << Segments{plain(u"see "_s), link(u"www.example.com"_s), plain(u"."_s)};
        QTest::newRow("in parentheses")
            << u"(http://a.b/c)"_s << Segments{plain(u"("_s), link(u"http://a.b/c"_s), plain(u")"_s)};
        // Once the closing parenthesis is given back nothing follows the scheme, so the whole text
        // stays one plain run.
        QTest::newRow("bare scheme") << u"http://)"_s << Segments{plain(u"http://)"_s)};
        QTest::newRow("other scheme") << u"ftp://host/x"_s << Segments{plain(u"ftp://host/x"_s)};
        QTest::newRow("only a link") << u"https://x.y/z"_s << Segments{link(u"https://x.y/z"_s)};
        QTest::newRow("upper case") << u"HTTPS://X.Y"_s << Segments{link(u"HTTPS://X.Y"_s)};
        QTest::newRow("before Chinese")
            << u"http://a.cn/p你好"_s << Segments{link(u"http://a.cn/p"_s), plain(u"你好"_s)};
        QTest::newRow("no-break space")
            << u"http://a.b\u00A0next"_s << Segments{link(u"http://a.b"_s), plain(u"\u00A0next"_s)};
        QTest::newRow("thin space")
            << u"http://a.b\u2009next"_s << Segments{link(u"http://a.b"_s), plain(u"\u2009next"_s)};
        QTest::newRow("guillemet")
            << u"«http://a.b/c»"_s << Segments{plain(u"«"_s), link(u"http://a.b/c"_s), plain(u"»"_s)};
        // The first question mark stays because the link goes on after it. Only the run "!?*" at
        // the end is handed back, together with the text behind it.
        QTest::newRow("trailing run")
            << u"go http://a.b/?q=1!?* now"_s
            << Segments{plain(u"go "_s), link(u"http://a.b/?q=1"_s), plain(u"!?* now"_s)};
        // Markup gets no special treatment: it stays plain text, and only the address between the
        // quotes becomes a link.
        QTest::newRow("markup")
            << u"<img src=\"http://127.0.0.1:1/\">"_s
            << Segments{plain(u"<img src=\""_s), link(u"http://127.0.0.1:1/"_s), plain(u"\">"_s)};
        QTest::newRow("two links")
            << u"a http://x.y b www.z.w"_s
            << Segments{plain(u"a "_s), link(u"http://x.y"_s), plain(u" b "_s), link(u"www.z.w"_s)};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(Segments, runs);
        const Segments got = splitLinkText(text);
        QCOMPARE(got, runs);
        // Put together, the runs must give back the text unchanged, so splitting may neither drop
        // nor normalise a character.
        QString joined;
        for (const auto &s : got)
            joined += s.text;
        QCOMPARE(joined, text);
    }

    // An empty "opened" cell means the opener must not be called at all. The answer travels as an
    // int, which spares the enum a metatype declaration.
    void open_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("ok");
        const int ok = int(RecordingOpener::Answer::ok);
        QTest::newRow("www") << u"www.example.com"_s << ok << u"https://www.example.com"_s << true;
        QTest::newRow("WWW") << u"WWW.example.com"_s << ok << u"https://WWW.example.com"_s << true;
        QTest::newRow("http") << u"http://a.b/c"_s << ok << u"http://a.b/c"_s << true;
        // The expected text is parsed by QUrl before the comparison, and QUrl lowercases the
        // scheme.
        QTest::newRow("HTTPS") << u"HTTPS://a.b"_s << ok << u"https://a.b"_s << true;
        // This row and the next are turned down before the opener is reached: the first is not a
        // valid URL, the second is valid but has a scheme other than http or https.
        QTest::newRow("invalid") << u"http://["_s << ok << QString() << false;
        QTest::newRow("ftp") << u"ftp://a.b"_s << ok << QString() << false;
        QTest::newRow("refused") << u"http://a.b"_s << int(RecordingOpener::Answer::refuse)
                                 << u"http://a.b"_s << false;
        QTest::newRow("raised") << u"http://a.b"_s << int(RecordingOpener::Answer::raise)
                                << u"http://a.b"_s << false;
    }
    void open()
    {
        QFETCH(QString, run);
        QFETCH(int, answer);
        QFETCH(QString, opened);
        QFETCH(bool, ok);
        RecordingOpener opener{RecordingOpener::Answer(answer)};
        QCOMPARE(openLink(run, &opener), ok);
        if (opened.isEmpty())
            QVERIFY(opener.opened.isEmpty());
        else
            QCOMPARE(opener.opened, QList<QUrl>{QUrl(opened)});
        // Without an opener the answer is false for each row, including those that succeed above.
        QVERIFY(!openLink(run, nullptr));
    }

    // -1 stands for no link, both as the starting point and as the result. Entering a text of 3
    // links gives 0 forwards or 2 backwards; stepping past either end leaves the links and does
    // not wrap round to the other side.
    void stepLink_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("next");
        QTest::newRow("enters at the first") << -1 << 3 << true << 0;
        QTest::newRow("enters backwards at the last") << -1 << 3 << false << 2;
        QTest::newRow("to the next") << 0 << 3 << true << 1;
        QTest::newRow("to the one before") << 2 << 3 << false << 1;
        QTest::newRow("past the last") << 2 << 3 << true << -1;
        QTest::newRow("before the first") << 0 << 3 << false << -1;
        QTest::newRow("one link, past it") << 0 << 1 << true << -1;
        QTest::newRow("one link, before it") << 0 << 1 << false << -1;
        QTest::newRow("no links") << -1 << 0 << true << -1;
        QTest::newRow("no links, backwards") << -1 << 0 << false << -1;
    }
    void stepLink()
    {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(bool, forward);
        QFETCH(int, next);
        // The qualified name is needed because the slot of the same name hides the free function.
        // An empty result becomes -1 to match the table.
        QCOMPARE(varnesk::stepLink(current, count, forward).value_or(-1), next);
    }

    // The limit is six lines, and wrapped lines count like written ones. A width that is zero,
    // negative, infinite or NaN cannot be laid out, so even nine lines are then left alone.
    void collapse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("collapses");
        QTest::newRow("6 lines") << lines(6) << qreal(300) << false;
        QTest::newRow("7 lines") << lines(7) << qreal(300) << true;
        QTest::newRow("long wrapped") << QString(u"word "_s).repeated(200) << qreal(200) << true;
        // Has no place to break between words, so it collapses only if lines may also break inside
        // a word.
        QTest::newRow("one long word") << QString(u'x').repeated(2000) << qreal(120) << true;
        QTest::newRow("width 0") << lines(9) << qreal(0) << false;
        QTest::newRow("negative width") << lines(9) << qreal(-5) << false;
        QTest::newRow("infinite width") << lines(9) << std::numeric_limits<qreal>::infinity() << false;
        QTest::newRow("NaN width") << lines(9) << std::numeric_limits<qreal>::quiet_NaN() << false;
    }
    void collapse()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(bool, collapses);
        const auto cut = collapsedText(text, pinnedFont(), width);
        QCOMPARE(cut.has_value(), collapses);
        // No result means the text is shown whole, and there is nothing further to measure.
        if (!cut)
            return;
        // A cut is the beginning of the text plus one ellipsis character. Taking that character
        // off must leave an exact prefix.
        QVERIFY(cut->endsWith(QChar(0x2026)));
        const QString kept = cut->chopped(1);
        QVERIFY(text.startsWith(kept));
        // The ellipsis is measured along with the text, since it can itself push the last word on
        // to a seventh line.
        QVERIFY(laidOutLines(*cut, width) <= 6);
        // Four more code units would no longer fit: the cut is the longest of its steps.
        if (kept.size() + 4 <= text.size())
            QVERIFY(laidOutLines(text.left(kept.size() + 4) + QChar(0x2026), width) > 6
                    || kept.size() + 4 > text.size());
    }

    void collapseKeepsSixLines()
    {
        // The seventh line goes, the first six stay whole.
        const auto cut = collapsedText(lines(7), pinnedFont(), 300);
        // A failed QVERIFY leaves the slot, so the lines below never dereference an empty result.
        QVERIFY(cut);
        // left(4) applies to the last literal only and gives a line break and "lin". The check
        // therefore asks for five whole lines and the start of the sixth.
        QVERIFY(cut->startsWith(lines(5) + u"\nline 6"_s.left(4)));
        QVERIFY(!cut->contains(u"line 7"_s));
    }

    // The end lies at 1000, passed in by the slot. Up to and including 64 above it counts as
    // pinned: 1000 - 936 = 64 is, 1000 - 935.5 = 64.5 is not. A list without a position yet counts
    // as pinned; a NaN offset does not.
    void pinned_data()
    {
        QTest::addColumn<bool>("hasPosition");
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("no position") << false << qreal(0) << true;
        QTest::newRow("at the end") << true << qreal(1000) << true;
        QTest::newRow("64 above") << true << qreal(936) << true;
        QTest::newRow("64.5 above") << true << qreal(935.5) << false;
        QTest::newRow("far up") << true << qreal(100) << false;
        QTest::newRow("NaN") << true << std::numeric_limits<qreal>::quiet_NaN() << false;
    }
    void pinned()
    {
        QFETCH(bool, hasPosition);
        QFETCH(qreal, offset);
        QFETCH(bool, pinned);
        QCOMPARE(isPinnedToBottom(hasPosition, offset, 1000), pinned);
    }

    // A jump needs all three: the list was pinned, it has a position, and it is more than half a
    // pixel from the end. 1000 - 999.6 = 0.4 is close enough to stay put.
    void follow_data()
    {
        QTest::addColumn<bool>("wasPinned");
        QTest::addColumn<bool>("hasPosition");
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<bool>("jumps");
        // Here the list is 100 short of the end, beyond the 64 that isPinnedToBottom allows. It
        // still jumps, because wasPinned is handed in and not worked out again from the offset.
        QTest::newRow("pinned, below the end") << true << true << qreal(900) << true;
        QTest::newRow("within half a pixel") << true << true << qreal(999.6) << false;
        QTest::newRow("not pinned") << false << true << qreal(900) << false;
        QTest::newRow("no position") << true << false << qreal(0) << false;
    }
    void follow()
    {
        QFETCH(bool, wasPinned);
        QFETCH(bool, hasPosition);
        QFETCH(qreal, offset);
        QFETCH(bool, jumps);
        QCOMPARE(shouldFollowEnd(wasPinned, hasPosition, offset, 1000), jumps);
    }

    // Blank is meant in the Unicode sense, so the ideographic space of Chinese input does not
    // count as text either.
    void hasText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces") << u"   "_s << false;
        QTest::newRow("ideographic space") << u"\u3000"_s << false;
        QTest::newRow("line breaks") << u"\n\t"_s << false;
        QTest::newRow("hi") << u"  hi  "_s << true;
    }
    void hasText()
    {
        QFETCH(QString, text);
        QFETCH(bool, sendable);
        QCOMPARE(hasSendableText(text), sendable);
    }

    // Start and end may come in either order. For "abcd" with 1 and 3, "a" and "d" are kept round
    // "XY", and the cursor lands behind the pasted text at 1 + 2 = 3.
    void paste_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<std::optional<TextFieldEdit>>("edit");
        QTest::newRow("over a selection") << u"abcd"_s << 1 << 3 << u"XY"_s
                                          << std::optional(TextFieldEdit{u"aXYd"_s, 3});
        QTest::newRow("backwards selection") << u"abcd"_s << 3 << 1 << u"XY"_s
                                             << std::optional(TextFieldEdit{u"aXYd"_s, 3});
        QTest::newRow("at the caret") << u"abcd"_s << 2 << 2 << u"XY"_s
                                      << std::optional(TextFieldEdit{u"abXYcd"_s, 4});
        // A negative position means there is no selection: the clip goes to the end and the cursor
        // to 4 + 2 = 6.
        QTest::newRow("no selection appends") << u"abcd"_s << -1 << -1 << u"XY"_s
                                              << std::optional(TextFieldEdit{u"abcdXY"_s, 6});
        // An end beyond the text is not clamped. The whole selection is ignored, so "b" survives
        // and the clip is appended.
        QTest::newRow("beyond the text appends") << u"ab"_s << 1 << 9 << u"X"_s
                                                 << std::optional(TextFieldEdit{u"abX"_s, 3});
        QTest::newRow("line breaks kept") << QString() << 0 << 0 << u"a\nb"_s
                                          << std::optional(TextFieldEdit{u"a\nb"_s, 3});
        // An empty clip gives no edit at all, so the selected text is not deleted.
        QTest::newRow("empty clip") << u"abcd"_s << 1 << 3 << QString() << std::optional<TextFieldEdit>();
    }
    void paste()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, clip);
        QFETCH(std::optional<TextFieldEdit>, edit);
        QCOMPARE(pasteText(text, start, end, clip), edit);
    }

    // A clipboard can offer several forms at once. Files win over an image and an image over text.
    void pasteKind_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        using K = ClipboardPaste::Kind;
        QTest::newRow("files beat an image") << QStringList{u"/a"_s} << "PNG"_ba << u"t"_s << int(K::files);
        QTest::newRow("image beats text") << QStringList{} << "PNG"_ba << u"t"_s << int(K::image);
        QTest::newRow("text") << QStringList{} << QByteArray() << u"t"_s << int(K::text);
        QTest::newRow("nothing") << QStringList{} << QByteArray() << QString() << int(K::nothing);
    }
    void pasteKind()
    {
        QFETCH(QStringList, files);
        QFETCH(QByteArray, png);
        QFETCH(QString, text);
        QFETCH(int, kind);
        test::FakeClipboard clip;
        clip.files = files;
        clip.png = png;
        clip.plainText = text;
        const ClipboardPaste paste = readPaste(clip);
        QCOMPARE(int(paste.kind), kind);
    }

    void mimeData()
    {
        QMimeData data;
        // Only local files become paths, in their order and with the space decoded. The web
        // address between them is skipped.
        data.setUrls({QUrl::fromLocalFile(u"/tmp/a b.txt"_s), QUrl(u"https://x.y/z"_s),
                      QUrl::fromLocalFile(u"/tmp/c"_s)});
        QCOMPARE(mimeFilePaths(data), (QStringList{u"/tmp/a b.txt"_s, u"/tmp/c"_s}));
        QMimeData png;
        png.setData(u"image/png"_s, "\x89PNG raw"_ba);
        // Both forms are on offer, and the raw PNG bytes must come back untouched. They are not a
        // decodable image, so any decoding and encoding again would show.
        png.setImageData(QImage(2, 2, QImage::Format_RGB32));
        QCOMPARE(mimeImagePng(png), "\x89PNG raw"_ba);
        QMimeData image;
        QImage red(3, 2, QImage::Format_RGB32);
        red.fill(Qt::red);
        // With no PNG bytes on offer the image has to be encoded. Decoding the result and
        // comparing the size avoids depending on the encoder's exact bytes.
        image.setImageData(red);
        const QByteArray encoded = mimeImagePng(image);
        QCOMPARE(QImage::fromData(encoded, "PNG").size(), QSize(3, 2));
        QVERIFY(mimeImagePng(QMimeData()).isEmpty());
    }

    void storeClipPrivately()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"clips"_s);
        // The folder does not exist yet, so storeClip has to create it. The number becomes part of
        // the file name.
        const auto path = storeClip("bytes"_ba, folder, 1234);
        QCOMPARE(path, std::optional(QDir(folder).filePath(u"varnesk_clip_1234.png"_s)));
        QFile written(*path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), "bytes"_ba);
        // None of the masked bits may be set: the group cannot read the folder, and others can
        // neither read nor write it.
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // A name already taken, by a planted link too, is never written through.
        const QString target = dir.filePath(u"victim"_s);
        // The link points at a file that does not exist. Writing through it would create that
        // file, so its absence below shows that nothing was written.
        QVERIFY(QFile::link(target, QDir(folder).filePath(u"varnesk_clip_99.png"_s)));
        QCOMPARE(storeClip("evil"_ba, folder, 99), std::nullopt);
        QVERIFY(!QFile::exists(target));
        // The same number again gives no path; the first clip is neither replaced nor stored under
        // another name.
        QCOMPARE(storeClip("again"_ba, folder, 1234), std::nullopt);
        // A folder that is a link is refused.
        const QString linked = dir.filePath(u"linked"_s);
        // The link leads to a directory that exists, so the refusal is due to the link and not to
        // a missing folder.
        QVERIFY(QFile::link(dir.path(), linked));
        QCOMPARE(storeClip("x"_ba, linked, 5), std::nullopt);
    }

    // Units step by 1024. Plain bytes have no decimals, larger units have one.
    void totalBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"0 B"_s;
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("1024") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.5 KB"_s;
        // The unit is chosen before rounding: 1048575 is still below 1 MB, and 1023.999 KB rounds
        // to 1024.0.
        QTest::newRow("1048575") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::newRow("1 MiB") << qint64(1048576) << u"1.0 MB"_s;
        QTest::newRow("1 GiB") << qint64(1073741824) << u"1.0 GB"_s;
        // GB is the largest unit, so 5 TiB reads 5 * 1024 = 5120.0 GB. The first factor is a
        // qint64 because the product does not fit in an int.
        QTest::newRow("5 TiB") << qint64(5) * 1024 * 1073741824 << u"5120.0 GB"_s;
    }
    void totalBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatByteSize(bytes), text);
    }

    void confirmation_data()
    {
        QTest::addColumn<int>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<Lengths>("lengths");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("list");
        const QString five = u"f1.bin\nf2.bin\nf3.bin\nf4.bin\nf5.bin"_s;
        // The sizes add up to 1024 + 512 + 512 = 2048 bytes, shown as 2.0 KB. Five names are still
        // listed in full.
        QTest::newRow("5 files") << int(AppLocale::en) << 5 << Lengths{1024, 512, 512, 0, 0}
                                 << u"Will send 5 file(s) (2.0 KB) to this shared group:"_s << five;
        QTest::newRow("6 files") << int(AppLocale::en) << 6 << Lengths{1, 1, 1, 1, 1, 1}
                                 << u"Will send 6 file(s) (6 B) to this shared group:"_s
                                 << five + u"\n…and 6 more"_s;
        // A negative length adds nothing to the total: five ones and a -1 give 5 B. The file still
        // counts as one of the six.
        QTest::newRow("6 files, Chinese") << int(AppLocale::zhCn) << 6 << Lengths{1, 1, 1, 1, 1, -1}
                                          << u"将向本共享群发送 6 个文件，共 5 B："_s
                                          << five + u"\n…等 6 个文件"_s;
    }
    void confirmation()
    {
        QFETCH(int, locale);
        QFETCH(int, count);
        QFETCH(Lengths, lengths);
        QFETCH(QString, body);
        QFETCH(QString, list);
        QStringList paths;
        // The paths carry directories while the expected list has bare names, so the directory
        // must not reach the dialog.
        for (int i = 1; i <= count; ++i)
            paths.append(u"/some/dir/f"_s + QString::number(i) + u".bin"_s);
        const auto texts = buildTranslations(AppLocale(locale));
        QCOMPARE(fileSendConfirmation(paths, lengths, *texts), (FileSendConfirmation{body, list}));
    }

    void dropped()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(u"a.txt"_s);
        // Opening for writing creates the empty file, and the temporary closes it at the end of
        // the statement.
        QFile(a).open(QIODevice::WriteOnly);
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
        QCOMPARE(localFiles(QList<QUrl>{QUrl::fromLocalFile(a), QUrl(u"https://x/y"_s)}),
                 (DroppedFiles{{a}, false}));
        // One directory turns down the whole drop: the list comes back empty although a.txt alone
        // would have passed. The web address above was merely skipped.
        QCOMPARE(localFiles(QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.filePath(u"sub"_s))}),
                 (DroppedFiles{{}, true}));
        // An empty path is skipped and does not set the flag.
        QCOMPARE(localFiles(QStringList{QString(), a}), (DroppedFiles{{a}, false}));
        QCOMPARE(shownFileName(u"/x/y/name.png"_s), u"name.png"_s);
        // The same name pattern that storeClip uses in storeClipPrivately.
        QCOMPARE(clipFileName(42), u"varnesk_clip_42.png"_s);
    }

    // The first colour of a look is the bubble's fill. The theme changes the fill only for bubbles
    // of others; one's own stay green in both modes.
    void bubbleColours_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("imageOnly");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<BubbleLook>("look");
        const QColor green = QColor::fromRgba(0xFF0A8243), white(Qt::white);
        const QColor greyDark = QColor::fromRgba(0xFF1E1E1E), greyLight = QColor::fromRgba(0xFFF2F3F5);
        const QColor secDark = QColor::fromRgba(0xFF909090), secLight = QColor::fromRgba(0xFF6B6B6B);
        QTest::newRow("mine light") << true << false << false << BubbleLook{green, white, secLight, white};
        QTest::newRow("mine dark") << true << false << true << BubbleLook{green, white, secDark, white};
        // An image without text takes the grey fill of the other side, while the remaining colours
        // stay those of an own bubble.
        QTest::newRow("mine image only") << true << true << false << BubbleLook{greyLight, white, secLight, white};
        QTest::newRow("other light") << false << false << false
                                     << BubbleLook{greyLight, QColor::fromRgba(0xFF111111), secLight,
                                                   QColor::fromRgba(0xFF1668DC)};
        QTest::newRow("other dark") << false << false << true
                                    << BubbleLook{greyDark, QColor::fromRgba(0xFFF5F5F5), secDark,
                                                  QColor::fromRgba(0xFF6CA8FF)};
    }
    void bubbleColours()
    {
        QFETCH(bool, mine);
        QFETCH(bool, imageOnly);
        QFETCH(bool, dark);
        QFETCH(BubbleLook, look);
        QCOMPARE(bubbleLook(mine, imageOnly, dark), look);
    }

    // Three things are needed together: no text, a file name that is an image, and a local copy to
    // show. An empty file name stands for no attachment.
    void imageOnly_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("imageOnly");
        QTest::newRow("image with a path") << QString() << u"a.png"_s << true << true;
        QTest::newRow("image without a path") << QString() << u"a.png"_s << false << false;
        QTest::newRow("image with text") << u"look"_s << u"a.png"_s << true << false;
        QTest::newRow("other file") << QString() << u"a.zip"_s << true << false;
        QTest::newRow("no attachment") << QString() << QString() << false << false;
    }
    void imageOnly()
    {
        QFETCH(QString, body);
        QFETCH(QString, fileName);
        QFETCH(bool, local);
        QFETCH(bool, imageOnly);
        QCOMPARE(isImageOnly(body, fileName, local), imageOnly);
    }

    // The first flag of a room marks it as owned and adds "(Local)" to the address; the second
    // turns the dot green. The last three flags of the state say that there is a room, that it is
    // owned, and that it belongs to another device.
    void header_data()
    {
        QTest::addColumn<std::optional<HeaderRoom>>("room");
        QTest::addColumn<std::optional<QString>>("localIp");
        QTest::addColumn<HeaderState>("state");
        const QColor green = QColor::fromRgba(0xFF16A34A), grey = QColor::fromRgba(0xFF8C8C8C);
        const std::optional<QString> ip(u"192.168.1.5"_s);
        QTest::newRow("owned") << std::optional(HeaderRoom{true, true, std::nullopt, u"alice"_s}) << ip
                               << HeaderState{u"alice"_s, u"A"_s, u"3 devices · 192.168.1.5 (Local)"_s,
                                              green, true, true, false};
        QTest::newRow("owner IP") << std::optional(HeaderRoom{false, false, u"10.0.0.2"_s, u"bob"_s}) << ip
                                  << HeaderState{u"bob"_s, u"B"_s, u"3 devices · 10.0.0.2"_s, grey, true, false, true};
        // An empty owner address counts as none, so the local one is shown, without "(Local)"
        // because the room is not owned.
        QTest::newRow("owner IP empty") << std::optional(HeaderRoom{false, true, u""_s, u"bob"_s}) << ip
                                        << HeaderState{u"bob"_s, u"B"_s, u"3 devices · 192.168.1.5"_s, green,
                                                       true, false, true};
        // Without a room or any address the header still has text throughout: a fixed name, "?" as
        // initial and "-" for the address.
        QTest::newRow("no room") << std::optional<HeaderRoom>() << std::optional<QString>()
                                 << HeaderState{u"Shared group"_s, u"?"_s, u"3 devices · -"_s, grey, false,
                                                false, false};
        // Title and initial treat blanks differently. A name of spaces is kept as the title but
        // has no initial; only an empty name, as in the next row, gets the fixed title.
        QTest::newRow("name of spaces") << std::optional(HeaderRoom{false, false, std::nullopt, u"   "_s}) << ip
                                        << HeaderState{u"   "_s, u"?"_s, u"3 devices · 192.168.1.5"_s, grey,
                                                       true, false, true};
        QTest::newRow("empty name") << std::optional(HeaderRoom{false, false, std::nullopt, QString()}) << ip
                                    << HeaderState{u"Shared group"_s, u"?"_s, u"3 devices · 192.168.1.5"_s,
                                                   grey, true, false, true};
    }
    void header()
    {
        QFETCH(std::optional<HeaderRoom>, room);
        QFETCH(std::optional<QString>, localIp);
        QFETCH(HeaderState, state);
        const auto texts = buildTranslations(AppLocale::en);
        QCOMPARE(headerState(room, 3, localIp, *texts), state);
    }

    // Either Ctrl or Meta with V pastes, but a further Shift or Alt makes it a different shortcut.
    void pasteShortcut_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("paste");
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << true;
        QTest::newRow("Meta+V") << int(Qt::Key_V) << int(Qt::MetaModifier) << true;
        QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Alt+V") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::AltModifier) << false;
        QTest::newRow("V") << int(Qt::Key_V) << 0 << false;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << false;
    }
    void pasteShortcut()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, paste);
        QCOMPARE(isPasteShortcut(key, Qt::KeyboardModifiers(modifiers)), paste);
    }

    // A failed message shows its status on both sides, but only one's own can be sent again. A
    // committed message has no status text.
    void bubbleRows_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("resend");
        QTest::newRow("mine sending") << true << int(MessageSendState::Sending) << u"Sending…"_s << false;
        QTest::newRow("mine committed") << true << int(MessageSendState::Committed) << QString() << false;
        QTest::newRow("mine failed") << true << int(MessageSendState::Failed) << u"Failed to send"_s << true;
        QTest::newRow("other failed") << false << int(MessageSendState::Failed) << u"Failed to send"_s << false;
    }
    void bubbleRows()
    {
        QFETCH(bool, mine);
        QFETCH(int, state);
        QFETCH(QString, status);
        QFETCH(bool, resend);
        RoomMessageState message;
        message.messageId = u"m"_s;
        message.isMine = mine;
        message.body = u"hi"_s;
        message.sendState = MessageSendState(state);
        const auto texts = buildTranslations(AppLocale::en);
        const BubbleRow row = bubbleRow(message, false, *texts);
        QCOMPARE(row.status, status);
        // Worked out from the state and not from a column, because failure does not depend on
        // whose message it is.
        QCOMPARE(row.failed, state == int(MessageSendState::Failed));
        QCOMPARE(row.canResend, resend);
        // The message has no alias, so another device's bubble falls back to a fixed name. One's
        // own bubble names no sender.
        QCOMPARE(row.sender, mine ? QString() : u"Other device"_s);
    }

    void bubbleShowsTheFirstAttachment()
    {
        RoomMessageState message;
        message.messageId = u"m"_s;
        message.isMine = true;
        RoomAttachmentState a, b;
        a.fileName = u"a.png"_s;
        a.size = 2048;
        a.localPath = u"/x/a.png"_s;
        b.fileName = u"b.txt"_s;
        // The order matters: the row describes only the first of these, and b.txt must not show up
        // in it.
        message.attachments = {a, b};
        const auto texts = buildTranslations(AppLocale::en);
        BubbleRow row = bubbleRow(message, false, *texts);
        QCOMPARE(row.attachmentName, u"a.png"_s);
        QCOMPARE(row.attachmentBytes, qint64(2048));
        QCOMPARE(row.attachmentPath, u"/x/a.png"_s);
        // Neither this state nor the duration was set above: an untouched attachment reads as
        // pending, and an absent duration becomes -1.
        QCOMPARE(row.attachmentState, u"pending"_s);
        QCOMPARE(row.attachmentDurationMs, qint64(-1));
        QVERIFY(row.imageOnly);
        QCOMPARE(row.bubbleColor, QColor::fromRgba(0xFFF2F3F5));
        // Without its local copy the same image is no longer shown alone, so the fill changes from
        // grey to the usual green of an own message.
        message.attachments[0].localPath.reset();
        row = bubbleRow(message, false, *texts);
        QVERIFY(!row.imageOnly);
        QCOMPARE(row.bubbleColor, QColor::fromRgba(0xFF0A8243));
        // The alias shows only once isMine is cleared as well, since an own bubble leaves the
        // sender empty.
        message.senderAlias = u"Kitchen"_s;
        message.isMine = false;
        QCOMPARE(bubbleRow(message, true, *texts).sender, u"Kitchen"_s);
    }

    void messageTime()
    {
        // The time is built in local time and formatted back in local time, so the result does not
        // depend on the machine's zone. Seconds are cut off, not rounded: 07:04:59 gives 07:04,
        // with the hour padded.
        const QDateTime at(QDate(2024, 3, 5), QTime(7, 4, 59));
        QCOMPARE(formatMessageTime(at.toMSecsSinceEpoch()), u"07:04"_s);
        const QDateTime late(QDate(2024, 3, 5), QTime(23, 59));
        QCOMPARE(formatMessageTime(late.toMSecsSinceEpoch()), u"23:59"_s);
    }
};

// Fonts and text layout need a GUI application object, which this macro creates before the slots
// run.
QTEST_MAIN(TestChatRules)
#include "tst_chatrules.moc"
