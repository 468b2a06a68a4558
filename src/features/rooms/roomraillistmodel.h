#pragma once

#include "features/rooms/roominputs.h"
#include "widgets/keyedlistmodel.h"

#include <QColor>
#include <QQmlEngine>

#include <optional>

namespace varnesk {

// One avatar of the rail.
struct RailRow
{
    QString roomId;
    QString name;
    QString initial;
    QColor color;
    QColor foreground;
    bool selected = false;
    bool unread = false;
    bool ownerOnline = false;
    bool hasMenu = false;
    qint64 memberCount = 0;
    bool isOwner = false;
    ListOrder order;

    const QString &key() const { return roomId; }
    bool operator==(const RailRow &) const = default;
};

// The rail's rows, in the rooms' order: the display name and its initial, the room's colour for the theme, the
// selection, the unread and presence dots, and the menu of rooms owned elsewhere.
QList<RailRow> railRows(const QList<RoomSummary> &rooms, const std::optional<QString> &selected,
                        const std::optional<QString> &localAlias, bool dark);

class RoomRailListModel : public KeyedListModel<RailRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The rail's rooms")

public:
    enum Role {
        RoomIdRole = Qt::UserRole + 1,
        NameRole,
        InitialRole,
        ColorRole,
        ForegroundRole,
        SelectedRole,
        UnreadRole,
        OwnerOnlineRole,
        HasMenuRole,
        MemberCountRole,
        IsOwnerRole,
    };
    using KeyedListModel<RailRow>::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QVariant rowData(const RailRow &row, int role) const override;
    bool before(const RailRow &a, const RailRow &b) const override
    {
        return a.order != b.order ? a.order < b.order : a.roomId < b.roomId;
    }
};

} // namespace varnesk
