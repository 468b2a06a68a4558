/*
 * Tests the provider container through a small graph of file-wide providers. A provider is only a
 * recipe; the values live in a ProviderContainer, which each test creates afresh. Recipes note
 * their builds and disposals in the global journal, and the tests compare its counts and event
 * order. A change made with set() reaches dependents either when one of them is read or in a pass
 * at the end of the turn, so tests wait until hasPendingPass() is false before checking what did
 * not happen.
 */
#include "framework/errors.h"
#include "framework/provider/provider.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

struct Record
{
    QString alias;
    int port = 0;
    bool https = false;
    // The container decides whether a value changed by comparing it, so all three fields take part
    // here. The tests also compare whole records with it.
    bool operator==(const Record &) const = default;
};

// A service that counts its builds and records the order of builds and disposals.
struct Journal
{
    QStringList events;
    QHash<QString, int> builds;
    // Keeps both views of a build: events for order, builds for counts. The name is the key, so a
    // recipe that puts an alias into it is counted separately per alias.
    void built(const QString &name) { events << u"build "_s + name; ++builds[name]; }
};

struct Service
{
    explicit Service(Record r) : record(std::move(r)) {}
    Record record;
};

// Shared by the recipes and all tests, and emptied by init(). Without that, counts from one test
// would leak into the next.
Journal journal;

const StateProvider<int> counter(u"counter"_s, 1);
// The first of two branches from counter that meet again in bottom. With counter at 1 bottom is 2
// + 2 = 4, and with counter at 5 it is 10 + 6 = 16.
const Provider<int> doubled(u"doubled"_s, [](Ref ref) {
    journal.built(u"doubled"_s);
    return ref.watch(counter) * 2;
});
const Provider<int> plusOne(u"plusOne"_s, [](Ref ref) {
    journal.built(u"plusOne"_s);
    return ref.watch(counter) + 1;
});
const Provider<int> bottom(u"bottom"_s, [](Ref ref) {
    journal.built(u"bottom"_s);
    return ref.watch(doubled) + ref.watch(plusOne);
});
// Same parity keeps the value: a rebuild that yields the value already held notifies nobody.
const Provider<bool> parity(u"parity"_s, [](Ref ref) {
    journal.built(u"parity"_s);
    return ref.watch(counter) % 2 == 0;
});
// Sits behind parity to show whether a change got through: counter going from 1 to 3 rebuilds
// parity, but the answer stays false and this text is left alone.
const Provider<QString> parityText(u"parityText"_s, [](Ref ref) {
    journal.built(u"parityText"_s);
    return ref.watch(parity) ? u"even"_s : u"odd"_s;
});

const StateProvider<Record> settings(u"settings"_s, Record{u"a"_s, 53317, false});
const Provider<std::shared_ptr<Service>> server(u"server"_s, [](Ref ref) {
    // Only the pair of alias and port becomes a dependency, so a change to https alone does not
    // run this recipe again.
    auto selected = ref.select(settings, [](const Record &r) { return std::tuple(r.alias, r.port); });
    // read() takes the whole record without depending on it. The service therefore keeps the
    // record of its last build, even when https has changed since.
    auto record = ref.read(settings);
    journal.built(u"server "_s + std::get<0>(selected));
    // The alias is copied into the callback because the local is gone by the time the service is
    // disposed.
    ref.onDispose([alias = std::get<0>(selected)] { journal.events << u"dispose server "_s + alias; });
    return std::make_shared<Service>(record);
});
const Provider<QString> aliasOnly(u"aliasOnly"_s, [](Ref ref) {
    journal.built(u"aliasOnly"_s);
    return ref.select(settings, &Record::alias);
});

const StateProvider<int> source(u"source"_s, 0);
const Provider<int> listening(u"listening"_s, [](Ref ref) {
    journal.built(u"listening"_s);
    // listen() hears changes of source without making it a dependency, so the recipe does not run
    // again. The -1 stands for a missing previous value.
    ref.listen<int>(source, [](const std::optional<int> &previous, const int &next) {
        journal.events << u"heard %1 -> %2"_s.arg(previous.value_or(-1)).arg(next);
    });
    return 7;
});

