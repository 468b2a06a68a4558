/*
 * Exercises the settings providers through a ProviderContainer whose persistence service works on
 * a preferences file from PreferencesEnv. init() builds environment, service and container in that
 * order, each resting on the one before. The tests change settings through the notifier and look
 * for the result in the stored JSON and in both settings providers. Others count how often a
 * dependent provider is rebuilt, show that the locale is kept apart from the settings record, and
 * check which exception a reader gets when the override is absent or a stored favorite is
 * malformed.
 */
#include "core/persistence/jsonpreferencesstore.h"
#include "framework/errors.h"
#include "i18n/localesettings.h"
#include "platform/linux/linuxdataprotection.h"
#include "providers/settingsproviders.h"
#include "support/applocaletest.h"
#include "support/awaitresult.h"
#include "support/preferencesenv.h"

#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Counts runs of the builder below. It outlives each test's container, so a test that uses it must
// set it to 0 first.
int aliasBuilds = 0;
// A dependent that cares only about the alias, as the LAN server does.
const Provider<QString> aliasDependent(u"aliasDependent"_s, [](Ref ref) {
    ++aliasBuilds;
    // Depends on the selected alias and not on the whole record, so a new theme leaves this
    // provider's value standing.
    return ref.select(settingsProvider, [](const SettingsState &s) { return s.alias; });
});

using Change = std::function<QCoro::Task<void>(SettingsNotifier &)>;
using Check = std::function<bool(const SettingsState &)>;

} // namespace

// Lets the two function types be stored in data table columns and fetched again; the macro has to
// stand outside the unnamed namespace, after the aliases.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Check)

