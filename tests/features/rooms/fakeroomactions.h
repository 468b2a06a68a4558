#pragma once

#include "features/rooms/iroomactions.h"
#include "features/rooms/roomflows.h"
#include "framework/async/completer.h"
#include "framework/errors.h"
#include "widgets/toastcenter.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace varnesk::test {

using namespace Qt::StringLiterals;

// Rooms whose actions are recorded as "leave ID", "remove ROOM/PEER" and "refresh ID". Each
// action first awaits the gate, when one is set, then fails with the state error, when one is set.
class FakeRoomActions : public IRoomActions
{
public:
    QCoro::Task<void> leaveRoom(QString roomId) override { return act(u"leave "_s + roomId); }
    QCoro::Task<void> removeMember(QString roomId, QString peerId) override
    {
        return act(u"remove "_s + roomId + u'/' + peerId);
    }
    QCoro::Task<void> refreshRoom(QString roomId) override { return act(u"refresh "_s + roomId); }
    std::optional<QString> selectedRoom() override { return selected; }
    std::optional<QStringList> roomIds() override { return ids; }
    void selectRoom(std::optional<QString> roomId) override
    {
        selections.append(roomId);
        selected = roomId;
    }

    QStringList calls;
    std::optional<QString> selected;
    std::optional<QStringList> ids;
    QList<std::optional<QString>> selections;
    std::optional<QString> failure;
    Completer<void> *gate = nullptr;
    // Run as an action starts and once it has passed the gate, for a look at the caller.
    std::function<void()> started;
    std::function<void()> ended;

private:
    QCoro::Task<void> act(QString call)
    {
        calls.append(call);
        if (started)
            started();
        if (gate)
            co_await gate->future();
        if (ended)
            ended();
        if (failure)
            throw StateError(*failure);
    }
};

// The toasts a message area showed, in order.
struct ShownToasts
{
    ShownToasts()
    {
        QObject::connect(&center, &ToastCenter::messageChanged, &center, [this] {
            if (center.shown())
                shown.append(center.message());
        });
    }
    ToastCenter center;
    QStringList shown;
};

} // namespace varnesk::test
