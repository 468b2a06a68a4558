/*
 * Connects the provider scope to a shell: start registers listeners that turn provider changes
 * into theme signals, room selection and dialog models. The decisions come from the functions in
 * shellrules; this code feeds them previous and next values and acts on the result. Each dialog
 * model gets a small adapter that carries its answer back to the scope. Closed models wait in a
 * list and are deleted when the next dialog of their kind opens.
 */
#include "features/shell/shelllisteners.h"

#include "features/common/shellinputs.h"
#include "features/shell/shellrules.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/receiveproviders.h"
#include "providers/roomproviders.h"
#include "providers/settingsproviders.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Listens without reacting: the provider's service is built and stays alive with the shell.
template<typename P>
void keepAlive(ProviderContainer &scope, const P &provider, QObject *context)
{
    using Value = typename P::Value;
    scope.listen<Value>(provider, context, [](const std::optional<Value> &, const Value &) {});
}

// The owner's answers go to the approval notifier of the shell's scope.
class ScopeJoinRequestAnswers : public IJoinRequestAnswers
{
public:
    explicit ScopeJoinRequestAnswers(ProviderContainer &scope)
        : m_scope(scope)
    {
    }
    // The notifier is looked up for each answer, so a dialog that stays open for long holds no
    // pointer to it.
    void approve(const QString &requestId) override { m_scope.notifier(roomJoinApprovalProvider)->approve(requestId); }
    void decline(const QString &requestId) override { m_scope.notifier(roomJoinApprovalProvider)->decline(requestId); }

private:
    ProviderContainer &m_scope;
};

// Lets a receive dialog look past its snapshot: currentSession reads the request as it is at that
// moment, which is how a replaced or ended offer is noticed.
class ScopeReceiveAnswers : public IReceiveAnswers
{
public:
    explicit ScopeReceiveAnswers(ProviderContainer &scope)
        : m_scope(scope)
    {
    }
    std::optional<ReceiveSessionState> currentSession() override { return m_scope.read(incomingRequestProvider); }
    void respond(ReceiveController::Answer answer) override
    {
        const auto controller = m_scope.read(receiveControllerProvider);
        // Any map that is present accepts, even an empty one; an absent one declines.
        if (answer)
            controller->acceptFileRequest(*answer);
        else
            controller->declineFileRequest();
    }

private:
    ProviderContainer &m_scope;
};

} // namespace

// The logger is kept by reference and must outlive this object. Nothing is listened to before
// start.
ShellListeners::ShellListeners(const Logger &log, QObject *parent)
    : QObject(parent)
    , m_log(log)
{
}

ShellListeners::~ShellListeners() = default;

