/*
 * Runs the join dialog's flow as coroutines, from a typed address or scanned invite to a joined
 * room. Both lead to join(), which resolves the owner, checks its fingerprint if one is expected,
 * and either opens the room picker or goes on to joinApprovedRoom(). Picking a room enters at that
 * last step. m_busy keeps a second join from starting, and a step that resumes after a wait first
 * checks that the object still exists and the dialog is still shown.
 */
#include "features/rooms/joinroomviewmodel.h"

#include "core/groupinvite.h"
#include "features/common/providerscope.h"
#include "features/common/localetexts.h"
#include "features/rooms/roomrules.h"
#include "features/rooms/scoperoomjoining.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "providers/settingsproviders.h"
#include "widgets/toastcenter.h"

#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("JoinRoomDialog");

} // namespace

JoinRoomEnvironment joinEnvironment(ProviderContainer &scope, const QObject *viewObject)
{
    // The scanner stays null here, so a dialog wired this way offers no scanning and
    // scanAndJoinTask() returns at once.
    JoinRoomEnvironment env;
    env.rooms = std::make_shared<ScopeRoomJoining>(scope);
    env.toasts = ToastCenter::of(viewObject);
    return env;
}

JoinRoomTexts JoinRoomTexts::from(const Translations &texts)
{
    JoinRoomTexts t;
    t.title = texts.text(TextKey::desktopShellJoinDeviceTitle);
    t.scanToJoin = texts.text(TextKey::desktopShellRoomJoinScanToJoin);
    t.orEnterManually = texts.text(TextKey::desktopShellRoomJoinOrEnterManually);
    t.deviceIp = texts.text(TextKey::desktopShellDeviceIp);
    t.pickRoom = texts.text(TextKey::desktopShellRoomJoinPickRoom);
    t.waitingForApproval = texts.text(TextKey::desktopShellRoomJoinWaitingForApproval);
    t.join = texts.text(TextKey::desktopShellJoin);
    t.cancel = texts.text(TextKey::desktopShellCancel);
    return t;
}

JoinRoomViewModel::JoinRoomViewModel(QObject *parent)
    : QObject(parent)
{
}

