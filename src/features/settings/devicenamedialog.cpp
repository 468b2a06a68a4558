/*
 * Renames this device in a fixed order: ask for the name, store it, tell the rooms, then show a
 * toast. The rooms are told only after the store succeeded, because their services are read from
 * the scope afterwards. Each wait may outlast the caller, so whether it is still shown is checked
 * before the scope or the toasts are used again. Failures of telling the rooms travel as text,
 * where an empty string means success.
 */
#include "features/settings/devicenamedialog.h"

#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/grouproomproviders.h"
#include "providers/settingsproviders.h"
#include "widgets/idialogpresenter.h"
#include "widgets/toastcenter.h"

#include "gen/texts.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("DeviceNameDialog");

// Awaits a task that was started already, turning its failure into text.
QCoro::Task<QString> failureOf(QCoro::Task<void> task)
{
    // Catching here lets two tasks run at once without the failure of one leaving the other
    // unawaited.
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        co_return errorText(error);
    }
    co_return QString();
}

QCoro::Task<QString> tellRooms(ProviderContainer *scope, QString name)
{
    std::shared_ptr<GroupMemberService> members;
    std::shared_ptr<GroupRoomService> rooms;
    try {
        // Read after the store: these are the services built for the new name.
        members = scope->read(groupMemberServiceProvider);
        rooms = scope->read(groupRoomServiceProvider);
    } catch (const std::exception &error) {
        co_return errorText(error);
    }
    // Both start here and run side by side; the first failure's text is kept.
    auto memberUpdate = failureOf(members->updateLocalAlias(name));
    auto ownerUpdate = failureOf(rooms->updateOwnerProfile(name));
    // Both tasks are awaited even when the first has failed, so the services held by this frame
    // outlive their work. If both fail, the member failure is the one returned.
    const QString memberFailure = co_await std::move(memberUpdate);
    const QString ownerFailure = co_await std::move(ownerUpdate);
    co_return memberFailure.isEmpty() ? ownerFailure : memberFailure;
}

} // namespace

QCoro::Task<void> showEditDeviceNameDialog(DeviceNameDialogContext context)
{
    // A missing scope, presenter or locale ends the call silently, before anything is asked.
    if (!context.scope || !context.presenter || !context.locale)
        co_return;
    // The reference stays valid across the waits because the context parameter lives in the
    // coroutine frame. A caller that gave no callback counts as shown.
    const auto shown = [&context] { return !context.callerShown || context.callerShown(); };
    const QString current = context.scope->read(settingsProvider).alias;
    const Translations &t = context.locale->translations();
    TextInputRequest request;
    request.title = t.text(TextKey::settingsTabNetworkAliasDialogTitle);
    request.hint = t.text(TextKey::settingsTabNetworkAliasDialogHint);
    request.text = current;
    request.cancelLabel = t.text(TextKey::generalCancel);
    request.confirmLabel = t.text(TextKey::settingsTabNetworkAliasDialogApply);
    auto asking = context.presenter->textInput(std::move(request));
    // A cancelled dialog becomes an empty name here and so takes the same exit as a blank one.
    const QString name = (co_await std::move(asking)).value_or(QString()).trimmed();
    if (name.isEmpty() || name == current || !shown())
        co_return;

    try {
        const auto notifier = context.scope->notifier(settingsNotifierProvider);
        auto storing = notifier->setAlias(name);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        // A name that was not stored is said so; the rooms keep the old one.
        log.warning(u"Storing the device name failed"_s, error);
        // The failure is logged in any case, but the toast appears only while the caller is shown.
        if (shown())
            ToastCenter::showWith(context.toasts,
                                  texts::settingsTabNetworkAliasDialogUpdateFailed(context.locale->translations(),
                                                                                  errorText(error)));
        co_return;
    }
    if (!shown())
        co_return;

    auto telling = tellRooms(context.scope, name);
    const QString failure = co_await std::move(telling);
    if (!shown())
        co_return;
    // The translations are fetched again because the language may have changed during the waits.
    const Translations &now = context.locale->translations();
    ToastCenter::showWith(context.toasts, failure.isEmpty()
                                              ? now.text(TextKey::settingsTabNetworkAliasDialogUpdated)
                                              : texts::settingsTabNetworkAliasDialogUpdateFailed(now, failure));
}

} // namespace varnesk
