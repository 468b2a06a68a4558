#pragma once

#include "widgets/textfieldmenu.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace varnesk {

class IDocumentOpener;
class Translations;

// One run of a message text: plain text or a web address.
struct LinkTextSegment
{
    QString text;
    bool isLink = false;

    bool operator==(const LinkTextSegment &) const = default;
};

// The runs of a text in order, their texts joined giving the text back. A link starts with
// "http://", "https://" or "www." in any case and stops at white space (Unicode spaces too),
// markup brackets, quotes and CJK or general punctuation; trailing punctuation is left to the
// following plain run, and a bare "http://" is no link.
QList<LinkTextSegment> splitLinkText(const QString &text);

// The address a link run opens: "https://" goes in front of a "www." run (in any case); only a
// strictly valid http or https URL is opened.
std::optional<QUrl> linkUrl(const QString &run);

// Opens a link run through the document opener; false when the run is no openable address or
// the opener refused or failed.
bool openLink(const QString &run, IDocumentOpener *opener);

// The link the keyboard moves to among count links from current (-1: none yet, so it enters at
// the first forwards or the last backwards), or none when the move leaves the text.
std::optional<int> stepLink(int current, int count, bool forward);

// The shortened form of a text that lays out in more than 6 lines at this width in this font
// (the text edit's wrap, at word boundaries or anywhere): cut back 4 code units at a time from
// the end of the sixth line until the cut plus "…" fits 6 lines. None when it fits, or the
// width is not a positive finite number.
std::optional<QString> collapsedText(const QString &text, const QFont &font, qreal width);

// Whether a list view counts as showing its end: always before its first layout; otherwise
// when the offset is within 64 px of the largest (a NaN offset never is).
bool isPinnedToBottom(bool hasPosition, qreal offset, qreal maxExtent);

// After a change of a pinned list: jump unless it already stands within 0.5 px of its end.
bool shouldFollowEnd(bool wasPinned, bool hasPosition, qreal offset, qreal maxExtent);

// The send button's state: the text trimmed of white space at both ends is not empty.
bool hasSendableText(const QString &text);

// Pasting clipboard text into a field: the selection replaced (the text appended when the
// selection is not valid), the caret right after the inserted text. None for an empty clip.
std::optional<TextFieldEdit> pasteText(const QString &text, int selectionStart, int selectionEnd,
                                       const QString &clip);

// The confirmation of a file send: the line with the count and total size, then up to 5 file
// names, and when more than 5 files the "and more" line with the total count. An unreadable
// length (negative) counts 0.
struct FileSendConfirmation
{
    QString body;
    QString list;

    bool operator==(const FileSendConfirmation &) const = default;
};
FileSendConfirmation fileSendConfirmation(const QStringList &paths, const QList<qint64> &lengths,
                                          const Translations &texts);

// The local files a drop or a paste names: remote URLs are skipped; folder is set when one of
// them is a folder (nothing is sent then).
struct DroppedFiles
{
    QStringList paths;
    bool folder = false;

    bool operator==(const DroppedFiles &) const = default;
};
DroppedFiles localFiles(const QList<QUrl> &urls);
DroppedFiles localFiles(const QStringList &paths);

// The shown name of a file path: its last segment.
QString shownFileName(const QString &path);

// The name a pasted image is stored under.
QString clipFileName(qint64 msSinceEpoch);

// The colours of a bubble: an own message in green unless it is only an image; the text
// white on own messages; links white on own messages, blue on others'.
struct BubbleLook
{
    QColor bubble;
    QColor text;
    QColor secondary;
    QColor link;

    bool operator==(const BubbleLook &) const = default;
};
BubbleLook bubbleLook(bool isMine, bool imageOnly, bool dark);

// A message shown as its picture alone: no text, and a first attachment that is an image file
// already on this device.
bool isImageOnly(const QString &body, const QString &firstFileName, bool firstHasLocalPath);

// Whether a key press in the send bar is its paste shortcut: Ctrl+V or Meta+V, without Shift
// or Alt (repeats count too).
bool isPasteShortcut(int key, Qt::KeyboardModifiers modifiers);

// What the chat header needs of the room (none while the rooms list has no value or the room
// is unknown).
struct HeaderRoom
{
    bool isOwner = false;
    bool ownerOnline = false;
    std::optional<QString> ownerIp;
    QString displayName; // the room's owner display name, possibly empty
};

struct HeaderState
{
    QString title;
    QString badgeLetter;
    QString summary;
    QColor dot;
    bool hasRoom = false;
    bool showEdit = false;
    bool showLeave = false;

    bool operator==(const HeaderState &) const = default;
};

// The header's texts and commands: the title falls back to "Shared group" only when the
// display name is empty; the badge takes the first character of the trimmed name, "?" when
// none; the address is the owner's for a room hosted elsewhere (when known), else this
// device's ("-" when unknown), with " (Local)" for an owned room.
HeaderState headerState(const std::optional<HeaderRoom> &room, int deviceCount,
                        const std::optional<QString> &localIp, const Translations &texts);

struct BadgeLook
{
    QColor background;
    QColor letter;

    bool operator==(const BadgeLook &) const = default;
};

// The header badge's colours: the room's own colour and its contrasting letter, or the grey of
// no room.
BadgeLook roomBadgeLook(const std::optional<QString> &roomId, bool dark);

// The header's frame in logical pixels. The desktop's is 52 high on the pane's background with
// 16 at the sides; the narrow screen's is 56 high below the system's top inset, on a background
// of its own, with 4 at the sides and 8 more before the badge.
struct HeaderFrame
{
    int height = 0; // the top inset included
    int top = 0;
    int side = 0;
    int badgeLead = 0;
    bool ownBackground = false;

    bool operator==(const HeaderFrame &) const = default;
};
HeaderFrame headerFrame(bool desktopUi, int topInset);

// The time of a message: local hour and minute, two digits each.
QString formatMessageTime(qint64 msSinceEpoch);

} // namespace varnesk
