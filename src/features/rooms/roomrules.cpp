/*
 * Decides what the room views show: avatar colours and letters, button looks, names, invitation
 * endpoints, the next selection, and the sections of the device and member lists. The functions
 * work on the values passed in and keep nothing between calls. An avatar takes its fill from
 * roomAvatarColor, and roomAvatarForeground weighs two letter colours against such a fill with
 * contrastRatio. The list functions place entries in fixed sections and leave empty ones out.
 * inviteEndpoint finds the target that inviteEndpointUri turns into text.
 */
#include "features/rooms/roomrules.h"

#include "core/group/grouphttpclient.h"
#include "framework/errors.h"
#include "framework/fnv1a.h"
#include "gen/texts.h"
#include "platform/osname.h"
#include "theme/iconfont.h"

#include <QUrl>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Hues in degrees. Both their order and their count decide which room gets which colour, so an
// edit here recolours existing rooms.
constexpr std::array<int, 10> avatarHues{210, 262, 152, 14, 188, 286, 36, 128, 330, 248};
constexpr QRgb darkForeground = 0xFF212121;

// Undoes the sRGB gamma of one 0 to 255 channel. Values near black lie on a straight segment: 10 /
// 255 = 0.0392 is divided, while 11 already takes the power curve.
double linearChannel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &color)
{
    return 0.2126 * linearChannel(color.red()) + 0.7152 * linearChannel(color.green())
        + 0.0722 * linearChannel(color.blue());
}