JoinRoomViewModel::JoinRoomViewModel(JoinRoomEnvironment environment, LocaleSettings &locale, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_haveEnvironment(true)
{
    useLocale(locale);
}

void JoinRoomViewModel::componentComplete()
{
    if (LocaleSettings *locale = m_locale ? nullptr : scopeLocale(this))
        useLocale(*locale);
}

void JoinRoomViewModel::useLocale(LocaleSettings &locale)
{
    followLocaleTexts(this, m_locale, locale, m_texts, &JoinRoomViewModel::textsChanged);
}

bool JoinRoomViewModel::ensureEnvironment()
{
    if (m_haveEnvironment)
        return true;
    ProviderContainer *scope = providerScope(this);
    if (!scope)
        return false;
    m_env = joinEnvironment(*scope, this);
    // componentComplete() may have found the locale already.
    if (!m_locale)
        useLocale(*scope->read(localeSettingsProvider));
    // Set last, so a throw above leaves the next action to try again.
    m_haveEnvironment = true;
    return true;
}

void JoinRoomViewModel::setEndpoint(const QString &endpoint)
{
    if (endpoint == m_endpoint)
        return;
    m_endpoint = endpoint;
    Q_EMIT endpointChanged();
}

QVariantList JoinRoomViewModel::rooms() const
{
    QVariantList list;
    if (m_rooms)
        for (const RoomDto &room : *m_rooms)
            list.append(QVariantMap{{u"roomId"_s, room.roomId}, {u"name"_s, room.name}});
    return list;
}

void JoinRoomViewModel::joinManually()
{
    detached(joinManuallyTask(), log, u"Join"_s);
}

void JoinRoomViewModel::pickRoom(const QString &roomId)
{
    detached(pickRoomTask(roomId), log, u"Join picked room"_s);
}

void JoinRoomViewModel::scanAndJoin()
{
    detached(scanAndJoinTask(), log, u"Scan and join"_s);
}

void JoinRoomViewModel::dismiss()
{
    // Nothing sets this back to false, so one object serves one showing of the dialog.
    m_dismissed = true;
}

void JoinRoomViewModel::setBusy(bool busy, bool awaiting)
{
    if (busy == m_busy && awaiting == m_awaitingApproval)
        return;
    m_busy = busy;
    m_awaitingApproval = awaiting;
    Q_EMIT stateChanged();
}

void JoinRoomViewModel::message(const QString &text)
{
    ToastCenter::showWith(m_env.toasts, text);
}

QCoro::Task<void> JoinRoomViewModel::joinManuallyTask()
{
    // The environment comes first because it may also supply m_locale, which the messages below
    // dereference.
    if (!ensureEnvironment() || m_busy)
        co_return;
    QString endpoint;
    try {
        endpoint = normalizeEndpointInput(m_endpoint);
    } catch (const VarneskException &) {
        // Not a URI: owner resolution reports it.
        endpoint = m_endpoint.trimmed();
    }
    // Blank input ends here on either path, with a hint instead of a lookup.
    if (endpoint.isEmpty()) {
        message(m_locale->translations().text(TextKey::desktopShellRoomJoinEnterOwnerIp));
        co_return;
    }
    auto task = join(endpoint, std::nullopt, std::nullopt);
    co_await std::move(task);
}

QCoro::Task<void> JoinRoomViewModel::scanAndJoinTask()
{
    if (!ensureEnvironment() || m_busy || !m_env.scanner)
        co_return;
    // The scanner's callbacks may run after this object is deleted, so they hold a guarded pointer
    // instead of this.
    QPointer self(this);
    const Translations &texts = m_locale->translations();
    auto scanning = showRoomQrScanner(
        m_env.scanner, texts, [self] { return self && self->shown(); },
        [self](QString text, int ms) {
            if (self)
                ToastCenter::showWith(self->m_env.toasts, text, std::chrono::milliseconds(ms));
        });
    const std::optional<QString> code = co_await std::move(scanning);
    // self is tested first, since shown() reads a member. A scan that ends without a code stops
    // quietly.
    if (!self || !shown() || !code)
        co_return;
    const auto invite = GroupInvite::parseJoinUri(*code);
    if (!invite) {
        message(texts.text(TextKey::desktopShellRoomJoinInvalidQrCode));
        co_return;
    }
    QString endpoint;
    try {
        endpoint = invite->endpoint();
    } catch (...) {
        message(joinFailureText(texts, std::current_exception()));
        co_return;
    }
    auto task = join(endpoint, invite->ownerPeerId, invite->roomId);
    co_await std::move(task);
}

QCoro::Task<void> JoinRoomViewModel::join(QString endpoint, std::optional<QString> expectedOwner,
                                          std::optional<QString> roomId)
{
    // Checked again because scanning leaves m_busy false: a manual join started meanwhile wins and
    // the scanned code is dropped.
    if (m_busy)
        co_return;
    // Set before the first wait, so another join arriving during it stops at the check above.
    setBusy(true, false);
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto resolving = m_env.rooms->resolveOwner(endpoint, m_env.rooms->nearbyDevices());
        const Device owner = co_await std::move(resolving);
        if (!self || !shown())
            co_return;
        // Fingerprints are hex digests: their case carries nothing.
        if (expectedOwner && owner.fingerprint.compare(*expectedOwner, Qt::CaseInsensitive) != 0)
            throw StateError(m_locale->translations().text(TextKey::desktopShellRoomJoinOwnerMismatch));
        // A given room id skips this step. Otherwise two or more rooms open the picker, while none
        // or one falls through with roomId still empty, and the join request then names no room.
        if (!roomId) {
            auto listing = m_env.rooms->listRooms(owner);
            const QList<RoomDto> rooms = co_await std::move(listing);
            if (!self || !shown())
                co_return;
            if (rooms.size() > 1) {
                // Both are stored before setBusy(): busy is true here, so its stateChanged is
                // certain to fire and makes QML re-read showPicker and rooms too. pickRoomTask()
                // later continues with m_owner.
                m_owner = owner;
                m_rooms = rooms;
                setBusy(false, false);
                co_return;
            }
        }
        // Join failures are caught and shown inside this call, so the catch below doesn't report
        // them a second time. After a success the dialog counts as dismissed, and the check that
        // follows returns.
        auto joining = joinApprovedRoom(owner, roomId);
        co_await std::move(joining);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !shown())
        co_return;
    if (failure)
        message(joinFailureText(m_locale->translations(), failure));
    setBusy(false, false);
}

QCoro::Task<void> JoinRoomViewModel::pickRoomTask(QString roomId)
{
    if (!ensureEnvironment() || !m_owner || m_busy)
        co_return;
    const Device owner = *m_owner;
    // The picker closes before the request goes out, and a failed join doesn't bring it back.
    m_rooms.reset();
    Q_EMIT stateChanged();
    auto joining = joinApprovedRoom(owner, roomId);
    co_await std::move(joining);
}

QCoro::Task<void> JoinRoomViewModel::joinApprovedRoom(Device owner, std::optional<QString> roomId)
{
    setBusy(true, true);
    QPointer self(this);
    // Taken now: the dialog is gone by the time the joined message shows.
    const QPointer<ToastCenter> toasts = m_env.toasts;
    try {
        auto joining = m_env.rooms->join(owner, roomId);
        const QString joined = co_await std::move(joining);
        if (!self || !shown())
            co_return;
        m_env.rooms->selectRoom(joined);
        // Fetched before closeRequested, whose handler may delete this object; the toast then
        // needs just the locals text and toasts.
        const QString text = m_locale->translations().text(TextKey::desktopShellRoomJoinJoined);
        // Set before the signal, so the check at the end sees a closed dialog and leaves the busy
        // state as it is.
        m_dismissed = true;
        Q_EMIT closeRequested();
        ToastCenter::showWith(toasts, text);
    } catch (...) {
        if (self && shown())
            message(joinFailureText(m_locale->translations(), std::current_exception()));
    }
    if (self && shown())
        setBusy(false, false);
}

} // namespace varnesk