void ShellListeners::start(ProviderContainer &scope)
{
    // Set before any listener is registered, since their callbacks reach the scope through it.
    m_scope = &scope;
    // The room list reaches discovery only after its first list, so a store that fails would
    // otherwise leave discovery and the server stopped: both are kept.
    keepAlive(scope, shellRoomsInput, this);
    keepAlive(scope, discoveryServiceProvider, this);

    scope.listen<SettingsState>(
        settingsProvider, this,
        [this](const std::optional<SettingsState> &, const SettingsState &settings) {
            const QString mode = enumName(settings.theme);
            // The listener runs for changes to other settings as well, so the signal is held back
            // unless the mode itself differs.
            if (mode != m_themeMode) {
                m_themeMode = mode;
                Q_EMIT themeModeChanged();
            }
        },
        true);
    scope.listen<ShellRoomList>(
        shellRoomsInput, this, [this](const std::optional<ShellRoomList> &previous, const ShellRoomList &rooms) {
            // The selection is read, not watched.
            const auto selected = m_scope->read(shellSelectedRoomInput);
            // A vanished selection is handled before auto-selection. With A selected and the list
            // going from A, B to B, pick becomes B. If the list becomes empty, pick is present but
            // holds no room, which clears the selection. When pick is absent, the first room is
            // taken if none is selected.
            auto pick = selectionAfterRoomGone(previous, selected, rooms);
            if (!pick)
                if (const auto first = roomToAutoSelect(selected, rooms))
                    pick = first;
            if (pick) {
                auto selecting = m_scope->notifier(selectedRoomProvider)->select(*pick);
                // The listener cannot await the selection, so the task is handed on with the
                // logger and a label.
                detached(std::move(selecting), m_log, u"Select room"_s);
            }
        });
    scope.listen<std::optional<ReceiveSessionState>>(
        incomingRequestProvider, this,
        [this](const std::optional<std::optional<ReceiveSessionState>> &previous,
               const std::optional<ReceiveSessionState> &next) {
            // The outer optional tells whether there was an earlier value, the inner one whether
            // it held a request. Both empty cases fold into no previous request, so an offer seen
            // in the first notification counts as new.
            if (shouldOpenReceiveDialog(previous.value_or(std::nullopt), next))
                openReceiveRequest(*next);
        });
    scope.listen<std::optional<RoomJoinRequestState>>(
        roomJoinApprovalProvider, this,
        [this](const std::optional<std::optional<RoomJoinRequestState>> &previous,
               const std::optional<RoomJoinRequestState> &next) {
            joinRequestChanged(previous.value_or(std::nullopt), next);
        },
        true);
}

// Tells the open dialogs which request is pending now, then opens a dialog if that request is new.
void ShellListeners::joinRequestChanged(const std::optional<RoomJoinRequestState> &previous,
                                        const std::optional<RoomJoinRequestState> &next)
{
    const auto idOf = [](const std::optional<RoomJoinRequestState> &r) {
        return r ? std::optional<QString>(r->requestId) : std::nullopt;
    };
    // The list is rebuilt on each change, which drops the models that have been deleted since.
    QList<QPointer<RoomJoinRequestViewModel>> open;
    for (const auto &request : std::as_const(m_joinRequests)) {
        if (!request)
            continue;
        request->pendingChanged(idOf(next));
        open.append(request);
    }
    m_joinRequests = open;
    if (!shouldOpenJoinDialog(idOf(previous), idOf(next)))
        return;
    // Dialogs that closed are gone from the screen by now.
    for (const auto &done : std::as_const(m_closedJoinRequests))
        delete done.data();
    m_closedJoinRequests.clear();
    auto *request = new RoomJoinRequestViewModel(*next, std::make_shared<ScopeJoinRequestAnswers>(*m_scope),
                                                 *m_scope->read(localeSettingsProvider), this);
    // The parent and the lists here manage the model, so the QML garbage collector must not delete
    // it.
    QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership);
    // The model is still inside its own signal at this point. Deleting it here would return into a
    // destroyed object, so it is queued.
    connect(request, &RoomJoinRequestViewModel::closeRequested, this,
            [this, request] { m_closedJoinRequests.append(request); });
    m_joinRequests.append(request);
    Q_EMIT joinRequestOpened(request);
}

// The model works on its own copy of the session. Unlike join dialogs, open receive dialogs are
// not told of later changes; they check the session when answered.
void ShellListeners::openReceiveRequest(const ReceiveSessionState &session)
{
    // Dialogs that were answered are gone from the screen by now.
    for (const auto &done : std::as_const(m_finishedRequests))
        delete done.data();
    m_finishedRequests.clear();

    auto *request = new ReceiveRequestViewModel(session, std::make_shared<ScopeReceiveAnswers>(*m_scope),
                                                *m_scope->read(localeSettingsProvider), this);
    QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership);
    connect(request, &ReceiveRequestViewModel::finished, this,
            [this, request] { m_finishedRequests.append(request); });
    // Emitted last, so the model is fully connected even if a slot answers it at once.
    Q_EMIT receiveRequestOpened(request);
}

} // namespace varnesk
