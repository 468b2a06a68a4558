/*
 * Drives the rail of room avatars. componentComplete finds the scope, fills in what was not handed
 * over and starts listening; from then on changes of the feed, selection, alias and theme end in
 * build(), which gives the model either the whole list or just the touched rows. Selecting a room
 * and its menu lead the other way, into the scope and into leaveRoomFlow.
 */
#include "features/rooms/roomrailviewmodel.h"

#include "features/common/providerscope.h"
#include "features/common/shellinputs.h"
#include "features/common/localetexts.h"
#include "features/rooms/roomselection.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "theme/iconfont.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("RoomRail");
const QString deleteKey = u"delete"_s;
} // namespace

RoomRailTexts RoomRailTexts::from(const Translations &texts)
{
    RoomRailTexts t;
    t.join = texts.text(TextKey::desktopShellJoinSharedGroup);
    t.settings = texts.text(TextKey::generalSettings);
    return t;
}

RoomRailViewModel::RoomRailViewModel(QObject *parent)
    : QObject(parent)
{
}

// Called before completion, this keeps componentComplete from building its own environment and
// locale.
void RoomRailViewModel::setEnvironment(RoomFlowEnvironment env, LocaleSettings &locale)
{
    m_env = std::move(env);
    useLocale(locale);
}

void RoomRailViewModel::useLocale(LocaleSettings &locale)
{
    followLocaleTexts(this, m_locale, locale, m_texts, &RoomRailViewModel::textsChanged);
}

void RoomRailViewModel::componentComplete()
{
    if (!m_scope)
        m_scope = providerScope(this);
    // Without a scope nothing is listened to and the rail gets no rooms.
    if (!m_scope)
        return;
    if (!m_env)
        m_env = roomFlowEnvironment(*m_scope, this);
    if (!m_locale)
        useLocale(*m_scope->read(localeSettingsProvider));
    // The listeners bring later changes; the reads at the end take the present state.
    m_scope->listen<std::shared_ptr<RoomsFeed>>(roomsFeedInput, this,
                                                [this](const auto &, const auto &feed) { follow(feed); });
    m_scope->listen<std::optional<QString>>(shellSelectedRoomInput, this,
                                            [this](const auto &, const auto &) { readSelection(); });
    // The alias enters the names of owned rooms, so a change rebuilds the rows instead of patching
    // some.
    m_scope->listen<AsyncValue<Device>>(localDeviceProvider, this, [this](const auto &, const auto &) {
        readAlias();
        rebuildAll();
    });
    // Selection and alias come before follow(), which builds the first rows from both.
    m_selected = selectedRoomIn(*m_scope);
    readAlias();
    follow(m_scope->read(roomsFeedInput));
}

void RoomRailViewModel::readSelection()
{
    // Stores the new selection and yields the old one in a single step, so both are at hand for
    // the comparison.
    const std::optional<QString> was = std::exchange(m_selected, selectedRoomIn(*m_scope));
    if (was == m_selected || !m_feed)
        return;
    // Only the rows that lose or gain the mark are rebuilt: going from A to B gives two rooms,
    // from none to B one. An id the feed does not know is skipped.
    QList<RoomSummary> touched;
    for (const std::optional<QString> &id : {was, m_selected})
        if (const RoomSummary *room = id ? m_feed->find(*id) : nullptr)
            touched.append(*room);
    build(false, touched);
}

void RoomRailViewModel::readAlias()
{
    // Cleared first, so a failed read or a device without a value leaves no outdated alias behind.
    m_localAlias.reset();
    try {
        const AsyncValue<Device> local = m_scope->read(localDeviceProvider);
        if (local.hasValue())
            m_localAlias = local.value()->alias.trimmed();
    } catch (const std::exception &error) {
        // This device unknown: owned rooms show their stored names.
        log.warning(u"This device is unknown"_s, error);
    }
}

