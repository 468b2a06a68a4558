/*
 * Holds the chat pane's decisions as free functions that keep nothing between calls: splitting and
 * opening links, folding long texts, following the list's end, preparing files to send, and the
 * looks of header and bubbles. Callers pass in measurements, room data and clock values and get
 * plain values back. A link travels from splitLinkText through linkUrl to openLink, and a file
 * list from localFiles to fileSendConfirmation.
 */
#include "features/chat/chatrules.h"

#include "core/filekinds.h"
#include "features/rooms/roomrules.h"
#include "features/common/bytetext.h"
#include "gen/texts.h"
#include "platform/documentopener.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

constexpr int maxCollapsedLines = 6;
// Each step lays the shortened text out again, so the step trades fewer layouts for up to three
// code units more cut than needed.
constexpr int cutStep = 4;
// With a largest offset of 1000, 936 still counts as the end and 935 does not.
constexpr qreal pinnedMargin = 64;
// With a largest offset of 1000, 999.5 is left alone and 999.4 makes the list jump.
constexpr qreal followTolerance = 0.5;
constexpr int listedNames = 5;

const QRegularExpression &urlPattern()
{
    // Without UseUnicodeProperties \s would miss U+00A0 and U+2000-U+200A.
    static const QRegularExpression pattern(
        u"(?:https?://|www\\.)[^\\s<>\"\\x{1100}-\\x{11FF}\\x{2013}-\\x{206F}\\x{3000}-\\x{30FF}"
        u"\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{AC00}-\\x{D7AF}\\x{F900}-\\x{FAFF}"
        u"\\x{FF00}-\\x{FFEF}]+"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isTrailingPunctuation(QChar c)
{
    static const QString set = u".,;:!?'\"\u00BB)]}>~*"_s;
    return set.contains(c);
}

// Lines of the text laid out as the message text edit wraps it.
int lineCount(const QString &text, const QFont &font, qreal width, QTextLayout *layout)
{
    // A text edit breaks its paragraphs at "\n"; a single layout needs the line separator.
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator);
    layout->setText(laidOut);
    layout->setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    layout->beginLayout();
    int lines = 0;
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The width decides where this line breaks, so it must be set before the height is read or
        // the next line is created.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout->endLayout();
    return lines;
}

} // namespace

QList<LinkTextSegment> splitLinkText(const QString &text)
{
    QList<LinkTextSegment> runs;
    if (text.isEmpty())
        return runs;
    qsizetype plainFrom = 0;
    for (const QRegularExpressionMatch &m : urlPattern().globalMatch(text)) {
        qsizetype end = m.capturedEnd();
        const qsizetype start = m.capturedStart();
        while (end > start && isTrailingPunctuation(text[end - 1]))
            --end;
        const QStringView link = QStringView(text).mid(start, end - start);
        if (link.endsWith(u"://"))
            continue;
        if (start > plainFrom)
            runs.append({text.mid(plainFrom, start - plainFrom), false});
        runs.append({link.toString(), true});
        plainFrom = end;
    }
    if (plainFrom < text.size())
        runs.append({text.mid(plainFrom), false});
    return runs;
}

std::optional<QUrl> linkUrl(const QString &run)
{
    const QString address = run.startsWith(u"www."_s, Qt::CaseInsensitive) ? u"https://"_s + run : run;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Strict parsing also accepts other schemes, such as "ftp", so the scheme is checked on its
    // own.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return std::nullopt;
    return url;
}

std::optional<int> stepLink(int current, int count, bool forward)
{
    // With 3 links, -1 goes to 0 forwards and to 2 backwards, while 2 forwards gives 3 and leaves
    // the text. With no links both directions end in none.
    int next = -1;
    if (forward)
        next = current + 1;
    else
        next = current < 0 ? count - 1 : current - 1;
    if (next < 0 || next >= count)
        return std::nullopt;
    return next;
}

