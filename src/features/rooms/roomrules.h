#pragma once

#include "models/device.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace varnesk {

class Translations;

// The colour of a room, the same for an id on every device and in every run: FNV-1a over the
// id picks one of ten hues, drawn at saturation 0.48 and lightness 0.34 (dark theme) or 0.46.
QColor roomAvatarColor(const QString &roomId, bool dark);

// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// White or 0xFF212121, whichever contrasts more with the background; white on a tie.
QColor roomAvatarForeground(const QColor &background);

// A room's name as every room view shows it: the owner's alias (this device's own for a room it
// owns; absent while that is unknown), trimmed, else the stored room name, else empty.
QString roomOwnerDisplayName(bool isOwner, const std::optional<QString> &localAlias,
                             const std::optional<QString> &ownerAlias, const QString &roomName);

// The avatar's letter: the display name's first code point in upper case, "?" for a blank name.
// A whole code point, so that a name starting with an emoji never shows half a surrogate pair.
QString roomInitial(const QString &displayName);

struct ActionButtonLook
{
    QColor background;
    QColor icon;

    bool operator==(const ActionButtonLook &) const = default;
};

// The rail's square buttons: hover wins over active.
ActionButtonLook actionButtonLook(bool active, bool hovered, bool dark);

// The camera scanner exists only on one platform; never on the desktop builds.
bool supportsRoomQrScanner();

// The toast of a failed join: the owner's refusals by status, else "Could not join: " + the
// error's text form.
QString joinFailureText(const Translations &texts, std::exception_ptr error);

// Where an invitation sends a joining device.
struct InviteTarget
{
    QString host;
    qint64 port = 0;
    bool https = false;
    QString ownerPeerId;

    bool operator==(const InviteTarget &) const = default;
};

struct InviteUnavailable
{
    bool operator==(const InviteUnavailable &) const = default;
};

using InviteEndpoint = std::variant<InviteTarget, InviteUnavailable>;

// What the invite dialog needs of a room.
struct InviteRoom
{
    bool isOwner = false;
    QString ownerPeerId;
    std::optional<QString> ownerIp;
    std::optional<qint64> ownerPort;
    std::optional<bool> ownerHttps;
};

// The owner's endpoint for a room's invitation: this device's own for a room it owns (absent
// while its address is unknown); else the owner device among the nearby ones, then the one the
// member service last used, then the address stored with the room.
InviteEndpoint inviteEndpoint(const std::optional<InviteRoom> &room,
                              const std::optional<Device> &local, const QList<Device> &nearby,
                              const std::optional<Device> &ownerForRoom);

// The endpoint as a URI ("https://host:port", the scheme's default port left out, an IPv6 host
// in brackets) and the same without its scheme for the line under the code.
QString inviteEndpointUri(const InviteTarget &target);
QString inviteFactText(const QString &endpointUri);

// The room to select after leaving one: unchanged unless the left room is selected, then the
// first other room of the list (none when there is none or the list is not loaded).
std::optional<QString> roomAfterLeave(const std::optional<QString> &selected, const QString &left,
                                      const std::optional<QStringList> &roomIds);

// The approval dialog's texts.
QString joinRequestName(const Translations &texts, const QString &alias);
QString joinRequestMessage(const Translations &texts, const QString &alias, const QString &roomName);

// One entry of the nearby-devices list.
struct ConversationEntry
{
    Device device;
    bool isLocal = false;
    bool online = false;

    bool operator==(const ConversationEntry &) const = default;
};

struct ConversationSection
{
    QString title;
    QList<ConversationEntry> entries;

    bool operator==(const ConversationSection &) const = default;
};

// What nearbyDevicesProvider holds, as the list reads it.
struct NearbyInput
{
    bool loading = false;
    bool failed = false;
    QList<Device> peers;
};

// The nearby-devices list: this device, then the peers (none after an error), filtered by the
// lower-cased search against the lower-cased alias or the raw address, grouped into this
// device, online and offline; empty sections are left out. Loading gives no sections (the view
// shows its spinner).
QList<ConversationSection> groupConversations(const std::optional<Device> &local,
                                              const NearbyInput &nearby, const QString &search);

// Present and not empty.
bool deviceOnline(const Device &device);
// The icon font's glyph of a device type.
QString deviceIcon(DeviceType type);

enum class MemberPresence { online, offline, removed };

// One stored member as the room's device list reads it.
struct MemberRow
{
    QString peerId;
    QString alias;
    bool owner = false;
    MemberPresence status = MemberPresence::offline;
    qint64 order = 0; // the store's order of the room's members

    bool operator==(const MemberRow &) const = default;
};

struct MemberTile
{
    MemberRow member;
    QString name; // "未知设备" for an empty alias
    QString icon;
    bool canRemove = false;

    bool operator==(const MemberTile &) const = default;
};

struct MemberSection
{
    QString title;
    QList<MemberTile> tiles;

    bool operator==(const MemberSection &) const = default;
};

// One member's tile: its name, its device's icon when known (by fingerprint), else the member
// glyph, and whether this device may remove it (the room's owner, never from the owner's row).
MemberTile memberTile(const MemberRow &row, bool isOwner, const QHash<QString, DeviceType> &icons);
// The title of the section a member's tile stands in.
QString memberSectionTitle(bool owner);

// The room's device list: removed members dropped, the owner's section then the others, in the
// store's order; only the room's owner may remove, and never the owner's row. A member's icon is
// its device's when that device is known (by fingerprint), else the member glyph.
QList<MemberSection> groupMembers(const QList<MemberRow> &rows, bool isOwner,
                                  const QHash<QString, DeviceType> &icons);

} // namespace varnesk