class TestSettingsProviders : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PreferencesEnv> m_prefs;
    std::shared_ptr<PersistenceService> m_service;
    std::unique_ptr<ProviderContainer> m_container;

    Json stored() const { return m_prefs->stored(); }

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<test::PreferencesEnv>();
        // Must be announced before start(), which logs this warning. QtTest also fails the test if
        // the announced message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        m_service = m_prefs->start();
        m_container = std::make_unique<ProviderContainer>(
            std::vector{persistenceProvider.overrideWithValue(m_service)});
    }

    void cleanup()
    {
        // Taken down in the reverse of the order in init(), so the container goes while the
        // service it was given still exists.
        m_container.reset();
        m_service.reset();
        m_prefs.reset();
    }

    void freshInstallationDefaults()
    {
        const SettingsState state = m_container->read(settingsProvider);
        SettingsState expected;
        // The token is copied from the stored JSON because the test has no fixed value to expect;
        // this way the comparison of whole records still covers every other field.
        expected.showToken = QString::fromStdString(stored()["tv_show_token"].get<std::string>());
        expected.alias = u"Linux"_s;
        expected.multicastGroup = u"224.0.0.167"_s;
        QCOMPARE(state, expected);
        // Most fields of expected come from SettingsState's own defaults, so the comparison above
        // would still pass if a default changed. These lines pin the values themselves.
        QCOMPARE(state.theme, ThemeMode::system);
        QCOMPARE(state.colorMode, ColorMode::trelvo);
        QCOMPARE(state.port, 53317);
        QCOMPARE(state.receiveConfirmPolicy, ReceiveConfirmPolicy::autoSaveWithinLimit);
        QCOMPARE(state.discoveryTimeout, 500);
        QCOMPARE(state.networkWhitelist, std::nullopt);
        QCOMPARE(state.deviceType, std::nullopt);
        QVERIFY(state.saveToGallery && state.saveToHistory && state.minimizeToTray
                && state.messageNotifications && state.https && state.enableAnimations);
        QVERIFY(!state.quickSave && !state.quickSaveFromFavorites && !state.autoFinish
                && !state.saveWindowPlacement && !state.shareViaLinkAutoAccept && !state.advancedSettings);
        QCOMPARE(m_container->read(settingsNotifierProvider), state);
        QCOMPARE(m_container->read(securityProvider), m_service->getSecurityContext());
        QCOMPARE(m_container->read(favoritesProvider), QList<FavoriteDevice>());
    }

    void settersStoreAndPropagate_data()
    {
        // Each row sets a value other than the default, since the test first requires its check to
        // fail on the untouched settings.
        QTest::addColumn<Change>("change");
        QTest::addColumn<Check>("check");
        QTest::addColumn<QString>("key");
        QTest::newRow("alias") << Change([](SettingsNotifier &n) { return n.setAlias(u"Desk"_s); })
                               << Check([](const SettingsState &s) { return s.alias == u"Desk"_s; })
                               << u"tv_alias"_s;
        QTest::newRow("destination")
            << Change([](SettingsNotifier &n) { return n.setDestination(u"/srv/in"_s); })
            << Check([](const SettingsState &s) { return s.destination == u"/srv/in"_s; })
            << u"tv_destination"_s;
        QTest::newRow("receive policy")
            << Change([](SettingsNotifier &n) { return n.setReceiveConfirmPolicy(ReceiveConfirmPolicy::alwaysConfirm); })
            << Check([](const SettingsState &s) { return s.receiveConfirmPolicy == ReceiveConfirmPolicy::alwaysConfirm; })
            << u"tv_receive_confirm_policy"_s;
        QTest::newRow("minimize to tray")
            << Change([](SettingsNotifier &n) { return n.setMinimizeToTray(false); })
            << Check([](const SettingsState &s) { return !s.minimizeToTray; }) << u"tv_minimize_to_tray"_s;
        QTest::newRow("message notifications")
            << Change([](SettingsNotifier &n) { return n.setMessageNotifications(false); })
            << Check([](const SettingsState &s) { return !s.messageNotifications; })
            << u"tv_message_notifications"_s;
        QTest::newRow("theme") << Change([](SettingsNotifier &n) { return n.setTheme(ThemeMode::dark); })
                               << Check([](const SettingsState &s) { return s.theme == ThemeMode::dark; })
                               << u"tv_theme"_s;
    }

    void settersStoreAndPropagate()
    {
        QFETCH(Change, change);
        QFETCH(Check, check);
        QFETCH(QString, key);
        const SettingsState before = m_container->read(settingsNotifierProvider);
        // Without this, a setter that does nothing could pass, because the check might have been
        // true from the start.
        QVERIFY(!check(before));
        int notified = 0;
        // The subscription has to be kept in a variable for as long as notifications are to be
        // counted.
        auto subscription = m_container->listen<SettingsState>(
            settingsNotifierProvider, [&](const std::optional<SettingsState> &, const SettingsState &) { ++notified; });
        test::awaitResult(change(*m_container->notifier(settingsNotifierProvider)));
        QVERIFY(stored().contains(key.toStdString()));
        QVERIFY(check(m_container->read(settingsProvider)));
        QVERIFY(check(m_container->read(settingsNotifierProvider)));
        // Retries while the event loop runs, because the listener may be called only after the
        // setter's task has finished.
        QTRY_COMPARE(notified, 1);
    }

    void aliasDependentRebuildsOnlyForTheAlias()
    {
        // The count then runs 1 after the first read, still 1 after the theme change, 2 after the
        // alias becomes Desk, and still 2 when Desk is stored again.
        aliasBuilds = 0;
        QCOMPARE(m_container->read(aliasDependent), u"Linux"_s);
        auto notifier = m_container->notifier(settingsNotifierProvider);
        test::awaitResult(notifier->setTheme(ThemeMode::dark));
        // Reading before the count is compared matters: a rebuild put off until the next read
        // would otherwise go unseen.
        QCOMPARE(m_container->read(aliasDependent), u"Linux"_s);
        QCOMPARE(m_container->read(settingsProvider).theme, ThemeMode::dark);
        QCOMPARE(aliasBuilds, 1);
        test::awaitResult(notifier->setAlias(u"Desk"_s));
        QCOMPARE(m_container->read(aliasDependent), u"Desk"_s);
        QCOMPARE(aliasBuilds, 2);
        // Storing the value already stored rebuilds nothing downstream.
        test::awaitResult(notifier->setAlias(u"Desk"_s));
        QCOMPARE(m_container->read(aliasDependent), u"Desk"_s);
        QCOMPARE(aliasBuilds, 2);
    }

    // The locale is set through the same notifier but read from localeProvider. Setting
    // std::nullopt takes the choice back, and the settings record must equal the one read at the
    // start.
    void localeIsNotPartOfTheRecord()
    {
        const SettingsState before = m_container->read(settingsProvider);
        auto notifier = m_container->notifier(settingsNotifierProvider);
        test::awaitResult(notifier->setLocale(AppLocale::fr));
        QCOMPARE(m_container->read(localeProvider), std::optional(AppLocale::fr));
        test::awaitResult(notifier->setLocale(std::nullopt));
        QCOMPARE(m_container->read(localeProvider), std::nullopt);
        QCOMPARE(m_container->read(settingsProvider), before);
    }

    void withoutOverrideReadingFails()
    {
        ProviderContainer bare;
        try {
            bare.read(settingsProvider);
            // Reached only if the read did not throw. An exception of another type is not caught
            // here and so fails the test as well.
            QFAIL("read succeeded");
        } catch (const UnimplementedError &e) {
            QVERIFY(e.message().contains(u"PersistenceService must be overridden"_s));
        }
    }

    void badFavoriteReachesReaders()
    {
        // Written behind the service's back, as a damaged file would hold it.
        Json damaged = stored();
        // The favorite is a string holding JSON, as an element of the array: it parses as JSON,
        // but it has a number as id and no other fields.
        damaged["tv_favorites"] = Json::array({"{\"id\": 1}"});
        QFile file(m_prefs->path);
        // WriteOnly truncates the file, so the damaged document replaces the old one entirely. It
        // must be closed before the store below opens the same path.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(serializeJson(damaged));
        file.close();
        auto store = test::awaitResult(SharedPreferencesStore::open(m_prefs->path));
        // A second service over a newly opened store, so that the file is read again instead of
        // relying on what m_service already holds.
        auto service = std::make_shared<PersistenceService>(std::move(store), nullptr, m_prefs->locales);
        ProviderContainer container({persistenceProvider.overrideWithValue(service)});
        // Opening the store and building the service succeed; the error appears when the favorites
        // are read, and it passes through the container to the caller with its type intact.
        QVERIFY_THROWS_EXCEPTION(FormatException, container.read(favoritesProvider));
    }
};

QTEST_GUILESS_MAIN(TestSettingsProviders)
#include "tst_settingsproviders.moc"
