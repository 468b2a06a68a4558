#include "features/rooms/roomrailviewmodel.h"

#include "features/providerscope.h"
#include "features/rooms/roomselection.h"
#include "features/shell/shellinputs.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "providers/serverproviders.h"
#include "theme/iconfont.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("RoomRail");
const QString deleteKey = u"delete"_s;
} // namespace

QList<RailRow> railRows(const QList<RoomSummary> &rooms, const std::optional<QString> &selected,
                        const std::optional<QString> &localAlias, bool dark)
{
    QList<RailRow> rows;
    for (const RoomSummary &room : rooms) {
        RailRow row;
        row.roomId = room.roomId;
        row.name = roomOwnerDisplayName(room.isOwner, localAlias, room.ownerAlias, room.name);
        row.initial = roomInitial(row.name);
        row.color = roomAvatarColor(room.roomId, dark);
        row.foreground = roomAvatarForeground(row.color);
        row.selected = selected == room.roomId;
        row.unread = room.unreadCount > 0;
        row.ownerOnline = room.ownerOnline;
        row.hasMenu = !room.isOwner;
        row.memberCount = room.memberCount;
        row.isOwner = room.isOwner;
        rows.append(row);
    }
    return rows;
}

QHash<int, QByteArray> RoomRailListModel::roleNames() const
{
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

RoomRailViewModel::RoomRailViewModel(QObject *parent)
    : QObject(parent)
    , m_locale(&LocaleSettings::instance())
{
}

void RoomRailViewModel::setEnvironment(RoomFlowEnvironment env, LocaleSettings &locale)
{
    m_env = std::move(env);
    m_locale = &locale;
}

void RoomRailViewModel::componentComplete()
{
    if (!m_scope)
        m_scope = providerScope(this);
    if (!m_scope)
        return;
    if (!m_env)
        m_env = roomFlowEnvironment(*m_scope, this);
    const auto changed = [this](const auto &, const auto &) { readScope(); };
    m_scope->listen<RoomSummaryList>(roomSummariesInput, this, changed);
    m_scope->listen<std::optional<QString>>(shellSelectedRoomInput, this, changed);
    m_scope->listen<AsyncValue<Device>>(localDeviceProvider, this, changed);
    readScope();
}

void RoomRailViewModel::readScope()
{
    m_rooms = m_scope->read(roomSummariesInput);
    m_selected = selectedRoomIn(*m_scope);
    m_localAlias.reset();
    try {
        const AsyncValue<Device> local = m_scope->read(localDeviceProvider);
        if (local.hasValue())
            m_localAlias = local.value()->alias.trimmed();
    } catch (const std::exception &error) {
        // This device unknown: owned rooms show their stored names.
        log.warning(u"This device is unknown"_s, error);
    }
    rebuild();
}

void RoomRailViewModel::rebuild()
{
    m_model.replace(m_rooms.hasValue() ? railRows(*m_rooms.value(), m_selected, m_localAlias, m_dark)
                                       : QList<RailRow>());
    Q_EMIT stateChanged();
}

QString RoomRailViewModel::errorTip() const
{
    return m_rooms.hasError() ? u"加载设备失败: "_s + errorMessage() : QString();
}

QString RoomRailViewModel::errorMessage() const
{
    return m_rooms.hasError() ? errorText(m_rooms.error()) : QString();
}

void RoomRailViewModel::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    rebuild();
}

QColor RoomRailViewModel::background() const
{
    return QColor::fromRgba(m_dark ? 0xFF141414 : 0xFFF7F8F9);
}

QColor RoomRailViewModel::buttonBackground(bool active, bool hovered) const
{
    return actionButtonLook(active, hovered, m_dark).background;
}

QColor RoomRailViewModel::buttonIcon(bool active, bool hovered) const
{
    return actionButtonLook(active, hovered, m_dark).icon;
}

void RoomRailViewModel::select(const QString &roomId)
{
    if (m_scope)
        selectRoomIn(*m_scope, roomId);
    Q_EMIT roomSelected(roomId);
}

void RoomRailViewModel::openMenu(const QString &roomId, QPointF position)
{
    detached(openMenuTask(roomId, position), log, u"Room menu"_s);
}

QCoro::Task<void> RoomRailViewModel::openMenuTask(QString roomId, QPointF position)
{
    const auto rows = m_model.rows();
    const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const RailRow &r) { return r.roomId == roomId; });
    if (row == rows.cend() || !row->hasMenu || !m_env || !m_env->presenter)
        co_return;
    const Translations &texts = m_locale->translations();
    MenuEntry deleting{deleteKey, texts.text(TextKey::chatDeleteGroupChat), Icons::glyph(icons::trash)};
    deleting.destructive = true;
    deleting.iconSize = 18;
    deleting.labelSize = 13;
    deleting.labelWeight = 600;
    const QList<MenuEntry> entries{deleting};
    QPointer self(this);
    const RoomFlowEnvironment env = *m_env;
    auto choosing = env.presenter->menu(entries, position);
    const std::optional<QString> choice = co_await std::move(choosing);
    if (!self || choice != deleteKey)
        co_return;
    auto leaving = leaveRoomFlow(env, texts, roomId, [self] { return !self.isNull(); });
    co_await std::move(leaving);
}

} // namespace varnesk