bool openLink(const QString &run, IDocumentOpener *opener)
{
    const auto url = linkUrl(run);
    if (!url || !opener)
        return false;
    try {
        QString error;
        return opener->open(*url, &error);
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<QString> collapsedText(const QString &text, const QFont &font, qreal width)
{
    if (!std::isfinite(width) || width <= 0)
        return std::nullopt;
    QTextLayout layout;
    if (lineCount(text, font, width, &layout) <= maxCollapsedLines)
        return std::nullopt;
    // The offset at the far right of the sixth line: its end, before a hard break.
    const QTextLine sixth = layout.lineAt(maxCollapsedLines - 1);
    const qreal farRight = layout.boundingRect().width() + width;
    int candidate = sixth.xToCursor(farRight);
    const QString ellipsis(QChar(0x2026));
    // From a sixth line ending at 100 the cuts tried are 100, 96, 92 and so on. The first can fail
    // because the ellipsis may itself wrap to a seventh line.
    while (candidate > 0) {
        QTextLayout trial;
        if (lineCount(text.left(candidate) + ellipsis, font, width, &trial) <= maxCollapsedLines)
            break;
        candidate -= cutStep;
    }
    // Steps can go from 3 to -1, and QString::left gives the whole text for a negative length, so
    // the clamp leaves just the ellipsis instead.
    return text.left(std::max(candidate, 0)) + ellipsis;
}

bool isPinnedToBottom(bool hasPosition, qreal offset, qreal maxExtent)
{
    if (!hasPosition)
        return true;
    if (std::isnan(offset))
        return false;
    return offset >= maxExtent - pinnedMargin;
}

bool shouldFollowEnd(bool wasPinned, bool hasPosition, qreal offset, qreal maxExtent)
{
    return wasPinned && hasPosition && offset < maxExtent - followTolerance;
}

bool hasSendableText(const QString &text)
{
    return !text.trimmed().isEmpty();
}

std::optional<TextFieldEdit> pasteText(const QString &text, int selectionStart, int selectionEnd,
                                       const QString &clip)
{
    if (clip.isEmpty())
        return std::nullopt;
    // A selection may run backwards, so its ends are put in order. Replacing 3 to 1 in "hello"
    // with "XY" gives "hXYlo" and the caret at 3.
    const int from = std::min(selectionStart, selectionEnd);
    const int to = std::max(selectionStart, selectionEnd);
    if (from < 0 || to > text.size())
        return TextFieldEdit{text + clip, int(text.size() + clip.size())};
    return TextFieldEdit{text.left(from) + clip + text.mid(to), int(from + clip.size())};
}

FileSendConfirmation fileSendConfirmation(const QStringList &paths, const QList<qint64> &lengths,
                                          const Translations &texts)
{
    qint64 total = 0;
    // Without the floor an unreadable file's -1 would take a byte off the sum.
    for (qint64 length : lengths)
        total += std::max<qint64>(length, 0);
    const QString count = QString::number(paths.size());
    FileSendConfirmation confirmation;
    confirmation.body = texts::chatConfirmFileSendBody(texts, count, formatByteSize(total));
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), listedNames); ++i)
        names.append(shownFileName(paths[i]));
    confirmation.list = names.join(u'\n');
    if (paths.size() > listedNames)
        confirmation.list += texts::chatAndMoreFiles(texts, count);
    return confirmation;
}

DroppedFiles localFiles(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return localFiles(paths);
}

DroppedFiles localFiles(const QStringList &paths)
{
    DroppedFiles files;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        // Folders are sorted out here, but a path with nothing on disk is kept.
        if (QFileInfo(path).isDir()) {
            files.folder = true;
            continue;
        }
        files.paths.append(path);
    }
    // One folder empties the whole list, so callers test folder before they take an empty list to
    // mean nothing to send.
    if (files.folder)
        files.paths.clear();
    return files;
}