void RoomRailViewModel::follow(std::shared_ptr<RoomsFeed> feed)
{
    // The same feed can arrive both from the listener and from the read in componentComplete; it
    // is connected once.
    if (feed == m_feed)
        return;
    // Replaced before connecting and rebuilding, since onStep() and rebuildAll() read m_feed.
    m_feed = std::move(feed);
    connectFeed(this, m_feedContext, m_feed.get(), [this] { onStep(); }, [this] { Q_EMIT stateChanged(); });
    rebuildAll();
}

void RoomRailViewModel::onStep()
{
    const FeedStep<RoomSummary> &step = m_feed->step();
    build(step.whole, step.rows, step.gone);
}

void RoomRailViewModel::build(bool whole, QList<RoomSummary> rooms, QStringList gone)
{
    // The job captures copies and not this, so it works from the state at the time of the call,
    // whenever the model runs it.
    m_model.build([whole, rooms = std::move(rooms), gone = std::move(gone), selected = m_selected,
                   alias = m_localAlias, dark = m_dark] {
        return RowSteps<RailRow>{whole, railRows(rooms, selected, alias, dark), gone};
    });
}

void RoomRailViewModel::rebuildAll()
{
    // Without a feed a whole build of an empty list is passed on, so no rooms of an earlier feed
    // are meant to remain.
    build(true, m_feed ? m_feed->rows() : QList<RoomSummary>());
    Q_EMIT stateChanged();
}

QString RoomRailViewModel::errorTip() const
{
    return failed() ? u"加载设备失败: "_s + errorMessage() : QString();
}

QString RoomRailViewModel::errorMessage() const
{
    return failed() ? errorText(m_feed->error()) : QString();
}

void RoomRailViewModel::setDark(bool dark)
{
    // An unchanged theme stops here; otherwise the rows are rebuilt, because their colours are
    // computed into them.
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    rebuildAll();
}

QColor RoomRailViewModel::background() const
{
    // The top byte is alpha, so 0xFF141414 is opaque with 0x14 in red, green and blue.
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
    // Emitted without a scope too, and also when the room is already the selected one.
    Q_EMIT roomSelected(roomId);
}

void RoomRailViewModel::openMenu(const QString &roomId, QPointF position)
{
    // Returns at once while the task goes on, which is why the task takes the id and position by
    // value.
    detached(openMenuTask(roomId, position), log, u"Room menu"_s);
}

QCoro::Task<void> RoomRailViewModel::openMenuTask(QString roomId, QPointF position)
{
    // Points into the model, whose rows can change during an await, so it is read only before the
    // first one.
    const RailRow *row = m_model.find(roomId);
    if (!row || !row->hasMenu || !m_env || !m_env->presenter)
        co_return;
    // m_locale is used unchecked: both places that set m_env also see to a locale. The reference
    // is held across the awaits below.
    const Translations &texts = m_locale->translations();
    MenuEntry deleting{deleteKey, texts.text(TextKey::chatDeleteGroupChat), Icons::glyph(icons::trash)};
    deleting.destructive = true;
    deleting.iconSize = 18;
    deleting.labelSize = 13;
    deleting.labelWeight = 600;
    const QList<MenuEntry> entries{deleting};
    // The view model can be destroyed while the menu is open. After the await only self and the
    // local copies are used, and self is tested first.
    QPointer self(this);
    const RoomFlowEnvironment env = *m_env;
    auto choosing = env.presenter->menu(entries, position);
    const std::optional<QString> choice = co_await std::move(choosing);
    // A menu closed without a choice gives an empty optional, which differs from the key and ends
    // the task.
    if (!self || choice != deleteKey)
        co_return;
    // Here the caller counts as shown for as long as this view model exists; the flow asks after
    // its confirmation.
    auto leaving = leaveRoomFlow(env, texts, roomId, [self] { return !self.isNull(); });
    co_await std::move(leaving);
}

} // namespace varnesk
