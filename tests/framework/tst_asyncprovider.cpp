// moc cannot parse the standard concepts header that the coroutine headers pull in.
#ifndef Q_MOC_RUN
#include "framework/async/completer.h"
#include "framework/errors.h"
#include "framework/provider/asyncprovider.h"
#include "support/awaitresult.h"
#endif

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;

namespace {

// Each build waits on a gate the test opens, so the test decides when and in which order
// builds end.
struct Gates
{
    // One completer for each gated build, in the order the builds started: `open[0]` belongs to
    // the first build, `open[1]` to the one after a change of input. An index is valid only once
    // that build has run up to its gate.
    QList<Completer<int>> open;
    // What the recipes did, in order. Tests compare the whole list, so a build too many shows up
    // as well.
    QStringList events;
};
Gates gates;

const StateProvider<int> input(u"input"_s, 1);

// Gives n * n plus whatever the gate is completed with: input 3 and a gate value of 0 make 9. The
// input is watched before the wait, so a change of it can supersede a build that is still
// suspended.
const FutureProvider<int> slowSquare(u"slowSquare"_s, [](Ref ref) -> QCoro::Task<int> {
    const int n = ref.watch(input);
    gates.events << u"build %1"_s.arg(n);
    // Runs when the build is superseded as well as when the provider goes. `n` is captured by
    // value, so the entry names the build it belongs to and not the current input.
    ref.onDispose([n] { gates.events << u"dispose %1"_s.arg(n); });
    Completer<int> gate;
    // The list gets a copy that shares its state with the local completer, so completing `open[i]`
    // wakes this coroutine.
    gates.open.append(gate);
    const int extra = co_await gate.future();
    // A superseded or disposed build still resumes when its gate opens. mounted() is how it learns
    // that its result is no longer wanted.
    gates.events << (ref.mounted() ? u"finished %1 mounted"_s : u"finished %1 unmounted"_s).arg(n);
    co_return n * n + extra;
});

// Turns the state into text, for example "loading -" before the first value and "data 1" after it.
// The error is checked first because a failed reload can still carry the previous value.
const Provider<QString> squareText(u"squareText"_s, [](Ref ref) -> QString {
    const auto v = ref.watch(slowSquare);
    if (v.hasError())
        return u"error"_s;
    return (v.isLoading() ? u"loading "_s : u"data "_s) + (v.hasValue() ? QString::number(*v.value()) : u"-"_s);
});

// The sink of the latest build that got past its input check. Tests use it to send values after
// the recipe has returned.
std::optional<StreamSink<QString>> lastSink;
// The recipe ends at once, but the stream doesn't: the stored sink goes on delivering. A negative
// input throws before the sink is stored, so `lastSink` then still holds the previous one.
const StreamProvider<QString> feed(u"feed"_s, [](Ref ref, StreamSink<QString> sink) -> QCoro::Task<void> {
    if (ref.watch(input) < 0)
        throw FormatException(u"negative"_s);
    lastSink = sink;
    co_return;
});

class Counter : public AsyncNotifier<int>
{
public:
    QCoro::Task<int> build(Ref ref) override
    {
        const int start = ref.watch(input);
        co_return start;
    }
    // Reloads through a gate; after the wait it checks that it is still mounted.
    QCoro::Task<void> reload(SharedFuture<int> next)
    {
        // Keeps the notifier alive across the wait. Without it, the container could drop the last
        // reference, and mounted() below would be called on a destroyed object.
        auto self = shared_from_this();
        setState(AsyncValue<int>::loading());
        const int value = co_await next;
        if (!mounted()) {
            gates.events << u"reload found the notifier disposed"_s;
            co_return;
        }
        setState(AsyncValue<int>::data(value));
    }
};
const AsyncNotifierProvider<Counter> counter(u"counter"_s);

// Each room id gets its own provider, which emits the length of the id: 3 for "abc", 2 for "de".
const auto roomFeed = StreamProvider<int>::family<QString>(
    u"roomFeed"_s,
    [](Ref ref, StreamSink<int> sink, QString roomId) -> QCoro::Task<void> {
        ref.onDispose([roomId] { gates.events << u"closed "_s + roomId; });
        sink.add(int(roomId.size()));
        co_return;
    },
    Lifetime::AutoDispose);

// Auto-disposed, and read only through providerFuture: its build waits on a gate.
const FutureProvider<int> autoSlow(
    u"autoSlow"_s,
    [](Ref) -> QCoro::Task<int> {
        gates.events << u"build"_s;
        Completer<int> gate;
        gates.open.append(gate);
        const int value = co_await gate.future();
        co_return value;
    },
    Lifetime::AutoDispose);
// Adds 1 to the inner result, so a test can tell which way it came: a gate value of 7 gives 8 here
// and 7 when autoSlow is read directly.
const FutureProvider<int> awaitsAutoSlow(u"awaitsAutoSlow"_s, [](Ref ref) -> QCoro::Task<int> {
    auto inner = providerFuture(ref, autoSlow);
    const int value = co_await std::move(inner);
    co_return value + 1;
});

} // namespace

class TestAsyncProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The recipes are file-level constants and share this state, so without the reset a test would
    // find gates and events of the one before it, and `open[0]` would be the wrong build.
    void init()
    {
        gates = {};
        lastSink.reset();
    }

    void futureLoadsThenHoldsData()
    {
        ProviderContainer c;
        // Reading the text pulls slowSquare too, which starts its build and creates the gate that
        // is opened below.
        QCOMPARE(c.read(squareText), u"loading -"_s);
        auto result = providerFuture(c, slowSquare);
        gates.open[0].complete(0);
        QCOMPARE(awaitResult(result), 1);
        QCOMPARE(c.read(squareText), u"data 1"_s);
        QCOMPARE(awaitResult(providerFuture(c, slowSquare)), 1); // settled: at once
    }

    void reloadKeepsPreviousValue_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("reload succeeds") << false;
        QTest::newRow("reload fails") << true;
    }
    void reloadKeepsPreviousValue()
    {
        QFETCH(bool, fails);
        ProviderContainer c;
        c.read(slowSquare);
        gates.open[0].complete(0);
        QCOMPARE(awaitResult(providerFuture(c, slowSquare)), 1);
        c.set(input, 3);
        // The read is what starts the second build, so it must come before `open[1]` is used.
        // Until that build ends, the state is loading but still offers the 1 of the first.
        const auto reloading = c.read(slowSquare);
        QVERIFY(reloading.isLoading());
        QCOMPARE(reloading.value(), std::optional<int>(1));
        auto next = providerFuture(c, slowSquare);
        if (fails)
            gates.open[1].completeError(std::make_exception_ptr(StateError(u"no"_s)));
        else
            gates.open[1].complete(0);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(StateError, awaitResult(next));
            const auto failed = c.read(slowSquare);
            QVERIFY(failed.hasError() && !failed.isLoading());
            // A failed reload adds the error and keeps the last good value beside it.
            QCOMPARE(failed.value(), std::optional<int>(1));
        } else {
            QCOMPARE(awaitResult(next), 9);
        }
    }

    void supersededBuildNeverPublishes()
    {
        ProviderContainer c;
        c.read(slowSquare);
        c.set(input, 2);
        QVERIFY(c.read(slowSquare).isLoading()); // pulls the second build
        QCOMPARE(gates.events, QStringList({u"build 1"_s, u"dispose 1"_s, u"build 2"_s}));
        auto result = providerFuture(c, slowSquare);
        gates.open[1].complete(0);
        QCOMPARE(awaitResult(result), 4);
        // Were it published, the late build would give 1 * 1 + 100 = 101 in place of the 4 of its
        // successor.
        gates.open[0].complete(100); // the first build ends last
        QTRY_VERIFY(gates.events.contains(u"finished 1 unmounted"_s));
        // Waits until no pass is outstanding, so that a wrong publication would have had its
        // chance to show before the value is checked.
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(c.read(slowSquare).value(), std::optional<int>(4));
        QVERIFY(!c.read(slowSquare).isLoading());
    }

    void listenersSeeLoadingAndData()
    {
        ProviderContainer c;
        QStringList seen;
        // The listener isn't told the state it starts with: the first entry is "data 1", not
        // "loading". The subscription is kept in a variable because it ends when the object is
        // destroyed.
        auto sub = c.listen<AsyncValue<int>>(slowSquare, [&](const auto &, const AsyncValue<int> &v) {
            seen << (v.isLoading() ? u"loading"_s : u"data %1"_s.arg(*v.value()));
        });
        gates.open[0].complete(0);
        QTRY_COMPARE(seen, QStringList{u"data 1"_s});
        c.set(input, 2);
        // Seeing "loading" also proves that the second build has started, so `open[1]` exists on
        // the next line.
        QTRY_COMPARE(seen, QStringList({u"data 1"_s, u"loading"_s}));
        gates.open[1].complete(0);
        QTRY_COMPARE(seen, QStringList({u"data 1"_s, u"loading"_s, u"data 4"_s}));
    }

    void streamDeliversToCurrentBuildOnly()
    {
        ProviderContainer c;
        QVERIFY(c.read(feed).isLoading());
        // A copy of the first build's sink, since `lastSink` is overwritten when the changed input
        // builds the feed again.
        auto first = *lastSink;
        first.add(u"a"_s);
        QCOMPARE(c.read(feed).value(), std::optional(u"a"_s));
        c.set(input, 2);
        QVERIFY(c.read(feed).isLoading());
        QVERIFY(!first.active());
        // The add to the outdated sink is dropped silently, so the next read finds the "b" from
        // the current one.
        first.add(u"stale"_s);
        lastSink->add(u"b"_s);
        QCOMPARE(c.read(feed).value(), std::optional(u"b"_s));
        c.set(input, -1);
        const auto failed = c.read(feed);
        QVERIFY(failed.hasError());
        QVERIFY_THROWS_EXCEPTION(FormatException, failed.requireValue());
    }

    void asyncNotifierReloadsAndOutlivesItsProviderSafely()
    {
        // Declared outside the block so that both completers outlive the container, and `late` can
        // still wake a reload whose provider has gone.
        Completer<int> next, late;
        {
            ProviderContainer c;
            auto n = c.notifier(counter);
            QCOMPARE(awaitResult(providerFuture(c, counter)), 1);
            auto reload = n->reload(next.future());
            QVERIFY(c.read(counter).isLoading());
            QCOMPARE(c.read(counter).value(), std::optional(1));
            next.complete(5);
            awaitResult(reload);
            QCOMPARE(c.read(counter).value(), std::optional(5));
            QVERIFY(!c.read(counter).isLoading());
            auto pending = n->reload(late.future());
            // The task object ends with the block while its coroutine is still suspended.
            // Destroying a QCoro task doesn't cancel it, so the reload resumes later and finds
            // itself unmounted.
            QCoro::Task<void> running = std::move(pending);
            Q_UNUSED(running);
        }
        late.complete(9); // the container and the notifier's element are gone
        QTRY_COMPARE(gates.events, QStringList{u"reload found the notifier disposed"_s});
    }

    void autoDisposedFamilyEndsWithItsLastListener()
    {
        ProviderContainer c;
        std::optional<Subscription> sub(c.listen<AsyncValue<int>>(roomFeed(u"abc"_s), [](const auto &, const auto &) {}));
        QCOMPARE(c.read(roomFeed(u"abc"_s)).value(), std::optional(3));
        QCOMPARE(c.read(roomFeed(u"de"_s)).value(), std::optional(2));
        // A plain read doesn't hold an auto-disposed provider: "de" goes after the turn, while the
        // subscription keeps "abc".
        QTRY_VERIFY(!c.exists(roomFeed(u"de"_s)));
        QVERIFY(c.exists(roomFeed(u"abc"_s)));
        sub.reset();
        QTRY_VERIFY(!c.exists(roomFeed(u"abc"_s)));
        QCOMPARE(gates.events, QStringList({u"closed de"_s, u"closed abc"_s}));
    }

    void waiterOfDisposedProviderGetsAnError()
    {
        auto c = std::make_unique<ProviderContainer>();
        auto result = providerFuture(*c, slowSquare);
        // The waiter gets its error from the disposal, without the gate being opened. The build
        // stays suspended until the next step lets it end.
        c.reset();
        QVERIFY_THROWS_EXCEPTION(StateError, awaitResult(result));
        gates.open[0].complete(0); // the orphaned build ends without anything to publish to
        QTRY_VERIFY(gates.events.contains(u"finished 1 unmounted"_s));
    }

    void pendingAwaiterKeepsAutoDisposedValue_data()
    {
        QTest::addColumn<bool>("fromRecipe");
        QTest::newRow("from the container") << false;
        QTest::newRow("from a recipe") << true;
    }
    void pendingAwaiterKeepsAutoDisposedValue()
    {
        QFETCH(bool, fromRecipe);
        ProviderContainer c;
        auto result = fromRecipe ? providerFuture(c, awaitsAutoSlow) : providerFuture(c, autoSlow);
        // The end of the turn is when an unobserved provider would be disposed. The pending future
        // is all that holds autoSlow here, in both rows.
        QTRY_VERIFY(!c.hasPendingPass()); // a turn ends while the build is still running
        QVERIFY(c.exists(autoSlow));
        gates.open[0].complete(7);
        QCOMPARE(awaitResult(result), fromRecipe ? 8 : 7);
        // Settled and observed by no one: disposed at the end of the turn.
        QTRY_VERIFY(!c.exists(autoSlow));
        // A single build proves that the provider was kept through the wait, not disposed and
        // built again.
        QCOMPARE(gates.events, QStringList{u"build"_s});
    }

    void overrideAsyncRecipe()
    {
        // The replacement recipe uses no gate, and squareText, which watches the provider, sees
        // the replaced value as well.
        ProviderContainer c({slowSquare.overrideWith([](Ref) -> QCoro::Task<int> { co_return 42; })});
        QCOMPARE(awaitResult(providerFuture(c, slowSquare)), 42);
        QCOMPARE(c.read(squareText), u"data 42"_s);
    }
};

QTEST_GUILESS_MAIN(TestAsyncProvider)
#include "tst_asyncprovider.moc"
