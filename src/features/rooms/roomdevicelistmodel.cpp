/*
 * Turns the members of one room into list rows. Members are collected in a hash by peer id, and
 * rows are derived from that hash together with the room's ownership and the device icons.
 * Watching starts once the component is complete and both a scope and a room id are set. A partial
 * feed step builds rows just for the members it names, while a whole step or a change of ownership
 * or icons builds them all again; update() is the direct route that replaces the rows at once.
 * Refresh and removal run as coroutines that may outlive the model.
 */
#include "features/rooms/roomdevicelistmodel.h"

#include "features/common/providerscope.h"
#include "features/common/localetexts.h"
#include "features/rooms/roominputs.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/discoveryproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("RoomDeviceList");
}

RoomDeviceListTexts RoomDeviceListTexts::from(const Translations &texts)
{
    RoomDeviceListTexts t;
    t.title = texts.text(TextKey::chatDeviceList);
    t.refresh = texts.text(TextKey::chatRefresh);
    t.remove = texts.text(TextKey::desktopShellRoomMembersRemove);
    t.noOthers = u"暂无其它设备"_s;
    t.online = u"在线"_s;
    t.offline = u"离线"_s;
    return t;
}

RoomDeviceListModel::RoomDeviceListModel(QObject *parent)
    : KeyedListModel<MemberListRow>(parent)
{
}

void RoomDeviceListModel::setEnvironment(RoomFlowEnvironment env, LocaleSettings &locale)
{
    m_env = std::move(env);
    useLocale(locale);
}

void RoomDeviceListModel::useLocale(LocaleSettings &locale)
{
    followLocaleTexts(this, m_locale, locale, m_texts, &RoomDeviceListModel::textsChanged);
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
    // The flag is looked up at read time and is not part of the row, so rebuilding the rows cannot
    // lose it.
    case RemovingRole: return m_removing.contains(row.tile.member.peerId);
    case SectionRole: return row.section;
    default: return {};
    }
}

void RoomDeviceListModel::componentComplete()
{
    // Set before watch(), which does nothing until then; a room id assigned while the component
    // was still being created is picked up by the call at the end.
    m_complete = true;
    if (!m_scope)
        m_scope = providerScope(this);
    // An environment given beforehand through setEnvironment() is kept.
    if (m_scope && !m_env)
        m_env = roomFlowEnvironment(*m_scope, this);
    if (m_scope && !m_locale)
        useLocale(*m_scope->read(localeSettingsProvider));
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
    // The listeners and the connection below are tied to this object, so deleting it ends those of
    // the previous watch and none of them fires twice or for the old room.
    delete m_watchContext;
    m_watchContext = new QObject(this);
    const auto iconsChanged = [this](const auto &, const auto &) {
        readIcons();
        rebuildAll();
    };
    m_scope->listen<std::shared_ptr<MembersFeed>>(roomMembersFeedInput(m_roomId), m_watchContext,
                                                  [this](const auto &, const auto &feed) { follow(feed); });
    // A new rooms feed (a new store) starts the watch again, after this listener has returned.
    m_scope->listen<std::shared_ptr<RoomsFeed>>(roomsFeedInput, m_watchContext, [this](const auto &, const auto &) {
        QMetaObject::invokeMethod(this, [this] { watch(); }, Qt::QueuedConnection);
    });
    m_scope->listen<AsyncValue<Device>>(localDeviceProvider, m_watchContext, iconsChanged);
    m_scope->listen<AsyncValue<QList<Device>>>(nearbyDevicesProvider, m_watchContext, iconsChanged);
    // Icons and ownership are read before follow(), because follow() rebuilds the rows from both.
    readIcons();
    m_rooms = m_scope->read(roomsFeedInput);
    // Only a step that names this room can change whether this device owns it.
    connect(m_rooms.get(), &FeedBase::stepped, m_watchContext, [this] {
        const auto &step = m_rooms->step();
        if (step.whole || step.gone.contains(m_roomId)
            || std::any_of(step.rows.cbegin(), step.rows.cend(),
                           [this](const RoomSummary &room) { return room.roomId == m_roomId; }))
            readRoom();
    });
    const RoomSummary *room = m_rooms->find(m_roomId);
    // Assigned directly and not through readRoom(), which would rebuild the rows while m_members
    // still holds the previous feed's members. A room the feed does not know counts as not owned.
    m_isOwner = room && room->isOwner;
    follow(m_scope->read(roomMembersFeedInput(m_roomId)));
}