// The standard HSL to RGB conversion, each channel rounded to the nearest integer.
QColor fromHsl(double hue, double saturation, double lightness)
{
    // Hue 210 at saturation 0.48 and lightness 0.46 gives chroma 0.4416, sector 3.5 and x 0.2208.
    // Case 3 applies, m is 0.2392, and the result is (61, 117, 174).
    const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double sector = hue / 60.0;
    const double x = chroma * (1 - std::abs(std::fmod(sector, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(sector)) {
    case 0: r = chroma; g = x; break;
    case 1: r = x; g = chroma; break;
    case 2: g = chroma; b = x; break;
    case 3: g = x; b = chroma; break;
    case 4: r = x; b = chroma; break;
    default: r = chroma; b = x; break;
    }
    const double m = lightness - chroma / 2;
    const auto channel = [m](double v) { return int(std::lround((v + m) * 255)); };
    return QColor(channel(r), channel(g), channel(b));
}

} // namespace

QColor roomAvatarColor(const QString &roomId, bool dark)
{
    // size() is unsigned, so the remainder stays within 0 to 9 for every hash value.
    const int hue = avatarHues[fnv1a32(roomId) % avatarHues.size()];
    return fromHsl(hue, 0.48, dark ? 0.34 : 0.46);
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so the argument order does not matter. The 0.05 keeps the
    // divisor above zero for black: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor roomAvatarForeground(const QColor &background)
{
    const QColor white(Qt::white);
    const QColor dark = QColor::fromRgba(darkForeground);
    // The fill (61, 117, 174) reaches about 4.8 against white and 3.3 against the dark tone, so
    // its letter is white.
    return contrastRatio(background, dark) > contrastRatio(background, white) ? dark : white;
}

QString roomOwnerDisplayName(bool isOwner, const std::optional<QString> &localAlias,
                             const std::optional<QString> &ownerAlias, const QString &roomName)
{
    // Only one alias is considered. An owned room whose local alias is unknown or blank falls back
    // to the room name, even when ownerAlias is set.
    const std::optional<QString> candidate = isOwner ? localAlias : ownerAlias;
    if (candidate) {
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return roomName;
}

QString roomInitial(const QString &displayName)
{
    const QString trimmed = displayName.trimmed();
    if (trimmed.isEmpty())
        return u"?"_s;
    // left() counts UTF-16 units, so a surrogate pair needs two. The size test comes first because
    // at(1) is out of range for a single unit.
    const bool pair = trimmed.size() > 1 && trimmed.at(0).isHighSurrogate() && trimmed.at(1).isLowSurrogate();
    return trimmed.left(pair ? 2 : 1).toUpper();
}

ActionButtonLook actionButtonLook(bool active, bool hovered, bool dark)
{
    if (hovered)
        return {dark ? QColor::fromRgba(0xFF1E1E1E) : QColor(Qt::white),
                QColor::fromRgba(dark ? 0xFFF5F5F5 : 0xFF111111)};
    if (active) {
        // At 0.12 alpha the surface behind shows through, so one tint serves both themes and only
        // the icon colour depends on dark.
        QColor tint = QColor::fromRgba(0xFF07C160);
        tint.setAlphaF(0.12f);
        return {tint, QColor::fromRgba(dark ? 0xFF07C160 : 0xFF0A8243)};
    }
    return {QColor(Qt::transparent), QColor::fromRgba(dark ? 0xFFB0B0B0 : 0xFF666666)};
}

bool supportsRoomQrScanner()
{
    return operatingSystemName().toLower() == u"ohos"_s;
}

QString joinFailureText(const Translations &texts, std::exception_ptr error)
{
    // An exception_ptr reveals its type only by being rethrown, and it must not be null here.
    // Other statuses and other exception types both end at the general text below.
    try {
        std::rethrow_exception(error);
    } catch (const GroupHttpException &http) {
        switch (http.statusCode()) {
        case 403: return texts.text(TextKey::desktopShellRoomJoinJoinDeclined);
        case 408: return texts.text(TextKey::desktopShellRoomJoinApprovalTimedOut);
        case 409: return texts.text(TextKey::desktopShellRoomJoinOwnerBusy);
        default: break;
        }
    } catch (...) {
    }
    return texts::desktopShellRoomJoinJoinFailed(texts, errorText(error));
}

InviteEndpoint inviteEndpoint(const std::optional<InviteRoom> &room,
                              const std::optional<Device> &local, const QList<Device> &nearby,
                              const std::optional<Device> &ownerForRoom)
{
    const auto fromDevice = [](const Device &d) {
        return InviteTarget{d.ip.value_or(QString()), d.port, d.https, d.fingerprint};
    };
    // An owned room is settled here: without a local address it is unavailable, and neither the
    // nearby devices nor the stored address are tried.
    if (room && room->isOwner) {
        if (!local || local->ip.value_or(QString()).isEmpty())
            return InviteUnavailable{};
        return fromDevice(*local);
    }
    const QString ownerPeerId = room ? room->ownerPeerId : QString();
    std::optional<Device> owner;
    for (const Device &d : nearby) {
        if (d.fingerprint == ownerPeerId) {
            owner = d;
            break;
        }
    }
    // ownerForRoom is consulted only when no nearby device matched.
    if (!owner)
        owner = ownerForRoom;
    if (owner && !owner->ip.value_or(QString()).isEmpty())
        return fromDevice(*owner);
    // The stored address counts only when it is complete. ownerHttps is tested for presence, not
    // for its value, so a stored false still gives an http target.
    if (room && !room->ownerIp.value_or(QString()).isEmpty() && room->ownerPort && room->ownerHttps
        && !room->ownerPeerId.isEmpty())
        return InviteTarget{*room->ownerIp, *room->ownerPort, *room->ownerHttps, room->ownerPeerId};
    return InviteUnavailable{};
}

QString inviteEndpointUri(const InviteTarget &target)
{
    QUrl url;
    url.setScheme(target.https ? u"https"_s : u"http"_s);
    url.setHost(target.host);
    const int defaultPort = target.https ? 443 : 80;
    if (target.port != defaultPort)
        url.setPort(int(target.port));
    return url.toString();
}

QString inviteFactText(const QString &endpointUri)
{
    QString text = endpointUri;
    return text.remove(u"https://"_s).remove(u"http://"_s);
}

std::optional<QString> roomAfterLeave(const std::optional<QString> &selected, const QString &left,
                                      const std::optional<QStringList> &roomIds)
{
    // An empty optional equals no string, so having no selection also returns unchanged here.
    if (selected != left)
        return selected;
    // The list may still hold the left room, so it is skipped: leaving b with the list b, c, a
    // selects c.
    if (roomIds)
        for (const QString &id : *roomIds)
            if (id != left)
                return id;
    return std::nullopt;
}

QString joinRequestName(const Translations &texts, const QString &alias)
{
    const QString trimmed = alias.trimmed();
    return trimmed.isEmpty() ? texts.text(TextKey::desktopShellRoomJoinApprovalUnknownDevice) : trimmed;
}

QString joinRequestMessage(const Translations &texts, const QString &alias, const QString &roomName)
{
    return texts::desktopShellRoomJoinApprovalMessage(texts, joinRequestName(texts, alias), roomName);
}

bool deviceOnline(const Device &device)
{
    return !device.ip.value_or(QString()).isEmpty();
}

QString deviceIcon(DeviceType type)
{
    // Without a default label a compiler can warn when a new device type has no case. The return
    // after the switch covers values outside the enum.
    switch (type) {
    case DeviceType::mobile: return Icons::glyph(icons::deviceMobile);
    case DeviceType::desktop: return Icons::glyph(icons::deviceDesktop);
    case DeviceType::web: return Icons::glyph(icons::deviceWeb);
    case DeviceType::headless:
    case DeviceType::server: return Icons::glyph(icons::deviceServer);
    }
    return QString();
}

QList<ConversationSection> groupConversations(const std::optional<Device> &local,
                                              const NearbyInput &nearby, const QString &search)
{
    if (nearby.loading)
        return {};
    QList<Device> entries;
    if (local)
        entries.append(*local);
    if (!nearby.failed)
        entries.append(nearby.peers);
    const QString needle = search.toLower();
    const QString localId = local ? local->fingerprint : QString();
    ConversationSection own{u"本机"_s, {}}, online{u"在线设备"_s, {}}, offline{u"离线设备"_s, {}};
    for (const Device &d : std::as_const(entries)) {
        if (!needle.isEmpty() && !d.alias.toLower().contains(needle)
            && !d.ip.value_or(QString()).contains(needle))
            continue;
        // The test of local matters: without it, an absent local device would leave localId empty
        // and match a peer with an empty fingerprint. Being local also wins over the address, so
        // this device stays in its own section while offline.
        const bool isLocal = local && d.fingerprint == localId;
        const ConversationEntry entry{d, isLocal, deviceOnline(d)};
        (isLocal ? own : entry.online ? online : offline).entries.append(entry);
    }
    QList<ConversationSection> sections;
    for (ConversationSection *s : {&own, &online, &offline})
        if (!s->entries.isEmpty())
            sections.append(*s);
    return sections;
}

MemberTile memberTile(const MemberRow &row, bool isOwner, const QHash<QString, DeviceType> &icons)
{
    // The lookup relies on a member's peerId being its device's fingerprint. constFind keeps an
    // unknown device apart from a known one, where value() would return a default type.
    const auto type = icons.constFind(row.peerId);
    return MemberTile{row, row.alias.isEmpty() ? u"未知设备"_s : row.alias,
                      type != icons.cend() ? deviceIcon(*type) : Icons::glyph(icons::member), isOwner && !row.owner};
}

QString memberSectionTitle(bool owner)
{
    return owner ? u"主机"_s : u"其它设备"_s;
}

QList<MemberSection> groupMembers(const QList<MemberRow> &rows, bool isOwner,
                                  const QHash<QString, DeviceType> &icons)
{
    MemberSection owners{memberSectionTitle(true), {}}, others{memberSectionTitle(false), {}};
    // Rows are appended as they come and their order field is not read, so the caller must pass
    // them already sorted. Offline members stay in the list.
    for (const MemberRow &row : rows)
        if (row.status != MemberPresence::removed)
            (row.owner ? owners : others).tiles.append(memberTile(row, isOwner, icons));
    QList<MemberSection> sections;
    for (MemberSection *s : {&owners, &others})
        if (!s->tiles.isEmpty())
            sections.append(*s);
    return sections;
}

} // namespace varnesk
