#include "features/rooms/roomdevicelistmodel.h"

#include "features/providerscope.h"
#include "features/rooms/roominputs.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/discoveryproviders.h"
#include "providers/serverproviders.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("RoomDeviceList");
}

RoomDeviceListModel::RoomDeviceListModel(QObject *parent)
    : KeyedListModel<MemberListRow>(parent)
    , m_locale(&LocaleSettings::instance())
{
}

void RoomDeviceListModel::setEnvironment(RoomFlowEnvironment env, LocaleSettings &locale)
{
    m_env = std::move(env);
    m_locale = &locale;
}

QHash<int, QByteArray> RoomDeviceListModel::roleNames() const
{
    return {{PeerIdRole, "peerId"},       {NameRole, "name"},       {IconRole, "icon"},
            {OnlineRole, "online"},       {OwnerRole, "owner"},     {CanRemoveRole, "canRemove"},
            {RemovingRole, "removing"},   {SectionRole, "section"}};
}

QVariant RoomDeviceListModel::rowData(const MemberListRow &row, int role) const
{
    switch (role) {
    case PeerIdRole: return row.tile.member.peerId;
    case NameRole: return row.tile.name;
    case IconRole: return row.tile.icon;
    case OnlineRole: return row.tile.member.status == MemberPresence::online;
    case OwnerRole: return row.tile.member.owner;
    case CanRemoveRole: return row.tile.canRemove;
    case RemovingRole: return row.removing;
    case SectionRole: return row.section;
    default: return {};
    }
}

void RoomDeviceListModel::componentComplete()
{
    m_complete = true;
    if (!m_scope)
        m_scope = providerScope(this);
    if (m_scope && !m_env)
        m_env = roomFlowEnvironment(*m_scope, this);
    watch();
}

void RoomDeviceListModel::setRoomId(const QString &roomId)
{
    if (roomId == m_roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
    watch();
}

void RoomDeviceListModel::watch()
{
    if (!m_complete || !m_scope || m_roomId.isEmpty())
        return;
    delete m_watchContext;
    m_watchContext = new QObject(this);
    const auto changed = [this](const auto &, const auto &) { readScope(); };
    m_scope->listen<MemberRowList>(roomMemberRowsInput(m_roomId), m_watchContext, changed);
    m_scope->listen<RoomSummaryList>(roomSummariesInput, m_watchContext, changed);
    m_scope->listen<AsyncValue<Device>>(localDeviceProvider, m_watchContext, changed);
    m_scope->listen<AsyncValue<QList<Device>>>(nearbyDevicesProvider, m_watchContext, changed);
    readScope();
}

void RoomDeviceListModel::readScope()
{
    bool isOwner = false;
    const RoomSummaryList rooms = m_scope->read(roomSummariesInput);
    if (rooms.hasValue())
        for (const RoomSummary &room : *rooms.value())
            if (room.roomId == m_roomId)
                isOwner = room.isOwner;
    QHash<QString, DeviceType> icons;
    if (const auto local = m_scope->read(localDeviceProvider); local.hasValue())
        icons.insert(local.value()->fingerprint, local.value()->deviceType);
    if (const auto nearby = m_scope->read(nearbyDevicesProvider); nearby.hasValue())
        for (const Device &d : *nearby.value())
            icons.insert(d.fingerprint, d.deviceType);
    update(m_scope->read(roomMemberRowsInput(m_roomId)), isOwner, icons);
}

void RoomDeviceListModel::update(const AsyncValue<QList<MemberRow>> &members, bool isOwner,
                                 const QHash<QString, DeviceType> &icons)
{
    m_loading = !members.hasValue() && !members.hasError();
    m_errorText = members.hasError() ? u"加载设备失败: "_s + varnesk::errorText(members.error()) : QString();
    m_members = members.hasValue() ? *members.value() : QList<MemberRow>();
    m_isOwner = isOwner;
    m_icons = icons;
    rebuild();
}

void RoomDeviceListModel::rebuild()
{
    QList<MemberListRow> next;
    for (const MemberSection &section : groupMembers(m_members, m_isOwner, m_icons))
        for (const MemberTile &tile : section.tiles)
            next.append({tile, section.title, m_removing.contains(tile.member.peerId)});
    replace(next);
    Q_EMIT stateChanged();
}

void RoomDeviceListModel::setRemoving(const QString &peerId, bool removing)
{
    if (removing)
        m_removing.insert(peerId);
    else
        m_removing.remove(peerId);
    rebuild();
}

void RoomDeviceListModel::refresh()
{
    detached(refreshTask(), log, u"Refresh"_s);
}

void RoomDeviceListModel::remove(const QString &peerId)
{
    detached(removeTask(peerId), log, u"Remove member"_s);
}

QCoro::Task<void> RoomDeviceListModel::refreshTask()
{
    if (m_refreshing || !m_env)
        co_return;
    m_refreshing = true;
    Q_EMIT stateChanged();
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto refreshing = refreshRoomFlow(*m_env, m_roomId);
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_refreshing = false;
        Q_EMIT stateChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RoomDeviceListModel::removeTask(QString peerId)
{
    if (!m_env || m_removing.contains(peerId))
        co_return;
    QString alias;
    for (const MemberRow &member : std::as_const(m_members))
        if (member.peerId == peerId)
            alias = member.alias;
    setRemoving(peerId, true);
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto flow = removeMemberFlow(*m_env, m_locale->translations(), m_roomId, peerId, alias,
                                     [self] { return !self.isNull(); });
        co_await std::move(flow);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setRemoving(peerId, false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace varnesk