// The return type is spelled out because the body only throws, and it would otherwise be deduced
// as void.
const Provider<QString> persistence(u"persistence"_s, [](Ref) -> QString {
    throw UnimplementedError(u"PersistenceService must be overridden in ProviderScope"_s);
});
const Provider<QString> fromPersistence(u"fromPersistence"_s, [](Ref ref) -> QString {
    return u"uses "_s + ref.watch(persistence);
});

// Calling the family with an argument gives the provider for that value. Equal arguments give the
// same object, which is what keeps one value per room.
const auto roomTitle = Provider<QString>::family<QString>(
    u"roomTitle"_s,
    [](Ref ref, const QString &roomId) -> QString {
        journal.built(u"room "_s + roomId);
        ref.onDispose([roomId] { journal.events << u"dispose room "_s + roomId; });
        return u"Room "_s + roomId;
    },
    Lifetime::AutoDispose);

// build() derives the state from counter, and add() changes it directly without a build. A later
// rebuild overwrites such changes: 10 plus 5 gives 15, then counter at 2 gives 20, not 25.
class CountNotifier : public Notifier<int>
{
public:
    int build(Ref ref) override
    {
        journal.built(u"notifier"_s);
        return ref.watch(counter) * 10;
    }
    void add(int n) { setState(state() + n); }
};
const NotifierProvider<CountNotifier> countNotifier(u"countNotifier"_s);

// Watches itself, the shortest possible cycle. Being a file-wide object, it can be named in its
// own recipe without a capture.
const Provider<int> selfA(u"selfA"_s, [](Ref ref) { return ref.watch(selfA) + 1; });

// A service that tells when it is constructed and destroyed.
struct Probe
{
    explicit Probe(int n) : n(n) { journal.events << u"ctor %1"_s.arg(n); }
    ~Probe() { journal.events << u"dtor %1"_s.arg(n); }
    // Not copyable, so each "ctor" event has exactly one matching "dtor" and the order of events
    // can be compared literally.
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;
    int n;
};
const StateProvider<int> probeInput(u"probeInput"_s, 0);
const Provider<std::shared_ptr<Probe>> probe(u"probe"_s, [](Ref ref) {
    // The value is not used; the call is there for the dependency, so that setting probeInput
    // forces a rebuild.
    ref.watch(probeInput);
    // Counts directly instead of through built(), which keeps "build" entries out of the events
    // that the probe test compares in full.
    const int n = ++journal.builds[u"probe"_s];
    ref.onDispose([n] { journal.events << u"onDispose %1"_s.arg(n); });
    return std::make_shared<Probe>(n);
});
// Holds only the number, not the shared pointer, so this dependent does not keep an old Probe
// alive.
const Provider<int> probeUser(u"probeUser"_s, [](Ref ref) { return ref.watch(probe)->n; });

// Auto-disposed values whose rebuild would be seen by nobody.
const Provider<int> lonely(
    u"lonely"_s,
    [](Ref ref) {
        journal.built(u"lonely"_s);
        ref.onDispose([] { journal.events << u"dispose lonely"_s; });
        return ref.watch(counter);
    },
    Lifetime::AutoDispose);
const Provider<int> lonelyTop(
    u"lonelyTop"_s,
    [](Ref ref) {
        journal.built(u"lonelyTop"_s);
        return ref.watch(lonely) + 1;
    },
    Lifetime::AutoDispose);

// The dispose callback of disposing reads a provider that depends on it.
extern const Provider<int> readAtDispose;
const Provider<int> disposing(u"disposing"_s, [](Ref ref) {
    journal.built(u"disposing"_s);
    const int n = ref.watch(counter);
    // Captures the address of the container, because the callback runs long after this build has
    // ended. At that point readAtDispose still depends on the value being thrown away.
    ref.onDispose([c = &ref.container()] {
        if (c->exists(readAtDispose)) // not at the container's end, which disposes it first
            journal.events << u"read at dispose %1"_s.arg(c->read(readAtDispose));
    });
    return n;
});
const Provider<int> readAtDispose(u"readAtDispose"_s, [](Ref ref) {
    journal.built(u"readAtDispose"_s);
    return ref.watch(disposing) * 100;
});

