// moc cannot parse the standard concepts header that the coroutine headers pull in.
#ifndef Q_MOC_RUN
#include "framework/async/completer.h"
#include "framework/async/detached.h"
#include "framework/async/keyedlock.h"
#include "framework/async/serialqueue.h"
#include "framework/async/signalwait.h"
#include "framework/async/timeout.h"
#include "framework/errors.h"
#include "support/awaitresult.h"
#endif

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace varnesk;
using varnesk::test::awaitResult;

namespace {

const Logger testLog("AsyncTest");

// The future comes in by value, so the coroutine frame holds its own copy and the caller may drop
// theirs while this waits.
QCoro::Task<int> valueWhenReady(SharedFuture<int> future)
{
    co_return co_await future;
}

// An owner whose coroutine waits on something it shares, guarding itself across the wait.
class Owner : public QObject
{
public:
    QStringList *journal = nullptr;
    KeyedLock lock;

    // Both waits can outlast the owner, so whatever is needed afterwards is copied into the frame
    // first, and `self` is checked after each wait before any member is touched.
    QCoro::Task<void> work(SharedFuture<void> release, QString name)
    {
        QPointer self(this);
        // Copied to a local because the branch for a vanished owner still has to write to the
        // journal, and by then `this->journal` can't be read.
        auto *journal = this->journal;
        // The guard lives in the coroutine frame, not in the owner. When the owner goes while this
        // coroutine holds the lock, the next waiter still gets its turn once the frame's locals
        // are destroyed.
        auto guard = co_await lock.lock(u"room"_s);
        if (!self) {
            *journal << name + u" saw its owner gone"_s;
            co_return;
        }
        co_await release;
        if (!self) {
            *journal << name + u" saw its owner gone"_s;
            co_return;
        }
        *self->journal << name + u" done"_s;
    }
};

// Takes the lock by value: copies of a KeyedLock share their state, so the tests can ask the
// original whether a key is held here. The journal is a plain pointer and must outlive the task.
QCoro::Task<void> holdLock(KeyedLock lock, QString key, QString name, SharedFuture<void> release, QStringList *journal)
{
    auto guard = co_await lock.lock(key);
    *journal << name + u" in"_s;
    co_await release;
    *journal << name + u" out"_s;
}

// The throw unwinds the frame, which destroys the guard before the error reaches whoever awaits
// the task.
QCoro::Task<void> failWhileHolding(KeyedLock lock)
{
    auto guard = co_await lock.lock(u"k"_s);
    throw StateError(u"boom"_s);
}

QCoro::Task<int> finishAfter(SharedFuture<void> gate, int value)
{
    co_await gate;
    co_return value;
}

QCoro::Task<int> failAfter(SharedFuture<void> gate)
{
    co_await gate;
    throw FormatException(u"bad"_s);
}

// Emits what a test tells it to.
class Emitter : public QObject
{
    Q_OBJECT

public:
    // Read by the taker in signalAwaited(), which needs the object to be alive at that moment.
    int value = 0;

Q_SIGNALS:
    void done(int code, const QString &why);
    void finished();
};

// What becomes of the emitter relative to the wait. `isGoneAlready` is acted on before
// awaitSignal() is called, the other ends during or after it.
enum class EmitterEnd { emits, emitsAndDeletesItselfLater, emitsAndDies, diesFirst, staysSilent, isGoneAlready };

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(EmitterEnd)

class TestAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completerWakesEveryWaiterInOrder()
    {
        Completer<int> done;
        QList<int> order;
        // The lambda captures nothing and gets all it needs as parameters. The closure is a
        // temporary that dies with this statement, while parameters are copied into the coroutine
        // frame and survive the suspension.
        auto a = [](SharedFuture<int> f, QList<int> *order) -> QCoro::Task<void> {
            order->append(co_await f);
            order->append(1);
        }(done.future(), &order);
        auto b = [](SharedFuture<int> f, QList<int> *order) -> QCoro::Task<void> {
            order->append(co_await f);
            order->append(2);
        }(done.future(), &order);
        QVERIFY(done.complete(7));
        // The first completion wins: later values and errors are refused with false and leave the
        // 7 in place.
        QVERIFY(!done.complete(8));
        QVERIFY(!done.completeError(std::make_exception_ptr(StateError(u"late"_s))));
        QVERIFY(order.isEmpty()); // never resumed inside complete()
        awaitResult(a);
        awaitResult(b);
        // Each waiter appends the value and then its own mark, so 7, 1, 7, 2 shows that the first
        // waiter ran to its end before the second was resumed.
        QCOMPARE(order, (QList<int>{7, 1, 7, 2}));
        QCOMPARE(awaitResult(valueWhenReady(done.future())), 7); // after completion: at once
    }