QString shownFileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString clipFileName(qint64 msSinceEpoch)
{
    // Two images in the same millisecond get the same name, and storeClip then refuses the second
    // in that folder.
    return u"varnesk_clip_"_s + QString::number(msSinceEpoch) + u".png"_s;
}

BubbleLook bubbleLook(bool isMine, bool imageOnly, bool dark)
{
    BubbleLook look;
    look.bubble = isMine && !imageOnly ? QColor::fromRgba(0xFF0A8243)
                                       : QColor::fromRgba(dark ? 0xFF1E1E1E : 0xFFF2F3F5);
    look.text = isMine ? QColor(Qt::white) : QColor::fromRgba(dark ? 0xFFF5F5F5 : 0xFF111111);
    look.secondary = QColor::fromRgba(dark ? 0xFF909090 : 0xFF6B6B6B);
    look.link = isMine ? QColor(Qt::white) : QColor::fromRgba(dark ? 0xFF6CA8FF : 0xFF1668DC);
    return look;
}

bool isImageOnly(const QString &body, const QString &firstFileName, bool firstHasLocalPath)
{
    return body.isEmpty() && !firstFileName.isEmpty() && firstHasLocalPath && isImageFile(firstFileName);
}

bool isPasteShortcut(int key, Qt::KeyboardModifiers modifiers)
{
    // On macOS Qt reports Command as ControlModifier and Control as MetaModifier, so either key
    // works there.
    return key == Qt::Key_V && (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        && !(modifiers & (Qt::ShiftModifier | Qt::AltModifier));
}

HeaderState headerState(const std::optional<HeaderRoom> &room, int deviceCount,
                        const std::optional<QString> &localIp, const Translations &texts)
{
    HeaderState state;
    state.hasRoom = room.has_value();
    const QString name = room ? room->displayName : QString();
    state.title = name.isEmpty() ? texts.text(TextKey::chatSharedGroup) : name;
    // Uses the display name, not the fallback title, so an unnamed room shows no letter of that
    // fallback.
    state.badgeLetter = roomInitial(name);
    QString address = localIp.value_or(u"-"_s);
    if (room && !room->isOwner && room->ownerIp && !room->ownerIp->isEmpty())
        address = *room->ownerIp;
    // The owner's address is not used for an owned room, so the suffix follows this device's
    // address, or an unknown one as "- (Local)".
    if (room && room->isOwner)
        address += u" ("_s + texts.text(TextKey::chatLocal) + u')';
    state.summary = texts::chatMemberSummary(texts, QString::number(deviceCount), address);
    state.dot = QColor::fromRgba(room && room->ownerOnline ? 0xFF16A34A : 0xFF8C8C8C);
    // With a room exactly one of the two commands shows; without one, neither.
    state.showEdit = room && room->isOwner;
    state.showLeave = room && !room->isOwner;
    return state;
}

BadgeLook roomBadgeLook(const std::optional<QString> &roomId, bool dark)
{
    if (!roomId)
        return {QColor::fromRgba(dark ? 0xFF242424 : 0xFFF2F3F5), QColor::fromRgba(dark ? 0xFF909090 : 0xFF6B6B6B)};
    const QColor background = roomAvatarColor(*roomId, dark);
    return {background, roomAvatarForeground(background)};
}

QString formatMessageTime(qint64 msSinceEpoch)
{
    const QTime time = QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toLocalTime().time();
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QChar(u'0')).arg(time.minute(), 2, 10, QChar(u'0'));
}

HeaderFrame headerFrame(bool desktopUi, int topInset)
{
    if (desktopUi)
        return {.height = 52, .top = 0, .side = 16, .badgeLead = 0, .ownBackground = false};
    // A negative inset counts as 0; an inset of 24 gives a height of 80 with the top at 24.
    const int inset = std::max(topInset, 0);
    return {.height = 56 + inset, .top = inset, .side = 4, .badgeLead = 8, .ownBackground = true};
}

} // namespace varnesk
