/*
 * Scripts the member service in memory, so a join dialog can run without a network. The dialog
 * calls a FakeRoomJoining, which hands its work to the free coroutines for resolving, listing and
 * joining; these log each call in one shared FakeMember and answer from its fields. A test sets
 * those fields through JoinHarness before it starts a flow, then reads the logs, toasts and
 * selections.
 */
#pragma once

#include "features/rooms/fakeroomactions.h"
#include "features/rooms/iroomjoining.h"
#include "features/rooms/joinroomviewmodel.h"
#include "framework/async/completer.h"
#include "framework/errors.h"
#include "i18n/localesettings.h"

#include <qcoro/qcorotimer.h>

#include <memory>

namespace varnesk::test {

using namespace Qt::StringLiterals;

// The member service as the join dialog sees it, scripted per test.
struct FakeMember
{
    Device owner;
    QList<RoomDto> rooms;
    // Null means success. When set, the endpoint is still logged before the error is thrown.
    std::exception_ptr resolveError;
    std::exception_ptr joinError;
    // Set: the join waits for it.
    std::optional<Completer<QString>> decision;
    QStringList resolved;
    QList<std::optional<QString>> joins;
    int listings = 0;
    // Counts only the joins released through decision; a join on the timed path leaves it at 0.
    int answered = 0;
};

// The coroutine holds its own shared_ptr, so the FakeMember stays alive while the call is
// suspended.
inline QCoro::Task<Device> fakeResolve(std::shared_ptr<FakeMember> fake, QString endpoint)
{
    fake->resolved.append(endpoint);
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (fake->resolveError)
        std::rethrow_exception(fake->resolveError);
    co_return fake->owner;
}

inline QCoro::Task<QList<RoomDto>> fakeList(std::shared_ptr<FakeMember> fake, Device owner)
{
    ++fake->listings;
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // An empty list stands for an owner without rooms, so a test that needs a listing must fill it
    // first. With the alias "Owner" the text reads "Owner Owner does not support group chat".
    if (fake->rooms.isEmpty())
        throw StateError(u"Owner "_s + owner.alias + u" does not support group chat"_s);
    co_return fake->rooms;
}

inline QCoro::Task<QString> fakeJoin(std::shared_ptr<FakeMember> fake, std::optional<QString> roomId)
{
    fake->joins.append(roomId);
    // A set decision comes first: joinError is then ignored, and the returned ID is the one the
    // test completes with, not roomId.
    if (fake->decision) {
        const auto decided = fake->decision->future();
        const QString id = co_await decided;
        ++fake->answered;
        co_return id;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (fake->joinError)
        std::rethrow_exception(fake->joinError);
    // A join without an ID returns "default-room"; a join of "r9" returns "r9".
    co_return roomId.value_or(u"default-room"_s);
}

inline RoomDto room(const QString &id, const QString &name)
{
    RoomDto r;
    r.roomId = id;
    r.name = name;
    return r;
}

class ScriptedScanner : public RoomQrScanner
{
public:
    explicit ScriptedScanner(RoomQrScanResult result) : m_result(std::move(result)) {}
    QCoro::Task<RoomQrScanResult> open(RoomQrScanOptions options) override
    {
        opened.append(options);
        co_return m_result;
    }
    QList<RoomQrScanOptions> opened;

private:
    RoomQrScanResult m_result;
};

// The joining over the fake member service, with no nearby devices; selections recorded.
class FakeRoomJoining : public IRoomJoining
{
public:
    explicit FakeRoomJoining(std::shared_ptr<FakeMember> fake) : m_fake(std::move(fake)) {}
    QCoro::Task<Device> resolveOwner(QString endpoint, QList<Device>) override
    {
        return fakeResolve(m_fake, std::move(endpoint));
    }
    QCoro::Task<QList<RoomDto>> listRooms(Device owner) override { return fakeList(m_fake, std::move(owner)); }
    QCoro::Task<QString> join(Device, std::optional<QString> roomId) override
    {
        return fakeJoin(m_fake, std::move(roomId));
    }
    QList<Device> nearbyDevices() override { return {}; }
    void selectRoom(QString roomId) override { selected.append(roomId); }
    QStringList selected;

private:
    std::shared_ptr<FakeMember> m_fake;
};

// A join dialog over the fake, recording its toasts and selections.
struct JoinHarness
{
    std::shared_ptr<FakeMember> fake = std::make_shared<FakeMember>();
    std::shared_ptr<FakeRoomJoining> joining = std::make_shared<FakeRoomJoining>(fake);
    ShownToasts toastArea;
    const QStringList &toasts = toastArea.shown;
    // Reads through joining while the harness is being built, so joining must stay declared above
    // it.
    const QStringList &selected = joining->selected;
    LocaleSettings locale;
    // Declared last and so destroyed first, while the toast center it was given by raw pointer
    // still exists.
    std::unique_ptr<JoinRoomViewModel> model;

    explicit JoinHarness(std::shared_ptr<RoomQrScanner> scanner = {})
    {
        fake->owner.fingerprint = u"AB12CD"_s;
        fake->owner.alias = u"Owner"_s;
        fake->owner.ip = u"192.168.1.8"_s;
        JoinRoomEnvironment env;
        env.rooms = joining;
        env.toasts = &toastArea.center;
        env.scanner = std::move(scanner);
        model = std::make_unique<JoinRoomViewModel>(std::move(env), locale);
    }
};

} // namespace varnesk::test