    void completerErrorsAndAbandonment_data()
    {
        QTest::addColumn<bool>("abandon");
        QTest::newRow("error") << false;
        QTest::newRow("abandoned") << true;
    }
    void completerErrorsAndAbandonment()
    {
        QFETCH(bool, abandon);
        // Held in an optional so that the "abandoned" row can destroy the completer while
        // `waiting` is still suspended on its future.
        std::optional<Completer<int>> done(std::in_place);
        auto waiting = valueWhenReady(done->future());
        if (abandon)
            done.reset();
        else
            done->completeError(std::make_exception_ptr(FormatException(u"bad"_s)));
        try {
            awaitResult(waiting);
            QFAIL("no error");
        } catch (const StateError &e) {
            // Dropping the completer reaches the waiter as a StateError, while an error passed to
            // completeError() keeps its own type. Each handler therefore also checks that the row
            // is the one that should end there.
            QVERIFY(abandon);
            QCOMPARE(e.message(), u"The operation was abandoned"_s);
        } catch (const FormatException &e) {
            QVERIFY(!abandon);
        }
    }

    void lockHandsOnInArrivalOrder()
    {
        KeyedLock lock;
        QStringList journal;
        Completer<void> r1, r2, r3, other;
        // Tasks start running at the call and go on to their first real wait: 1 takes "a" and
        // stops at its gate, 2 and 3 queue for "a", and the fourth takes "b".
        auto t1 = holdLock(lock, u"a"_s, u"1"_s, r1.future(), &journal);
        auto t2 = holdLock(lock, u"a"_s, u"2"_s, r2.future(), &journal);
        auto t3 = holdLock(lock, u"a"_s, u"3"_s, r3.future(), &journal);
        auto tb = holdLock(lock, u"b"_s, u"b"_s, other.future(), &journal);
        QCOMPARE(journal, QStringList({u"1 in"_s, u"b in"_s})); // another key never waits
        // Released with 3 and 2 both ready: the lock still goes to 2 first.
        r3.complete();
        r2.complete();
        r1.complete();
        // Waiting for the last in line is enough, since 3 can only enter after 1 and 2 have left.
        awaitResult(t3);
        QCOMPARE(journal, QStringList({u"1 in"_s, u"b in"_s, u"1 out"_s, u"2 in"_s, u"2 out"_s, u"3 in"_s, u"3 out"_s}));
        // A coroutine's locals are destroyed before its awaiter resumes, so the guard is gone by
        // the time awaitResult() returns.
        QVERIFY(!lock.isLocked(u"a"_s));
        QVERIFY(lock.isLocked(u"b"_s));
        other.complete();
        awaitResult(tb);
        QVERIFY(!lock.isLocked(u"b"_s));
    }

    void lockReleasedOnExceptionAndGuardEnd()
    {
        KeyedLock lock;
        QVERIFY_THROWS_EXCEPTION(StateError, awaitResult(failWhileHolding(lock)));
        QVERIFY(!lock.isLocked(u"k"_s));
        {
            auto guard = QCoro::waitFor(lock.lock(u"k"_s));
            QVERIFY(lock.isLocked(u"k"_s));
            // Moving hands over the ownership without releasing the key. At the end of the block
            // `moved` unlocks it, and the emptied `guard` has nothing left to release.
            auto moved = std::move(guard);
            QVERIFY(!guard.ownsLock());
            QVERIFY(lock.isLocked(u"k"_s));
        }
        QVERIFY(!lock.isLocked(u"k"_s));
    }