void RoomDeviceListModel::readRoom()
{
    const RoomSummary *room = m_rooms ? m_rooms->find(m_roomId) : nullptr;
    const bool isOwner = room && room->isOwner;
    // Most steps that name the room leave its ownership as it was, and then the rows need no
    // rebuild.
    if (isOwner == m_isOwner)
        return;
    m_isOwner = isOwner;
    rebuildAll();
}

void RoomDeviceListModel::readIcons()
{
    m_icons.clear();
    if (const auto local = m_scope->read(localDeviceProvider); local.hasValue())
        m_icons.insert(local.value()->fingerprint, local.value()->deviceType);
    // Nearby devices are inserted after the local one, so on an equal fingerprint the nearby entry
    // replaces it. A provider without a value adds no icons.
    if (const auto nearby = m_scope->read(nearbyDevicesProvider); nearby.hasValue())
        for (const Device &d : *nearby.value())
            m_icons.insert(d.fingerprint, d.deviceType);
}

void RoomDeviceListModel::follow(std::shared_ptr<MembersFeed> feed)
{
    // The same feed again, or null while there is none, changes nothing and keeps the existing
    // connections.
    if (feed == m_feed)
        return;
    m_feed = std::move(feed);
    connectFeed(this, m_feedContext, m_feed.get(), [this] { onStep(); }, [this] { readStatus(); });
    // The new feed may already hold rows from steps published before the connection was made, so
    // the hash is filled from rows() and does not wait for the next step.
    m_members.clear();
    if (m_feed)
        for (const MemberRow &member : m_feed->rows())
            m_members.insert(member.peerId, member);
    readStatus();
    rebuildAll();
}

void RoomDeviceListModel::readStatus()
{
    const std::exception_ptr error = m_feed ? m_feed->error() : nullptr;
    // No feed counts as loading. An error ends loading even if the feed still reports it, so the
    // view does not show both states.
    m_loading = (!m_feed || m_feed->loading()) && !error;
    m_errorText = error ? u"加载设备失败: "_s + varnesk::errorText(error) : QString();
    Q_EMIT stateChanged();
}

void RoomDeviceListModel::onStep()
{
    const FeedStep<MemberRow> &step = m_feed->step();
    if (step.whole)
        m_members.clear();
    // Removals come before the rows, so a peer id found in both lists ends up present, with its
    // new values.
    for (const QString &peerId : step.gone)
        m_members.remove(peerId);
    for (const MemberRow &member : step.rows)
        m_members.insert(member.peerId, member);
    // Counted from m_members at once, so empty() follows the members and does not wait for the
    // rows that build() delivers later.
    countShown();
    if (step.whole)
        rebuildAll();
    else
        build(false, step.rows, step.gone);
}

void RoomDeviceListModel::update(const AsyncValue<QList<MemberRow>> &members, bool isOwner,
                                 const QHash<QString, DeviceType> &icons)
{
    m_loading = !members.hasValue() && !members.hasError();
    m_errorText = members.hasError() ? u"加载设备失败: "_s + varnesk::errorText(members.error()) : QString();
    m_members.clear();
    if (members.hasValue()) {
        // The position in the list becomes the order that sortedMembers() sorts by. If a peer id
        // repeats, its last entry wins: for a, b, a the hash keeps b with order 1 and a with order
        // 2, so b comes first.
        qint64 order = 0;
        for (MemberRow member : *members.value()) {
            member.order = order++;
            m_members.insert(member.peerId, member);
        }
    }
    m_isOwner = isOwner;
    m_icons = icons;
    countShown();
    // Goes through replace() and not build(), so the rows are already in place when stateChanged
    // is emitted.
    replace(memberListRows(sortedMembers(), m_isOwner, m_icons));
    Q_EMIT stateChanged();
}

