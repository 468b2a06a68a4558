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
    bool operator==(const Record &) const = default;
};

// A service that counts its builds and records the order of builds and disposals.
struct Journal
{
    QStringList events;
    QHash<QString, int> builds;
    void built(const QString &name) { events << u"build "_s + name; ++builds[name]; }
};

struct Service
{
    explicit Service(Record r) : record(std::move(r)) {}
    Record record;
};

Journal journal;

const StateProvider<int> counter(u"counter"_s, 1);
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
const Provider<QString> parityText(u"parityText"_s, [](Ref ref) {
    journal.built(u"parityText"_s);
    return ref.watch(parity) ? u"even"_s : u"odd"_s;
});

const StateProvider<Record> settings(u"settings"_s, Record{u"a"_s, 53317, false});
const Provider<std::shared_ptr<Service>> server(u"server"_s, [](Ref ref) {
    auto selected = ref.select(settings, [](const Record &r) { return std::tuple(r.alias, r.port); });
    auto record = ref.read(settings);
    journal.built(u"server "_s + std::get<0>(selected));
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
    ref.listen<int>(source, [](const std::optional<int> &previous, const int &next) {
        journal.events << u"heard %1 -> %2"_s.arg(previous.value_or(-1)).arg(next);
    });
    return 7;
});

const Provider<QString> persistence(u"persistence"_s, [](Ref) -> QString {
    throw UnimplementedError(u"PersistenceService must be overridden in ProviderScope"_s);
});
const Provider<QString> fromPersistence(u"fromPersistence"_s, [](Ref ref) -> QString {
    return u"uses "_s + ref.watch(persistence);
});

const auto roomTitle = Provider<QString>::family<QString>(
    u"roomTitle"_s,
    [](Ref ref, const QString &roomId) -> QString {
        journal.built(u"room "_s + roomId);
        ref.onDispose([roomId] { journal.events << u"dispose room "_s + roomId; });
        return u"Room "_s + roomId;
    },
    Lifetime::AutoDispose);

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

const Provider<int> selfA(u"selfA"_s, [](Ref ref) { return ref.watch(selfA) + 1; });

} // namespace

class TestProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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

    void diamondRebuildsBottomOnce_data()
    {
        QTest::addColumn<bool>("readAtOnce");
        QTest::newRow("read pulls") << true;
        QTest::newRow("end-of-turn pass") << false;
    }
    void diamondRebuildsBottomOnce()
    {
        QFETCH(bool, readAtOnce);
        ProviderContainer c;
        QCOMPARE(c.read(bottom), 4);
        c.set(counter, 5);
        if (readAtOnce)
            QCOMPARE(c.read(bottom), 16);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(c.read(bottom), 16);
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
        std::weak_ptr<Service> old = c.read(server);
        auto heldByCoroutine = c.read(server);
        c.set(settings, Record{u"b"_s, 53317, false});
        QCOMPARE(c.read(server)->record.alias, u"b"_s);
        QCOMPARE(journal.events, QStringList({u"build server a"_s, u"dispose server a"_s, u"build server b"_s}));
        // Disposed, not destroyed, while something still holds it.
        QVERIFY(!old.expired());
        heldByCoroutine.reset();
        QVERIFY(old.expired());
    }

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
        QCOMPARE(c.read(listening), 7);
        c.set(source, 5);
        QTRY_VERIFY(!c.hasPendingPass());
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
        c.listen<int>(counter, context.get(), [&](const std::optional<int> &p, const int &n) {
            byContext.append({p.value_or(-1), n});
        }, true);
        QCOMPARE(byContext, (QList<std::pair<int, int>>{{-1, 1}}));
        c.set(counter, 2);
        c.set(counter, 3);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(bySubscription, (QList<std::pair<int, int>>{{1, 3}}));
        context.reset();
        sub.close();
        QVERIFY(!sub.active());
        c.set(counter, 4);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(bySubscription.size(), 1);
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
        if (overridden)
            overrides.push_back(persistence.overrideWithValue(u"store"_s));
        ProviderContainer c(std::move(overrides));
        if (overridden) {
            QCOMPARE(c.read(fromPersistence), u"uses store"_s);
            return;
        }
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
        n->add(5);
        QCOMPARE(c.read(countNotifier), 15);
        n->add(0);
        QTRY_VERIFY(!c.hasPendingPass());
        QCOMPARE(heard, 1);
        c.set(counter, 2);
        QCOMPARE(c.read(countNotifier), 20);
        QCOMPARE(c.notifier(countNotifier), n);
        QCOMPARE(journal.builds.value(u"notifier"_s), 2);
        QVERIFY(n->ref().mounted());
    }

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
        static const StateProvider<int> divisor(u"divisor"_s, 0);
        static const Provider<int> quotient(u"quotient"_s, [](Ref ref) {
            int d = ref.watch(divisor);
            if (d == 0)
                throw StateError(u"zero"_s);
            return 12 / d;
        });
        static const Provider<int> plusQuotient(u"plusQuotient"_s, [](Ref ref) { return ref.watch(quotient) + 1; });
        ProviderContainer c;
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
        QCOMPARE(journal.events, QStringList({u"dispose top"_s, u"dispose base"_s}));
    }

    void circularDependencyIsAnError()
    {
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(StateError, c.read(selfA));
    }

    void watchOutsideBuildIsAnError()
    {
        ProviderContainer c;
        auto n = c.notifier(countNotifier);
        QVERIFY_THROWS_EXCEPTION(StateError, n->ref().watch(counter));
    }
};

QTEST_GUILESS_MAIN(TestProvider)
#include "tst_provider.moc"