    void ownerDestroyedWhileWaitingIsNotTouched()
    {
        QStringList journal;
        auto owner = std::make_unique<Owner>();
        owner->journal = &journal;
        Completer<void> release;
        auto first = owner->work(release.future(), u"first"_s);
        auto second = owner->work(release.future(), u"second"_s);
        // The two tasks are caught at different waits. After the release, `first` finds its owner
        // gone behind the gate and frees the lock, and only then does `second` get the lock and
        // notice the same.
        owner.reset(); // the first holds the lock, the second waits for it
        release.complete();
        awaitResult(first);
        awaitResult(second);
        QCOMPARE(journal, QStringList({u"first saw its owner gone"_s, u"second saw its owner gone"_s}));
    }

    void serialQueueRunsJobsOneAfterAnother()
    {
        SerialQueue queue;
        QStringList journal;
        Completer<void> gate;
        auto job = [&journal](QString name, SharedFuture<void> wait, bool fail) {
            // The coroutine reads its captures through the closure object, so the queue has to
            // keep the job itself alive until the job's task has ended, not just until it has been
            // called.
            return [&journal, name, wait, fail]() -> QCoro::Task<QString> {
                journal << name + u" start"_s;
                co_await wait;
                journal << name + u" end"_s;
                if (fail)
                    throw StateError(name);
                co_return name;
            };
        };
        // Completed in advance, so b and c have nothing of their own to wait for: only the queue
        // can hold them back behind a.
        Completer<void> open;
        open.complete();
        auto a = queue.run(job(u"a"_s, gate.future(), false));
        auto b = queue.run(job(u"b"_s, open.future(), true));
        auto c = queue.run(job(u"c"_s, open.future(), false));
        QVERIFY(queue.isBusy());
        QCOMPARE(journal, QStringList{u"a start"_s});
        gate.complete();
        // c is awaited first although b fails before it: an error goes to the caller of that one
        // job and doesn't stop the queue.
        QCOMPARE(awaitResult(c), u"c"_s);
        QCOMPARE(awaitResult(a), u"a"_s);
        QVERIFY_THROWS_EXCEPTION(StateError, awaitResult(b));
        QCOMPARE(journal, QStringList({u"a start"_s, u"a end"_s, u"b start"_s, u"b end"_s, u"c start"_s, u"c end"_s}));
        QVERIFY(!queue.isBusy());
    }

    void timeLimit_data()
    {
        QTest::addColumn<bool>("finishInTime");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in time") << true << false << u"5"_s;
        QTest::newRow("error in time") << true << true << u"bad"_s;
        QTest::newRow("too late") << false << false << u"Timed out after 20 ms"_s;
        QTest::newRow("too late, then fails") << false << true << u"Timed out after 20 ms"_s;
    }
    // A completed gate lets the task end before the 20 ms are over, giving "5" or the task's own
    // "bad". With the gate still shut the limit ends the wait, and what the task would have done
    // makes no difference.
    void timeLimit()
    {
        QFETCH(bool, finishInTime);
        QFETCH(bool, fails);
        QFETCH(QString, expected);
        Completer<void> gate;
        if (finishInTime)
            gate.complete();
        // Only the chosen branch of the conditional is evaluated, so just one coroutine is created
        // for each row.
        auto limited = withTimeout(fails ? failAfter(gate.future()) : finishAfter(gate.future(), 5), 20ms);
        QString outcome;
        try {
            outcome = QString::number(awaitResult(limited));
        } catch (const VarneskException &e) {
            outcome = e.message();
            // Both kinds of error arrive as a VarneskException. The cast tells them apart: a
            // TimeoutException is expected exactly when the gate was left shut.
            QCOMPARE(dynamic_cast<const TimeoutException *>(&e) != nullptr, !finishInTime);
        }
        QCOMPARE(outcome, expected);
        // The late result arrives after nobody waits for it any more, and is dropped.
        gate.complete();
        Completer<void> after;
        after.complete();
        QCoro::waitFor(after.future().whenReady());
    }

    void timeLimitTakesMoveOnlyValues()
    {
        // A unique_ptr can't be copied, so this compiles only if the value is moved all the way
        // from the task through withTimeout() to the caller.
        auto make = []() -> QCoro::Task<std::unique_ptr<int>> { co_return std::make_unique<int>(3); };
        QCOMPARE(*awaitResult(withTimeout(make(), 1000ms)), 3);
    }