QList<MemberRow> RoomDeviceListModel::sortedMembers() const
{
    // QHash gives its values in no defined order, so they must be sorted before they become rows.
    QList<MemberRow> members = m_members.values();
    std::sort(members.begin(), members.end(), [](const MemberRow &a, const MemberRow &b) { return feedBefore(a, b); });
    return members;
}

QList<MemberListRow> memberListRows(const QList<MemberRow> &members, bool isOwner,
                                    const QHash<QString, DeviceType> &icons)
{
    QList<MemberListRow> rows;
    // Flattens the sections: each tile carries its section's title, and the rows stay in the order
    // of the sections and of the tiles within them.
    for (const MemberSection &section : groupMembers(members, isOwner, icons))
        for (const MemberTile &tile : section.tiles)
            rows.append({tile, section.title});
    return rows;
}

void RoomDeviceListModel::build(bool whole, QList<MemberRow> members, QStringList gone)
{
    // The function runs off this thread, so it captures copies of the ownership flag and the
    // icons. It must not read the model's own fields, which may change or be destroyed meanwhile.
    KeyedListModel<MemberListRow>::build([whole, members = std::move(members), gone = std::move(gone),
                                          isOwner = m_isOwner, icons = m_icons] {
        RowSteps<MemberListRow> steps{whole, {}, gone};
        if (whole) {
            steps.rows = memberListRows(members, isOwner, icons);
            return steps;
        }
        for (const MemberRow &member : members) {
            // A removed member still arrives as a row of the step, but here it takes a row away.
            // For a step with one online and one removed member, the result has one row to set and
            // one id to drop.
            if (member.status == MemberPresence::removed)
                steps.removed.append(member.peerId);
            else
                steps.rows.append({memberTile(member, isOwner, icons), memberSectionTitle(member.owner)});
        }
        return steps;
    });
}

void RoomDeviceListModel::rebuildAll()
{
    countShown();
    build(true, sortedMembers());
    Q_EMIT stateChanged();
}

void RoomDeviceListModel::countShown()
{
    // Members with the removed status stay in m_members but do not count: three members with one
    // removed give 2.
    const int shown = int(std::count_if(m_members.cbegin(), m_members.cend(),
                                        [](const MemberRow &m) { return m.status != MemberPresence::removed; }));
    // std::exchange stores the new count and returns the old one, so the signal goes out only when
    // the number differs.
    if (shown != std::exchange(m_shown, shown))
        Q_EMIT stateChanged();
}

void RoomDeviceListModel::setRemoving(const QString &peerId, bool removing)
{
    if (removing)
        m_removing.insert(peerId);
    else
        m_removing.remove(peerId);
    // The set is changed first, because a view reads the role again on dataChanged. A peer without
    // a row just has its flag stored.
    if (const qsizetype i = indexOf(peerId); i >= 0)
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {RemovingRole});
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
    // A refresh that is already running swallows further requests.
    if (m_refreshing || !m_env)
        co_return;
    m_refreshing = true;
    Q_EMIT stateChanged();
    // The model can be destroyed while the flow is awaited; after that point its fields may be
    // touched only if this pointer is still set.
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto refreshing = refreshRoomFlow(*m_env, m_roomId);
        co_await std::move(refreshing);
    } catch (...) {
        // The exception is held back so that the flag is cleared after a failure too, and is
        // thrown on to the caller afterwards.
        failure = std::current_exception();
    }
    if (self) {
        m_refreshing = false;
        Q_EMIT stateChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The peer id is taken by value: a coroutine keeps its own copy of it, whereas a reference could
// dangle after the first suspension.
QCoro::Task<void> RoomDeviceListModel::removeTask(QString peerId)
{
    // Blocks a second removal of the same peer only; different peers can be removed at the same
    // time.
    if (!m_env || m_removing.contains(peerId))
        co_return;
    // Copied before the flow starts, since a feed step may drop the member while it runs. An
    // unknown peer gives the alias of a default MemberRow.
    const QString alias = m_members.value(peerId).alias;
    setRemoving(peerId, true);
    QPointer self(this);
    std::exception_ptr failure;
    try {
        // Lets the flow ask whether this model still exists.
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