// Fails while the denominator is zero.
const StateProvider<int> denominator(u"denominator"_s, 4);
// With 12 as the numerator, a denominator of 4 gives 3, 6 gives 2 and 0 throws. Those are the
// values in the listener tests.
const Provider<int> share(u"share"_s, [](Ref ref) {
    const int d = ref.watch(denominator);
    if (d == 0)
        throw StateError(u"zero"_s);
    return 12 / d;
});
void recordHeard(const std::optional<int> &previous, const int &next)
{
    journal.events << u"%1 -> %2"_s.arg(previous.value_or(-1)).arg(next);
}
// Rethrowing is the way to learn the type behind an exception_ptr. Only StateError is expected;
// another type would propagate to the caller.
void recordError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StateError &) {
        journal.events << u"error"_s;
    }
}
// Hears share from inside a recipe. It must not watch it, or an error in share would become this
// provider's own error.
const Provider<int> shareListener(u"shareListener"_s, [](Ref ref) {
    ref.listen<int>(share, recordHeard, false, recordError);
    return 0;
});

// The two ways a change reaches a value: a read right after it, or the end-of-turn pass.
void addReadOrPassRows()
{
    QTest::addColumn<bool>("readAtOnce");
    QTest::newRow("read pulls") << true;
    QTest::newRow("end-of-turn pass") << false;
}

// Changes counter and checks p by the route the row selects. In the "read" row the pass still
// follows, so a caller that counts builds afterwards also proves that the pass did not repeat what
// the read had already rebuilt.
void setCounterAndSettle(ProviderContainer &c, const Provider<int> &p, int next, int expected, bool readAtOnce)
{
    c.set(counter, next);
    if (readAtOnce)
        QCOMPARE(c.read(p), expected);
    // QTRY_VERIFY runs the event loop while it waits, which gives the end-of-turn pass its chance
    // to run.
    QTRY_VERIFY(!c.hasPendingPass());
    QCOMPARE(c.read(p), expected);
}

} // namespace

class TestProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row.
    void init() { journal = {}; }

    void createdOnFirstReadAndCached()
    {
        ProviderContainer c;
        QCOMPARE(journal.builds.value(u"doubled"_s), 0);
        QCOMPARE(c.read(doubled), 2);
        QCOMPARE(c.read(doubled), 2);
        QCOMPARE(journal.builds.value(u"doubled"_s), 1);
        QVERIFY(c.exists(doubled));
        QVERIFY(!c.exists(plusOne));
    }

    void diamondRebuildsBottomOnce_data() { addReadOrPassRows(); }
    // Both branches change, yet bottom must be built only twice in total: once for the first read
    // and once after the change. A third build would mean that it ran with one branch new and the
    // other still old.
    void diamondRebuildsBottomOnce()
    {
        QFETCH(bool, readAtOnce);
        ProviderContainer c;
        QCOMPARE(c.read(bottom), 4);
        setCounterAndSettle(c, bottom, 5, 16, readAtOnce);
        QCOMPARE(journal.builds.value(u"bottom"_s), 2);
        QCOMPARE(journal.builds.value(u"doubled"_s), 2);
        QCOMPARE(journal.builds.value(u"plusOne"_s), 2);
    }

    void equalRebuildStopsThere()
    {
        ProviderContainer c;
        QCOMPARE(c.read(parityText), u"odd"_s);
        c.set(counter, 3);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(journal.builds.value(u"parity"_s), 2);
        QCOMPARE(journal.builds.value(u"parityText"_s), 1);
    }

    // Within one turn counter goes 1, 9, 1. Dependents and listeners compare with the value they
    // last saw, so nothing runs. There must be no read between the two calls, since it would pull
    // in the 9.
    void valueChangedBackRebuildsNothing()
    {
        ProviderContainer c;
        QCOMPARE(c.read(bottom), 4);
        int heard = 0;
        auto sub = c.listen<int>(counter, [&](const auto &, const int &) { ++heard; });
        c.set(counter, 9);
        c.set(counter, 1);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(c.read(bottom), 4);
        QCOMPARE(journal.builds.value(u"bottom"_s), 1);
        QCOMPARE(journal.builds.value(u"doubled"_s), 1);
        QCOMPARE(heard, 0);
    }

    void readRightAfterChangeGetsNewService()
    {
        ProviderContainer c;
        auto first = c.read(server);
        QCOMPARE(first->record.alias, u"a"_s);
        c.set(settings, Record{u"b"_s, 53317, false});
        auto second = c.read(server);
        QCOMPARE(second->record.alias, u"b"_s);
        QVERIFY(first != second);
    }

    void oldServiceDisposedBeforeReplacementAndThenDropped()
    {
        ProviderContainer c;
        // The weak pointer observes the service without owning it. The container and
        // heldByCoroutine are its two owners.
        std::weak_ptr<Service> old = c.read(server);
        auto heldByCoroutine = c.read(server);
        c.set(settings, Record{u"b"_s, 53317, false});
        QCOMPARE(c.read(server)->record.alias, u"b"_s);
        QCOMPARE(journal.events, QStringList({u"build server a"_s, u"dispose server a"_s, u"build server b"_s}));
        // Disposed, not destroyed, while something still holds it.
        QVERIFY(!old.expired());
        // This was the last owner. Had the container kept a reference to the replaced service, old
        // would not expire here.
        heldByCoroutine.reset();
        QVERIFY(old.expired());
    }

    // The counts include the first build, so 1 means that the change caused no rebuild.
    void selectRebuildsOnlyForSelectedPart_data()
    {
        QTest::addColumn<Record>("next");
        QTest::addColumn<int>("serverBuilds");
        QTest::addColumn<int>("aliasBuilds");
        QTest::newRow("unselected field") << Record{u"a"_s, 53317, true} << 1 << 1;
        QTest::newRow("port") << Record{u"a"_s, 53318, false} << 2 << 1;
        QTest::newRow("alias") << Record{u"z"_s, 53317, false} << 2 << 2;
    }
    void selectRebuildsOnlyForSelectedPart()
    {
        QFETCH(Record, next);
        QFETCH(int, serverBuilds);
        QFETCH(int, aliasBuilds);
        ProviderContainer c;
        c.read(server);
        c.read(aliasOnly);
        c.set(settings, next);
        QTRY_VERIFY(!c.hasPendingPass());
        int builds = 0;
        // The server's key contains its alias. In the "alias" row the two builds are split between
        // "server a" and "server z" and have to be added up.
        for (auto it = journal.builds.cbegin(); it != journal.builds.cend(); ++it) {
            if (it.key().startsWith(u"server"_s))
                builds += it.value();
        }
        QCOMPARE(builds, serverBuilds);
        QCOMPARE(journal.builds.value(u"aliasOnly"_s), aliasBuilds);
        // The server is built from the record of its last build: a change it ignores stays unseen.
        const Record expected = serverBuilds == 1 ? Record{u"a"_s, 53317, false} : next;
        QVERIFY(c.read(server)->record == expected);
    }

    void listenInRecipeDoesNotRebuild()
    {
        ProviderContainer c;
        QCOMPARE(c.read(listening), 7);
        c.set(source, 3);
        QTRY_COMPARE(journal.events.count(u"heard 0 -> 3"_s), 1);
        c.set(source, 4);
        QTRY_COMPARE(journal.events.count(u"heard 3 -> 4"_s), 1);
        QCOMPARE(journal.builds.value(u"listening"_s), 1);
        // A rebuild replaces the listener rather than adding a second one.
        c.invalidate(listening);
        // The read runs the recipe again straight away, so the new listener is in place, starting
        // from 4, before source changes to 5.
        QCOMPARE(c.read(listening), 7);
        c.set(source, 5);
        QTRY_VERIFY(!c.hasPendingPass());
        // A count of 2 would mean that the listener of the discarded build was still attached.
        QCOMPARE(journal.events.count(u"heard 4 -> 5"_s), 1);
    }

    void listenersOneCallPerTurnAndEndWithHandleOrContext()
    {
        ProviderContainer c;
        QList<std::pair<int, int>> bySubscription, byContext;
        auto sub = c.listen<int>(counter, [&](const std::optional<int> &p, const int &n) {
            bySubscription.append({p.value_or(-1), n});
        });
        auto context = std::make_unique<QObject>();
        // Has no handle: this listener ends when the context object is destroyed. The final true
        // asks for a call at once with the current value, which has no previous one, hence the
        // pair -1 and 1.
        c.listen<int>(counter, context.get(), [&](const std::optional<int> &p, const int &n) {
            byContext.append({p.value_or(-1), n});
        }, true);
        QCOMPARE(byContext, (QList<std::pair<int, int>>{{-1, 1}}));
        c.set(counter, 2);
        c.set(counter, 3);
        QTRY_VERIFY(!c.hasPendingPass());
        // The step through 2 is never reported: both changes fall into one turn, so the listener
        // gets a single call from 1 to 3.
        QCOMPARE(bySubscription, (QList<std::pair<int, int>>{{1, 3}}));
        context.reset();
        sub.close();
        QVERIFY(!sub.active());
        c.set(counter, 4);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(bySubscription.size(), 1);
        // The two calls are the immediate one and the one for 3. The change to 4 came after the
        // context was gone.
        QCOMPARE(byContext.size(), 2);
    }

    void listenSelectCallsOnlyWhenPartDiffers()
    {
        ProviderContainer c;
        QStringList aliases;
        auto sub = c.listenSelect<Record>(settings, &Record::alias,
                                          std::function([&](const std::optional<QString> &, const QString &a) {
                                              aliases << a;
                                          }));
        // Port and https change but the alias stays "a", so the first pass must stay silent and
        // only "q" is recorded.
        c.set(settings, Record{u"a"_s, 1, true});
        QTRY_VERIFY(!c.hasPendingPass());
        c.set(settings, Record{u"q"_s, 1, true});
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(aliases, QStringList{u"q"_s});
    }

    void familiesKeyedByValueAndAutoDisposed()
    {
        ProviderContainer c;
        QCOMPARE(&roomTitle(u"r1"_s), &roomTitle(u"r1"_s));
        QVERIFY(&roomTitle(u"r1"_s) != &roomTitle(u"r2"_s));
        auto s1 = c.listen<QString>(roomTitle(u"r1"_s), [](const auto &, const auto &) {});
        auto s2 = c.listen<QString>(roomTitle(u"r2"_s), [](const auto &, const auto &) {});
        QCOMPARE(c.read(roomTitle(u"r2"_s)), u"Room r2"_s);
        QTRY_VERIFY(!c.hasPendingPass());
        QVERIFY(c.exists(roomTitle(u"r1"_s)));
        s1.close();
        // Closing the last listener does not dispose the value on the spot; that happens in the
        // pass. r2 still has its listener and must survive the same pass.
        QTRY_VERIFY(!c.hasPendingPass());
        QVERIFY(!c.exists(roomTitle(u"r1"_s)));
        QVERIFY(c.exists(roomTitle(u"r2"_s)));
        QVERIFY(journal.events.contains(u"dispose room r1"_s));
        QVERIFY(!journal.events.contains(u"dispose room r2"_s));
        // A read alone keeps an auto-disposed value only until the end of the turn.
        QCOMPARE(c.read(roomTitle(u"r3"_s)), u"Room r3"_s);
        QTRY_VERIFY(!c.exists(roomTitle(u"r3"_s)));
    }

    void rootOverride_data()
    {
        QTest::addColumn<bool>("overridden");
        QTest::newRow("not overridden") << false;
        QTest::newRow("overridden") << true;
    }
    void rootOverride()
    {
        QFETCH(bool, overridden);
        std::vector<ProviderOverride> overrides;
        // The override has to be handed over when the container is created. It replaces the recipe
        // that would throw.
        if (overridden)
            overrides.push_back(persistence.overrideWithValue(u"store"_s));
        ProviderContainer c(std::move(overrides));
        if (overridden) {
            QCOMPARE(c.read(fromPersistence), u"uses store"_s);
            return;
        }
        // An explicit try block is used because the message matters too: the error has to reach
        // the reader of fromPersistence unchanged, not wrapped on the way.
        try {
            c.read(fromPersistence);
            QFAIL("no error");
        } catch (const UnimplementedError &e) {
            QCOMPARE(e.message(), u"PersistenceService must be overridden in ProviderScope"_s);
        }
    }

    void invalidateRebuildsButEqualValueGoesNoFurther()
    {
        ProviderContainer c;
        QCOMPARE(c.read(parityText), u"odd"_s);
        c.invalidate(parity);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(journal.builds.value(u"parity"_s), 2);
        QCOMPARE(journal.builds.value(u"parityText"_s), 1);
        c.invalidate(doubled); // never read: nothing to do
        QVERIFY(!c.exists(doubled));
    }

    void notifierKeepsObjectAcrossBuilds()
    {
        ProviderContainer c;
        auto n = c.notifier(countNotifier);
        QCOMPARE(c.read(countNotifier), 10);
        int heard = 0;
        auto sub = c.listen<int>(countNotifier, [&](const auto &, const int &) { ++heard; });
        // Reading at once gives 15 without a build, as setState writes the value directly.
        n->add(5);
        QCOMPARE(c.read(countNotifier), 15);
        n->add(0);
        QTRY_VERIFY(!c.hasPendingPass());
        // Only the step from 10 to 15 is heard. Adding 0 yields an equal state and is no change.
        QCOMPARE(heard, 1);
        c.set(counter, 2);
        QCOMPARE(c.read(countNotifier), 20);
        QCOMPARE(c.notifier(countNotifier), n);
        // One build for the first read and one for the new counter. The two add() calls caused
        // none.
        QCOMPARE(journal.builds.value(u"notifier"_s), 2);
        QVERIFY(n->ref().mounted());
    }

    // The notifier is shared, so it can outlive its container. Afterwards a state change is
    // ignored, while reading through its ref throws.
    void notifierUnmountedAfterContainerEnds()
    {
        std::shared_ptr<CountNotifier> n;
        {
            ProviderContainer c;
            n = c.notifier(countNotifier);
        }
        QVERIFY(!n->mounted());
        QVERIFY(!n->ref().mounted());
        n->setState(3); // ignored, nothing to touch
        QVERIFY_THROWS_EXCEPTION(StateError, n->ref().read(counter));
    }

    void errorsReachReadersAndRecover()
    {
        // Static, so that the recipes below can name these providers without capturing them.
        static const StateProvider<int> divisor(u"divisor"_s, 0);
        static const Provider<int> quotient(u"quotient"_s, [](Ref ref) {
            int d = ref.watch(divisor);
            if (d == 0)
                throw StateError(u"zero"_s);
            return 12 / d;
        });
        static const Provider<int> plusQuotient(u"plusQuotient"_s, [](Ref ref) { return ref.watch(quotient) + 1; });
        ProviderContainer c;
        // The error arises in quotient but is read through plusQuotient, so it has to pass through
        // the dependent. Once the divisor is 4 both recover: 12 / 4 + 1 = 4.
        QVERIFY_THROWS_EXCEPTION(StateError, c.read(plusQuotient));
        c.set(divisor, 4);
        QCOMPARE(c.read(plusQuotient), 4);
    }

    void disposalOrderAtContainerEnd()
    {
        static const Provider<int> base(u"base"_s, [](Ref ref) {
            ref.onDispose([] { journal.events << u"dispose base"_s; });
            return 1;
        });
        static const Provider<int> top(u"top"_s, [](Ref ref) {
            ref.onDispose([] { journal.events << u"dispose top"_s; });
            return ref.watch(base) + 1;
        });
        {
            ProviderContainer c;
            QCOMPARE(c.read(top), 2);
        }
        // Dependents go first. The reverse order would leave top's dispose callback running after
        // base had already been disposed.
        QCOMPARE(journal.events, QStringList({u"dispose top"_s, u"dispose base"_s}));
    }

    void circularDependencyIsAnError()
    {
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(StateError, c.read(selfA));
    }

    void oldValueDestroyedBeforeRecipeRunsAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read pulls") << u"read"_s;
        QTest::newRow("end-of-turn pass") << u"pass"_s;
        QTest::newRow("invalidated") << u"invalidate"_s;
        QTest::newRow("watched by a dependent") << u"dependent"_s;
        QTest::newRow("listened to") << u"listener"_s;
    }
    // However the rebuild is triggered, the old Probe must be disposed and destroyed before the
    // recipe constructs its replacement. That matters for a service holding something exclusive,
    // such as a port.
    void oldValueDestroyedBeforeRecipeRunsAgain()
    {
        QFETCH(QString, how);
        ProviderContainer c;
        QStringList heard;
        Subscription sub;
        if (how == u"dependent"_s) {
            QCOMPARE(c.read(probeUser), 1);
        } else if (how == u"listener"_s) {
            sub = c.listen<std::shared_ptr<Probe>>(probe, [&](const auto &previous, const auto &next) {
                // The previous value is an optional around a shared pointer. "gone" covers both an
                // empty optional and a null pointer, since a listener must not keep the old object
                // alive just to be told about it.
                heard << u"%1 -> %2"_s.arg(previous && *previous ? u"alive"_s : u"gone"_s).arg(next->n);
            });
        } else {
            QCOMPARE(c.read(probe)->n, 1);
        }
        if (how == u"invalidate"_s)
            c.invalidate(probe);
        else
            c.set(probeInput, 1);
        // In these two rows the read itself rebuilds. In the others nothing is read here, so the
        // second Probe has to come from the pass.
        if (how == u"read"_s || how == u"invalidate"_s)
            QCOMPARE(c.read(probe)->n, 2);
        QTRY_VERIFY(!c.hasPendingPass());
        // An exact list: a "ctor 2" ahead of "dtor 1", or a further build by the pass, fails the
        // comparison.
        QCOMPARE(journal.events, QStringList({u"ctor 1"_s, u"onDispose 1"_s, u"dtor 1"_s, u"ctor 2"_s}));
        if (how == u"dependent"_s)
            QCOMPARE(c.read(probeUser), 2);
        if (how == u"listener"_s)
            QCOMPARE(heard, QStringList{u"gone -> 2"_s});
    }

    void unobservedAutoDisposedValueIsNotRebuilt_data()
    {
        QTest::addColumn<bool>("throughDependent");
        QTest::newRow("listened to directly") << false;
        QTest::newRow("through an auto-disposed dependent") << true;
    }
    void unobservedAutoDisposedValueIsNotRebuilt()
    {
        QFETCH(bool, throughDependent);
        ProviderContainer c;
        auto sub = throughDependent ? c.listen<int>(lonelyTop, [](const auto &, const auto &) {})
                                    : c.listen<int>(lonely, [](const auto &, const auto &) {});
        QTRY_VERIFY(!c.hasPendingPass());
        QVERIFY(c.exists(lonely));
        // The change and the close happen in the same turn. When the pass runs, the value is both
        // outdated and unobserved, and it must be dropped without being built again.
        c.set(counter, 2);
        sub.close();
        QTRY_VERIFY(!c.hasPendingPass());
        QVERIFY(!c.exists(lonely));
        QVERIFY(!c.exists(lonelyTop));
        QCOMPARE(journal.builds.value(u"lonely"_s), 1);
        // In the direct case lonelyTop is never read, so its count stays 0.
        QCOMPARE(journal.builds.value(u"lonelyTop"_s), throughDependent ? 1 : 0);
        QCOMPARE(journal.events.count(u"dispose lonely"_s), 1);
    }

    void disposeCallbackReadingADependentRebuildsNothing_data() { addReadOrPassRows(); }
    // While disposing is being replaced, its callback reads a dependent that is itself out of
    // date. That read must return the old 100 rather than start a build in the middle of the
    // disposal, so each of the two recipes runs twice in all.
    void disposeCallbackReadingADependentRebuildsNothing()
    {
        QFETCH(bool, readAtOnce);
        ProviderContainer c;
        QCOMPARE(c.read(readAtDispose), 100);
        setCounterAndSettle(c, readAtDispose, 2, 200, readAtOnce);
        QCOMPARE(journal.builds.value(u"disposing"_s), 2);
        QCOMPARE(journal.builds.value(u"readAtDispose"_s), 2);
        // The callback sees the value of the build being discarded.
        QCOMPARE(journal.events.filter(u"read at dispose"_s), QStringList{u"read at dispose 100"_s});
    }

    void listenersHearErrorsAndKeepTheLastValueHeard_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("subscription") << u"subscription"_s;
        QTest::newRow("selected part") << u"select"_s;
        QTest::newRow("context") << u"context"_s;
        QTest::newRow("in a recipe") << u"recipe"_s;
    }
    // The same sequence goes through four kinds of listener. The denominators 0, 4 and 6 give an
    // error, 3 and 2. An error does not count as a value heard, so the next call still has 3 as
    // its previous value, and it comes even though 3 is what was heard last.
    void listenersHearErrorsAndKeepTheLastValueHeard()
    {
        QFETCH(QString, form);
        ProviderContainer c;
        Subscription sub;
        QObject context;
        if (form == u"subscription"_s)
            sub = c.listen<int>(share, recordHeard, false, recordError);
        else if (form == u"select"_s)
            sub = c.listenSelect<int>(share, [](int v) { return v; }, std::function(recordHeard), recordError);
        else if (form == u"context"_s)
            c.listen<int>(share, &context, recordHeard, false, recordError);
        else
            QCOMPARE(c.read(shareListener), 0);
        c.set(denominator, 0);
        // Each change gets a pass of its own. Without the wait, 0 and 4 would merge into one turn
        // and the error would not be heard.
        QTRY_VERIFY(!c.hasPendingPass());
        c.set(denominator, 4); // back to the value heard before the error
        QTRY_VERIFY(!c.hasPendingPass());
        c.set(denominator, 6);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(journal.events, QStringList({u"error"_s, u"3 -> 3"_s, u"3 -> 2"_s}));
    }

    void listenerMadeOnAnErrorHearsItAtOnce()
    {
        ProviderContainer c;
        // Set before listening, so the first build of share already fails. The immediate call must
        // then go to the error handler and not to the value handler.
        c.set(denominator, 0);
        QStringList heard;
        auto sub = c.listen<int>(
            share, [&](const auto &, const int &) { heard << u"value"_s; }, true,
            [&](std::exception_ptr) { heard << u"error"_s; });
        QCOMPARE(heard, QStringList{u"error"_s});
    }

    void stateAndValuesStayValidWhenReplaced()
    {
        ProviderContainer c;
        auto n = c.notifier(countNotifier);
        QVERIFY(!std::is_reference_v<decltype(n->state())>);
        // The cast is unchecked, so the type must match the value type of countNotifier, which is
        // int.
        auto &element = static_cast<provider_detail::ValueElement<int> &>(c.fresh(countNotifier));
        QVERIFY((std::is_same_v<decltype(element.get()), std::shared_ptr<const int>>));
        // state() returns by value, and binding the result to a const reference extends its life
        // to the end of the function. It is a snapshot of 10 that later changes do not touch.
        const auto &state = n->state();
        const auto value = element.get();
        n->add(5);
        c.set(counter, 3);
        QCOMPARE(c.read(countNotifier), 30);
        QCOMPARE(state, 10);
        // The shared pointer keeps the replaced value alive, so it still reads 10 after the
        // container has moved on to 30.
        QCOMPARE(*value, 10);
    }

    void watchOutsideBuildIsAnError()
    {
        ProviderContainer c;
        auto n = c.notifier(countNotifier);
        // The notifier is still mounted here, but its build has returned, so there is no running
        // recipe to attach a dependency to.
        QVERIFY_THROWS_EXCEPTION(StateError, n->ref().watch(counter));
    }
};

// Creates a QCoreApplication without a GUI, which supplies the event loop that the QTRY macros
// turn.
QTEST_GUILESS_MAIN(TestProvider)
#include "tst_provider.moc"