    // The result is taken inside the emission, so an object that goes right after it still
    // gives it; an object that dies or stays silent ends the wait with none.
    void signalAwaited_data()
    {
        QTest::addColumn<EmitterEnd>("end");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("emits") << EmitterEnd::emits << std::optional(7);
        QTest::newRow("deletes itself later on it") << EmitterEnd::emitsAndDeletesItselfLater << std::optional(7);
        QTest::newRow("dies in the emission") << EmitterEnd::emitsAndDies << std::optional(7);
        QTest::newRow("dies first") << EmitterEnd::diesFirst << std::optional<int>();
        QTest::newRow("stays silent past the limit") << EmitterEnd::staysSilent << std::optional<int>();
        QTest::newRow("gone already") << EmitterEnd::isGoneAlready << std::optional<int>();
    }
    void signalAwaited()
    {
        QFETCH(EmitterEnd, end);
        QFETCH(std::optional<int>, expected);
        // A QPointer turns null when the object is deleted, so data() below gives either the live
        // emitter or null, whichever code deleted it.
        QPointer emitter = new Emitter;
        emitter->value = 7;
        // Connected before awaitSignal() so that this slot runs first. deleteLater() only posts an
        // event, so the emitter is still there when the taker reads `value` later in the same
        // emission.
        if (end == EmitterEnd::emitsAndDeletesItselfLater)
            connect(emitter, &Emitter::finished, emitter, &QObject::deleteLater);
        if (end == EmitterEnd::isGoneAlready)
            delete emitter.data();
        // Without a limit the silent case would wait for ever: only it gets one.
        const auto limit = end == EmitterEnd::staysSilent ? std::optional(20ms) : std::nullopt;
        auto waiting = awaitSignal(emitter.data(), &Emitter::finished, limit, [emitter] { return emitter->value; });
        switch (end) {
        case EmitterEnd::emits:
        case EmitterEnd::emitsAndDeletesItselfLater:
            Q_EMIT emitter->finished();
            break;
        case EmitterEnd::emitsAndDies:
            Q_EMIT emitter->finished();
            // Deleted as soon as the emission returns and before the result is awaited. The 7 must
            // have been read by then, because the taker can't reach the emitter afterwards.
            delete emitter.data();
            break;
        case EmitterEnd::diesFirst:
            delete emitter.data();
            break;
        case EmitterEnd::staysSilent:
        case EmitterEnd::isGoneAlready:
            break;
        }
        QCOMPARE(awaitResult(waiting), expected);
        // Frees the emitter in the rows where it is still alive. In the others the pointer is
        // null, and deleting null does nothing.
        delete emitter.data();
    }

    // Without a taker the emission's arguments are the result; a second emission changes nothing.
    void signalArgumentsAreTheResult()
    {
        Emitter emitter;
        auto waiting = awaitSignal(&emitter, &Emitter::done);
        Q_EMIT emitter.done(3, u"first"_s);
        Q_EMIT emitter.done(4, u"second"_s);
        QCOMPARE(awaitResult(waiting), std::optional(std::make_tuple(3, u"first"_s)));
        // A signal without arguments has nothing to hand over, so the optional being filled is
        // what tells an emission from a wait that ended without one.
        auto single = awaitSignal(&emitter, &Emitter::finished);
        Q_EMIT emitter.finished();
        QVERIFY(awaitResult(single).has_value());
    }

    void detachedLogsAnEscapedError()
    {
        Completer<void> gate;
        bool ran = false;
        detached(
            [](SharedFuture<void> gate, bool *ran) -> QCoro::Task<int> {
                co_await gate;
                *ran = true;
                throw StateError(u"lost"_s);
            }(gate.future(), &ran),
            testLog, u"Refresh failed"_s);
        // Has to be announced before the gate opens, because the warning is logged when the
        // coroutine resumes. QTest also fails the test if the announced message doesn't come.
        QTest::ignoreMessage(QtWarningMsg, "Refresh failed — Bad state: lost");
        gate.complete();
        // Completing the gate only makes the coroutine ready to go on, so the flag is polled while
        // the event loop runs.
        QTRY_VERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
