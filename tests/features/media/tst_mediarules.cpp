/*
 * Checks the calculations behind the image preview window, the attachment card and the screenshot
 * overlay by passing in plain values and comparing what comes back. Tests with a table come in
 * pairs: Qt Test runs the slot ending in _data, then runs its partner once for each row, and
 * QFETCH picks the cells up by column name. A column's name and type therefore have to match in
 * both slots. Overlay rows go further, since one cell holds a whole list of inputs that is
 * replayed on a single state, so their order and times matter.
 */
#include "features/media/attachmentcardrules.h"
#include "features/common/bytetext.h"
#include "features/media/imagepreviewpageviewmodel.h"
#include "features/media/imagepreviewwindow.h"
#include "features/media/overlayrules.h"
#include "i18n/translations.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Path = std::optional<QString>;
using Ms = std::optional<qint64>;
using Fraction = std::optional<double>;
using Rect = std::optional<QRectF>;
using Menu = QList<AttachmentMenuAction>;
// Table cells travel through QVariant, so their types are made known to the meta-type system. The
// macro specialises a Qt template and has to stand at global scope, which is why the aliases it
// names are declared out here too.
Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(Ms)
Q_DECLARE_METATYPE(Fraction)
Q_DECLARE_METATYPE(Rect)
Q_DECLARE_METATYPE(varnesk::AttachmentTransferState)
Q_DECLARE_METATYPE(varnesk::AttachmentPresentation)
Q_DECLARE_METATYPE(varnesk::AttachmentTapAction)
Q_DECLARE_METATYPE(varnesk::TransferDirection)
Q_DECLARE_METATYPE(Menu)

namespace {

using State = AttachmentTransferState;
using Present = AttachmentPresentation;
using Tap = AttachmentTapAction;
constexpr auto copy = AttachmentMenuAction::CopyImage;
constexpr auto reveal = AttachmentMenuAction::RevealInFolder;

// One overlay input as a table cell: kind, x, y, time.
struct Step
{
    OverlayInput input;
    QPointF position;
    // Rows that leave the time out put their inputs at 0. Only the rows about pairs of presses
    // give times.
    qint64 timeMs = 0;
};
using Steps = QList<Step>;

} // namespace

// This has to come after the unnamed namespace, because Step must be complete and the macro cannot
// be used inside a namespace.
Q_DECLARE_METATYPE(Steps)

class MediaRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The picture is scaled to fit 1200 x 850, up as well as down, then 56 is added to the height
    // for the bar. For 1920 x 1080 the width limits: the scale is 0.625, the picture becomes 1200
    // x 675 and the window 1200 x 731.
    void previewWindowSize_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("4000 x 3000") << 4000 << 3000 << QSizeF(4000 * 850.0 / 3000, 906);
        QTest::newRow("1920 x 1080") << 1920 << 1080 << QSizeF(1200, 1080 * 1200.0 / 1920 + 56);
        QTest::newRow("small grows") << 100 << 100 << QSizeF(850, 906);
        // Scaling by 0.6 gives a height of 60. That is raised to 240 first and the bar comes on
        // top, hence 296. A floor applied after the bar would give a different height.
        QTest::newRow("height floor before the bar") << 2000 << 100 << QSizeF(1200, 296);
        // The height limits here: 850 / 2000 makes the width 42.5, which is raised to 320. The
        // picture's proportions no longer decide the window's once a floor applies.
        QTest::newRow("width floor") << 100 << 2000 << QSizeF(320, 906);
        // A zero or negative side gives no usable ratio, so a fixed 900 x 700 is returned, with no
        // bar added.
        QTest::newRow("no width") << 0 << 5 << QSizeF(900, 700);
        QTest::newRow("negative") << 5 << -1 << QSizeF(900, 700);
    }
    void previewWindowSize()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QSizeF, expected);
        const QSizeF size = computePreviewWindowSize(w, h);
        // The expected sizes come from divisions such as 4000 * 850 / 3000, so they are compared
        // with a tolerance. The message prints the actual value, which QVERIFY2 would not show by
        // itself.
        QVERIFY2(qAbs(size.width() - expected.width()) < 0.01, qPrintable(QString::number(size.width())));
        QVERIFY2(qAbs(size.height() - expected.height()) < 0.01, qPrintable(QString::number(size.height())));
    }

    void previewArgumentKeepsOrder()
    {
        const QString text = previewWindowArgument(u"C:\\x\\a.png"_s, u"a.png"_s);
        // The exact string is compared because the order of the keys counts. QJsonObject keeps its
        // keys sorted and would write fileName before filePath, so serialising through it would
        // fail here.
        QCOMPARE(text, uR"({"filePath":"C:\\x\\a.png","fileName":"a.png"})"_s);
        // Parsing the text again shows that the doubled backslashes are JSON escapes and turn back
        // into single ones in the path.
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(object.value(u"filePath"_s).toString(), u"C:\\x\\a.png"_s);
    }

    // The longer side is limited to 4096 and the other follows in proportion: 8000 x 6000 is
    // scaled by 0.512 to 4096 x 3072. Smaller pictures are not enlarged, and an invalid size
    // passes through unchanged.
    void previewDecodeSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("small kept") << QSize(4000, 3000) << QSize(4000, 3000);
        QTest::newRow("at the limit") << QSize(4096, 10) << QSize(4096, 10);
        QTest::newRow("48 MP landscape") << QSize(8000, 6000) << QSize(4096, 3072);
        QTest::newRow("portrait") << QSize(3000, 8192) << QSize(1500, 4096);
        QTest::newRow("unknown") << QSize(-1, -1) << QSize(-1, -1);
    }
    void previewDecodeSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, expected);
        // The namespace is spelled out because this slot has the same name as the function and
        // would hide it.
        QCOMPARE(varnesk::previewDecodeSize(image), expected);
    }

    // The first optional tells whether the picture was saved, the second carries an error text.
    // With neither a result nor an error the outcome counts as a cancel, so a failure is reported
    // only when there is a text for it.
    void saveMessages()
    {
        auto texts = buildTranslations(AppLocale::en);
        QCOMPARE(ImagePreviewPageViewModel::saveMessage(*texts, true, std::nullopt), u"Saved to gallery"_s);
        QCOMPARE(ImagePreviewPageViewModel::saveMessage(*texts, false, std::nullopt), u"Save cancelled"_s);
        QCOMPARE(ImagePreviewPageViewModel::saveMessage(*texts, std::nullopt, std::nullopt),
                 u"Save cancelled"_s);
        QCOMPARE(ImagePreviewPageViewModel::saveMessage(*texts, std::nullopt, u"Bad state: x"_s),
                 u"Save failed: Bad state: x"_s);
    }

    void bytes_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"0 B"_s;
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("1024") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.5 KB"_s;
        // The unit is chosen before rounding. 1048575 is one byte short of a megabyte, so it stays
        // in KB, and 1023.999 then rounds to 1024.0.
        QTest::newRow("1048575") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::newRow("1048576") << qint64(1048576) << u"1.0 MB"_s;
        // 1076 / 1024 is about 1.051, just past the half between 1.0 and 1.1.
        QTest::newRow("tenth half up") << qint64(1024 + 51 + 1) << u"1.1 KB"_s;
        QTest::newRow("1073741824") << qint64(1073741824) << u"1.0 GB"_s;
        // GB is the largest unit, so the number grows instead: 5 * 1024 = 5120. The first factor
        // is a qint64, which keeps the whole product from overflowing int.
        QTest::newRow("5 TB stays GB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << u"5120.0 GB"_s;
    }
    void bytes()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        // German writes a decimal comma. With it as the default locale, a formatter that followed
        // the default would give 1,5 KB, so the expected point proves that the text does not
        // depend on the locale.
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(formatByteSize(n), text);
        QLocale::setDefault(QLocale::c());
    }

    void duration_data()
    {
        QTest::addColumn<Ms>("ms");
        QTest::addColumn<Path>("text");
        QTest::newRow("5 s") << Ms(5000) << Path(u"00:00:05"_s);
        // 3723000 ms are 3723 s, that is 3600 + 2 * 60 + 3. Parts of a second are dropped, not
        // rounded, as the 999 ms row shows.
        QTest::newRow("1:02:03") << Ms(3723000) << Path(u"01:02:03"_s);
        QTest::newRow("below a second") << Ms(999) << Path(u"00:00:00"_s);
        // Hours are not wrapped into days or cut to two digits.
        QTest::newRow("over 99 h") << Ms(qint64(100) * 3600000) << Path(u"100:00:00"_s);
        // Zero and negative durations count as unknown and give no text at all, unlike 999 ms,
        // which is positive and shows as 00:00:00.
        QTest::newRow("0") << Ms(0) << Path();
        QTest::newRow("negative") << Ms(-5) << Path();
        QTest::newRow("none") << Ms() << Path();
    }
    void duration()
    {
        QFETCH(Ms, ms);
        QFETCH(Path, text);
        QCOMPARE(formatAttachmentDuration(ms), text);
    }

    void percent_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("0") << 0.0 << 0;
        // 0.125 is exact in binary, so 12.5 is a true half and shows the rounding direction
        // without floating-point noise.
        QTest::newRow("half up .5") << 0.125 << 13;
        QTest::newRow("just below half") << 0.1249 << 12;
        QTest::newRow("0.005 -> 1") << 0.005 << 1;
        QTest::newRow("1") << 1.0 << 100;
    }
    void percent()
    {
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QCOMPARE(attachmentPercent(fraction), percent);
    }

    void progressTexts()
    {
        auto t = buildTranslations(AppLocale::en);
        // Without a fraction the text ends in an ellipsis in place of a percentage. That is what a
        // transfer of unknown size shows.
        QCOMPARE(downloadProgressText(*t, std::nullopt), u"Downloading…"_s);
        QCOMPARE(downloadProgressText(*t, 0.43), u"Downloading 43%"_s);
        QCOMPARE(transferProgressText(*t, TransferDirection::Sending, std::nullopt), u"Sending…"_s);
        QCOMPARE(transferProgressText(*t, TransferDirection::Sending, 0.5), u"Sending 50%"_s);
        QCOMPARE(transferProgressText(*t, TransferDirection::Receiving, std::nullopt), u"Receiving…"_s);
        QCOMPARE(transferProgressText(*t, TransferDirection::Receiving, 1.0), u"Receiving 100%"_s);
        // A total of 0 gives no fraction, which avoids the division and leads to the text without
        // a number. Otherwise the result is held between 0 and 1: 15 of 10 is 1.0 and -1 of 10 is
        // 0.0.
        QCOMPARE(progressFraction(5, 0), Fraction());
        QCOMPARE(progressFraction(15, 10), Fraction(1.0));
        QCOMPARE(progressFraction(-1, 10), Fraction(0.0));
    }

    // The card's whole action table, and its second line.
    void card_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Path>("localPath");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<Present>("presentation");
        QTest::addColumn<Tap>("tap");
        QTest::addColumn<Menu>("menu");
        QTest::addColumn<QString>("line");

        // The path is never looked up on disk. Whether the file exists is a column of its own, so
        // the rows can combine a known path with a missing file.
        const Path here(u"/r/a"_s);
        // The upper-case suffix shows that the type is recognised regardless of case.
        QTest::newRow("image, file present") << u"a.JPG"_s << here << true << State::Ready << false
            << false << false << Present::ImageUnderText << Tap::Preview << Menu{copy, reveal}
            << u"2.0 KB · Received"_s;
        QTest::newRow("own image uploading") << u"a.png"_s << here << true << State::Uploading << true
            << false << false << Present::ImageUnderText << Tap::Preview << Menu{copy, reveal}
            << u"Sending…"_s;
        // A picture whose file is gone cannot be drawn, so it falls back to a file row, yet the
        // menu still has the image's two entries because the path is known.
        QTest::newRow("image, file missing: file row") << u"a.png"_s << here << false << State::Ready
            << false << false << false << Present::File << Tap::RevealInFolder << Menu{copy, reveal}
            << u"2.0 KB · Received"_s;
        // With no local path there is nothing to copy or reveal, so the menu is empty and a tap
        // downloads.
        QTest::newRow("image not here yet") << u"a.png"_s << Path() << false << State::Ready << false
            << false << false << Present::File << Tap::Download << Menu{} << u"2.0 KB · Arrived at host"_s;
        QTest::newRow("video present") << u"c.mov"_s << here << true << State::Ready << false << false
            << false << Present::Video << Tap::OpenVideo << Menu{reveal} << u"2.0 KB · 00:01:05"_s;
        QTest::newRow("video to download") << u"c.mp4"_s << Path() << false << State::Pending << false
            << false << false << Present::Video << Tap::Download << Menu{} << u"2.0 KB · 00:01:05"_s;
        QTest::newRow("video downloading") << u"c.mp4"_s << Path() << false << State::Pending << false
            << true << false << Present::Video << Tap::Download << Menu{} << u"Downloading…"_s;
        // A missing video can neither be opened nor revealed, and its known path rules out a
        // download, so a tap does nothing. A plain file in the same situation is still revealed.
        QTest::newRow("video missing") << u"c.mp4"_s << here << false << State::Ready << false << false
            << false << Present::Video << Tap::Nothing << Menu{} << u"2.0 KB · 00:01:05"_s;
        // Here video and file part ways again: while the other side is uploading, a tap on a video
        // does nothing, but a tap on a file asks for a download.
        QTest::newRow("video uploading, not here") << u"c.mp4"_s << Path() << false << State::Uploading
            << false << false << false << Present::Video << Tap::Nothing << Menu{} << u"Receiving…"_s;
        QTest::newRow("file to download") << u"a.zip"_s << Path() << false << State::Pending << false
            << false << false << Present::File << Tap::Download << Menu{} << u"2.0 KB · Tap to download"_s;
        // Ready without a local path means that the host has the file but this machine does not. A
        // Pending file offers the tap in words instead.
        QTest::newRow("file arrived at host") << u"a.zip"_s << Path() << false << State::Ready << false
            << false << false << Present::File << Tap::Download << Menu{} << u"2.0 KB · Arrived at host"_s;
        QTest::newRow("file downloading") << u"a.zip"_s << Path() << false << State::Ready << false
            << true << false << Present::File << Tap::Download << Menu{} << u"Downloading…"_s;
        // Reported progress is enough to show the download line, even when the downloading flag is
        // not set.
        QTest::newRow("file progress arrived") << u"a.zip"_s << Path() << false << State::Ready << false
            << false << true << Present::File << Tap::Download << Menu{} << u"Downloading…"_s;
        // The failed state wins over both the downloading flag and reported progress, so leftovers
        // of the failed attempt do not hide the retry text.
        QTest::newRow("failed shows no progress") << u"a.zip"_s << Path() << false << State::Failed
            << false << true << true << Present::File << Tap::Download << Menu{}
            << u"2.0 KB · Download failed, tap to retry"_s;
        QTest::newRow("file here") << u"a.zip"_s << here << true << State::Ready << false << false
            << false << Present::File << Tap::RevealInFolder << Menu{reveal} << u"2.0 KB · Received"_s;
        QTest::newRow("file gone, still revealed") << u"a.zip"_s << here << false << State::Ready << false
            << false << false << Present::File << Tap::RevealInFolder << Menu{reveal} << u"2.0 KB · Received"_s;
        QTest::newRow("other's file uploading") << u"a.zip"_s << Path() << false << State::Uploading
            << false << false << false << Present::File << Tap::Download << Menu{} << u"Receiving…"_s;
    }
    void card()
    {
        QFETCH(QString, name);
        QFETCH(Path, localPath);
        QFETCH(bool, exists);
        QFETCH(State, state);
        QFETCH(bool, mine);
        QFETCH(bool, downloading);
        QFETCH(bool, progress);
        QFETCH(Present, presentation);
        QFETCH(Tap, tap);
        QFETCH(Menu, menu);
        QFETCH(QString, line);

        // The 65000 ms given to every row are the 00:01:05 in the video lines. Rows for files get
        // the same duration and must not show it.
        AttachmentCardInput input{name, localPath, exists, state, mine, false, downloading, progress,
                                  Ms(65000)};
        const AttachmentCardDecision d = decideAttachmentCard(input);
        QCOMPARE(d.presentation, presentation);
        QCOMPARE(d.tap, tap);
        QCOMPARE(d.menu, menu);
        // The direction depends on whose message it is and not on the state, so it is checked even
        // in rows where nothing is being transferred.
        QCOMPARE(d.direction, mine ? TransferDirection::Sending : TransferDirection::Receiving);
        auto t = buildTranslations(AppLocale::en);
        // This picks the second line by the decision's flags: download progress first, then
        // transfer progress, then the plain info. The 2048 bytes are the 2.0 KB in the table.
        const QString shown = d.showDownloadProgress ? downloadProgressText(*t, std::nullopt)
            : d.showTransferProgress ? transferProgressText(*t, d.direction, std::nullopt)
                                     : attachmentInfoText(*t, d, 2048, input.durationMs);
        QCOMPARE(shown, line);

        // The same input is decided again as a message without text. Only rows that drew the
        // picture under text change to ImageOnly, so a video or a missing picture is left out of
        // this check.
        input.imageOnly = true;
        if (presentation == Present::ImageUnderText)
            QCOMPARE(decideAttachmentCard(input).presentation, Present::ImageOnly);
    }

    // The picture's box for each presentation, picture size and load failure.
    void cardBox_data()
    {
        QTest::addColumn<Present>("presentation");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QSize>("box");
        // A lone picture gets a fixed box whatever its size, so the card does not jump when
        // loading finishes.
        QTest::newRow("image only fills its box") << Present::ImageOnly << QSize(50, 40) << false << QSize(220, 240);
        QTest::newRow("image only before loading") << Present::ImageOnly << QSize() << false << QSize(220, 240);
        QTest::newRow("broken image only") << Present::ImageOnly << QSize() << true << QSize(120, 90);
        QTest::newRow("wide under text") << Present::ImageUnderText << QSize(1000, 500) << false << QSize(220, 110);
        // Under text the picture is fitted into 220 x 180. Here the height limits: 180 / 900 is
        // 0.2, which gives 60 x 180.
        QTest::newRow("tall under text") << Present::ImageUnderText << QSize(300, 900) << false << QSize(60, 180);
        QTest::newRow("small under text grows") << Present::ImageUnderText << QSize(22, 9) << false << QSize(220, 90);
        // The scale is 180 / 361, so the width is about 219.4 and rounds down to 219.
        QTest::newRow("proportions round") << Present::ImageUnderText << QSize(440, 361) << false << QSize(219, 180);
        // 1 * 180 / 360 is 0.5, which rounds up to 1. Rounding down would leave a box with no
        // width.
        QTest::newRow("halves round up") << Present::ImageUnderText << QSize(1, 360) << false << QSize(1, 180);
        // Until its size is known, a picture under text takes no room, unlike a lone picture.
        QTest::newRow("under text before loading") << Present::ImageUnderText << QSize() << false << QSize(0, 0);
        QTest::newRow("broken under text") << Present::ImageUnderText << QSize(10, 10) << true << QSize(120, 90);
        QTest::newRow("file") << Present::File << QSize(10, 10) << false << QSize(0, 0);
        // A load failure only matters where a picture is drawn, so a video keeps an empty box.
        QTest::newRow("video") << Present::Video << QSize() << true << QSize(0, 0);
    }

    void cardBox()
    {
        QFETCH(Present, presentation);
        QFETCH(QSize, image);
        QFETCH(bool, broken);
        QFETCH(QSize, box);
        QCOMPARE(attachmentBoxSize(presentation, image, broken), box);
    }

    void overlay_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Rect>("shown");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<Rect>("result");

        using I = OverlayInput;
        // overlay() sets up its lookup with the same rectangle, so the two have to be changed
        // together. Points used for hits lie inside x 100 to 300 and y 100 to 200.
        const QRectF win(100, 100, 200, 100); // the window frame the lookup finds there
        QTest::newRow("hover highlights") << Steps{{I::Hover, {150, 150}}} << Rect(win) << false << Rect();
        QTest::newRow("hover over nothing") << Steps{{I::Hover, {10, 10}}} << Rect() << false << Rect();
        QTest::newRow("click selects the window")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}}, {I::Release, {150, 150}}}
            << Rect(win) << false << Rect();
        // The closing Enter proves that the click selected nothing, since with a selection it
        // would have confirmed and closed.
        QTest::newRow("click on nothing keeps choosing")
            << Steps{{I::Hover, {10, 10}}, {I::Press, {10, 10}}, {I::Release, {10, 10}},
                     {I::Enter, {}}}
            << Rect() << false << Rect();
        // The pointer moved 10 px across but only 2 down. One side below 3 px is enough to treat
        // the gesture as a click, so the hovered window is selected.
        QTest::newRow("drag below 3 px is a click")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}}, {I::DragMove, {160, 152}},
                     {I::Release, {160, 152}}}
            << Rect(win) << false << Rect();
        // Moving back to (11, 11) would leave a 1 x 1 rectangle. It is too small to be taken, and
        // the last usable one of 100 x 50 stays.
        QTest::newRow("drag selects, shrinking keeps the last")
            << Steps{{I::Press, {10, 10}}, {I::DragMove, {110, 60}}, {I::DragMove, {11, 11}},
                     {I::Release, {11, 11}}}
            << Rect(QRectF(10, 10, 100, 50)) << false << Rect();
        QTest::newRow("drag upwards normalises")
            << Steps{{I::Press, {110, 60}}, {I::DragMove, {10, 10}}}
            << Rect(QRectF(10, 10, 100, 50)) << false << Rect();
        // The selection is kept in logical pixels and multiplied by the scale of 1.5 on
        // confirming: (10, 10, 100, 50) becomes (15, 15, 150, 75).
        QTest::newRow("enter confirms in physical pixels")
            << Steps{{I::Press, {10, 10}}, {I::DragMove, {110, 60}}, {I::Release, {110, 60}},
                     {I::Enter, {}}}
            << Rect(QRectF(10, 10, 100, 50)) << true << Rect(QRectF(15, 15, 150, 75));
        QTest::newRow("enter without selection does nothing")
            << Steps{{I::Enter, {}}, {I::ToolbarConfirm, {}}} << Rect() << false << Rect();
        QTest::newRow("escape without selection closes")
            << Steps{{I::Escape, {}}} << Rect() << true << Rect();
        QTest::newRow("secondary press while dragging closes")
            << Steps{{I::Press, {10, 10}}, {I::DragMove, {110, 60}}, {I::SecondaryPress, {110, 60}}}
            << Rect(QRectF(10, 10, 100, 50)) << true << Rect();
        // The first Escape only drops the selection. The window under the pointer is not
        // highlighted again until the next hover.
        QTest::newRow("escape with selection: choosing, no highlight")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}}, {I::Release, {150, 150}},
                     {I::Escape, {}}}
            << Rect() << false << Rect();
        QTest::newRow("after cancel, hover finds again")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}}, {I::Release, {150, 150}},
                     {I::ToolbarCancel, {}}, {I::Hover, {151, 150}}}
            << Rect(win) << false << Rect();
        QTest::newRow("hover ignored while selected")
            << Steps{{I::Press, {10, 10}}, {I::DragMove, {110, 60}}, {I::Release, {110, 60}},
                     {I::Hover, {150, 150}}}
            << Rect(QRectF(10, 10, 100, 50)) << false << Rect();
        // The press that made the selection does not count as the first of a pair. Otherwise this
        // ordinary double click, 100 ms apart, would confirm before the user has seen the
        // selection.
        QTest::newRow("double click on a new window only selects")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}, 0}, {I::Release, {150, 150}, 10},
                     {I::Press, {150, 150}, 100}}
            << Rect(win) << false << Rect();
        // The pair is the presses at 100 and 450, so exactly 350 ms still confirms, and 351 in the
        // next row does not. Being 10 px apart on each axis is near enough.
        QTest::newRow("two presses within 350 ms inside confirm")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}, 0}, {I::Release, {150, 150}, 10},
                     {I::Press, {150, 150}, 100}, {I::Press, {160, 160}, 450}}
            << Rect(win) << true << Rect(QRectF(150, 150, 300, 150));
        QTest::newRow("too slow does not confirm")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}, 0}, {I::Release, {150, 150}, 10},
                     {I::Press, {150, 150}, 100}, {I::Press, {150, 150}, 451}}
            << Rect(win) << false << Rect();
        // (120, 120) and (160, 160) are too far apart to be a pair. The later press replaces the
        // earlier one as reference, so the third, 5 px and 100 ms away from it, confirms.
        QTest::newRow("too far becomes the reference")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}, 0}, {I::Release, {150, 150}, 10},
                     {I::Press, {120, 120}, 100}, {I::Press, {160, 160}, 200},
                     {I::Press, {165, 165}, 300}}
            << Rect(win) << true << Rect(QRectF(150, 150, 300, 150));
        // x = 300 is the window's right edge, 100 + 200, and already counts as outside, so the
        // pair neither confirms nor changes the selection.
        QTest::newRow("double click outside the selection")
            << Steps{{I::Hover, {150, 150}}, {I::Press, {150, 150}, 0}, {I::Release, {150, 150}, 10},
                     {I::Press, {300, 150}, 100}, {I::Press, {300, 150}, 200}}
            << Rect(win) << false << Rect();
    }
    void overlay()
    {
        QFETCH(Steps, steps);
        QFETCH(Rect, shown);
        QFETCH(bool, closed);
        QFETCH(Rect, result);

        const QRectF win(100, 100, 200, 100);
        const OverlayFrameLookup lookup = [win](QPointF p) -> Rect {
            return win.contains(p) ? Rect(win) : Rect();
        };
        OverlayState state;
        OverlayOutcome outcome;
        // The loading page takes no input.
        outcome = applyOverlayInput(state, {OverlayInput::Escape, {}, 0}, 1.5, lookup);
        // Once loaded, an Escape without a selection closes the overlay, so staying open here
        // shows that the input was dropped.
        QVERIFY(!outcome.closed);
        state.loaded = true;
        for (const Step &step : steps) {
            // Closing has to come from the last step. A row whose overlay closed early would
            // otherwise go on feeding inputs to a finished state.
            QVERIFY(!outcome.closed);
            outcome = applyOverlayInput(state, {step.input, step.position, step.timeMs}, 1.5, lookup);
        }
        QCOMPARE(overlayShownRect(state), shown);
        QCOMPARE(outcome.closed, closed);
        QCOMPARE(outcome.result, result);
    }

    void placements_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("label");
        QTest::addColumn<QPointF>("toolbar");
        const QSizeF page(1000, 600);
        Q_UNUSED(page);
        // The label sits 28 above the rectangle: 200 - 28 = 172. The toolbar starts 104 left of
        // the right edge and 8 below the bottom: 500 - 104 = 396 and 300 + 8 = 308.
        QTest::newRow("middle") << QRectF(200, 200, 300, 100) << QPointF(200, 172) << QPointF(396, 308);
        // 20 - 28 would be off the page, so the label moves inside, 4 below the top edge.
        QTest::newRow("top edge: label inside") << QRectF(200, 20, 300, 100) << QPointF(200, 24)
                                                << QPointF(396, 128);
        // Below the rectangle the toolbar would start at 588 and run off the page, so it goes 48
        // above the top edge: 500 - 48 = 452.
        QTest::newRow("bottom edge: toolbar above") << QRectF(200, 500, 300, 80) << QPointF(200, 472)
                                                    << QPointF(396, 452);
        QTest::newRow("right edge: label clamped") << QRectF(950, 200, 50, 100) << QPointF(904, 172)
                                                   << QPointF(896, 308);
        QTest::newRow("left edge: toolbar clamped") << QRectF(-20, 200, 50, 100) << QPointF(0, 172)
                                                    << QPointF(0, 308);
        // There is no room below or above, as 0 - 48 is negative, so the toolbar is held at the
        // top of the page and lies over the selection.
        QTest::newRow("whole page: toolbar kept on page") << QRectF(0, 0, 1000, 600) << QPointF(0, 4)
                                                          << QPointF(896, 0);
    }
    void placements()
    {
        QFETCH(QRectF, rect);
        QFETCH(QPointF, label);
        QFETCH(QPointF, toolbar);
        const QSizeF page(1000, 600);
        QCOMPARE(overlaySizeLabelPosition(rect, page), label);
        QCOMPARE(overlayToolbarPosition(rect, page), toolbar);
    }

    void sizeLabel()
    {
        // The label shows physical pixels, the size the picture will have, and each side is
        // rounded to a whole number: 1 * 1.5 reads as 2.
        QCOMPARE(overlaySizeLabelText(QRectF(10, 10, 100, 50), 1.5), u"150 × 75"_s);
        QCOMPARE(overlaySizeLabelText(QRectF(0, 0, 1, 1), 1.5), u"2 × 2"_s);
        QCOMPARE(logicalFromPhysical(QRectF(150, 75, 300, 150), 1.5), QRectF(100, 50, 200, 100));
    }
};

// The tests open no window, so a core application is enough. The moc output is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(MediaRulesTest)
#include "tst_mediarules.moc"
