#pragma once

#include "features/rooms/iroomactions.h"
#include "features/rooms/roomrules.h"
#include "framework/async/timeout.h"
#include "widgets/idialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace varnesk {

class ProviderContainer;
class Translations;

// What the room flows work with; roomFlowEnvironment() wires it to a scope and a view's engine.
struct RoomFlowEnvironment
{
    std::shared_ptr<IDialogPresenter> presenter;
    std::shared_ptr<IRoomActions> rooms;
    // Taken before the first await: it still shows after the caller is gone.
    QPointer<ToastCenter> toasts;
    std::chrono::milliseconds refreshMinimum{500};
    // The refresh's minimum spin waits on this; tests hand in one they end themselves.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep = sleepPrecisely;
};

RoomFlowEnvironment roomFlowEnvironment(ProviderContainer &scope, const QObject *viewObject);

// Confirm, leave, move the selection off the room, report; a failure is reported too.
QCoro::Task<void> leaveRoomFlow(RoomFlowEnvironment env, const Translations &texts, QString roomId,
                                std::function<bool()> callerShown);

// Confirm the removal of one member, remove it, report (only while the list is shown).
QCoro::Task<void> removeMemberFlow(RoomFlowEnvironment env, const Translations &texts, QString roomId,
                                   QString peerId, QString alias, std::function<bool()> callerShown);

// The refresh and the minimum spin together; both ended when it completes.
QCoro::Task<void> refreshRoomFlow(RoomFlowEnvironment env, QString roomId);

// The invite dialog's content, or why it does not open.
struct InviteDialogContent
{
    QString inviteUri;
    QString endpointUri;
    QString factText;

    bool operator==(const InviteDialogContent &) const = default;
};

// Content, the unavailable toast's text, or nothing (the invitation could not be encoded).
using InvitePreparation = std::variant<InviteDialogContent, QString, std::monostate>;

InvitePreparation prepareInvite(const Translations &texts, const QString &roomId,
                                const std::optional<InviteRoom> &room, const std::optional<Device> &local,
                                const QList<Device> &nearby, const std::optional<Device> &ownerForRoom);

} // namespace varnesk
