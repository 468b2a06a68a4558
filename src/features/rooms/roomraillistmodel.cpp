/*
 * Turns room summaries into the rail's rows and hands their fields to QML by role. railRows
 * combines each room with the selection, this device's alias and the theme, so a change in one of
 * these needs the rows computed again. The order travels in the row for the model's before() and
 * has no role.
 */
#include "features/rooms/roomraillistmodel.h"

#include "features/rooms/roomrules.h"

namespace varnesk {

QList<RailRow> railRows(const QList<RoomSummary> &rooms, const std::optional<QString> &selected,
                        const std::optional<QString> &localAlias, bool dark)
{
    QList<RailRow> rows;
    for (const RoomSummary &room : rooms) {
        RailRow row;
        row.roomId = room.roomId;
        // Set before the initial, which is taken from the displayed name and not from the stored
        // one.
        row.name = roomOwnerDisplayName(room.isOwner, localAlias, room.ownerAlias, room.name);
        row.initial = roomInitial(row.name);
        row.color = roomAvatarColor(room.roomId, dark);
        // Derived from the avatar colour just set, so the two must be assigned in this order.
        row.foreground = roomAvatarForeground(row.color);
        // With no room selected the empty optional equals no id, and no row is marked.
        row.selected = selected == room.roomId;
        row.unread = room.unreadCount > 0;
        row.ownerOnline = room.ownerOnline;
        row.hasMenu = !room.isOwner;
        row.memberCount = room.memberCount;
        row.isOwner = room.isOwner;
        row.order = room.order;
        rows.append(row);
    }
    return rows;
}

QHash<int, QByteArray> RoomRailListModel::roleNames() const
{
    // QML binds to these names. A new role needs an entry here, a value in Role and a case in
    // rowData.
    return {{RoomIdRole, "roomId"},         {NameRole, "name"},         {InitialRole, "initial"},
            {ColorRole, "avatarColor"},     {ForegroundRole, "foreground"}, {SelectedRole, "selected"},
            {UnreadRole, "unread"},         {OwnerOnlineRole, "ownerOnline"}, {HasMenuRole, "hasMenu"},
            {MemberCountRole, "memberCount"}, {IsOwnerRole, "isOwner"}};
}

QVariant RoomRailListModel::rowData(const RailRow &row, int role) const
{
    switch (role) {
    case RoomIdRole: return row.roomId;
    case NameRole: return row.name;
    case InitialRole: return row.initial;
    case ColorRole: return row.color;
    case ForegroundRole: return row.foreground;
    case SelectedRole: return row.selected;
    case UnreadRole: return row.unread;
    case OwnerOnlineRole: return row.ownerOnline;
    case HasMenuRole: return row.hasMenu;
    case MemberCountRole: return row.memberCount;
    case IsOwnerRole: return row.isOwner;
    default: return {};
    }
}

} // namespace varnesk
