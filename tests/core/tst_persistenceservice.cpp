#include "core/persistence/jsonpreferencesstore.h"
#include "core/persistence/persistenceservice.h"
#include "core/security/securitycontext.h"
#include "framework/errors.h"
#include "i18n/localesettings.h"
#include "platform/linux/linuxdataprotection.h"
#include "platform/osname.h"
#include "support/applocaletest.h"
#include "support/awaitresult.h"
#include "support/preferencesenv.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

Q_DECLARE_METATYPE(std::optional<varnesk::DeviceType>)
Q_DECLARE_METATYPE(varnesk::ReceiveConfirmPolicy)
Q_DECLARE_METATYPE(varnesk::ThemeMode)

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

Json readJson(const QString &path)
{
    const QByteArray text = readFile(path);
    return Json::parse(text.constBegin(), text.constEnd());
}

QByteArray favoritesStore(const QStringList &entries)
{
    Json store = Json::object();
    store["tv_favorites"] = Json::array();
    for (const QString &entry : entries)
        store["tv_favorites"].push_back(entry.toStdString());
    return serializeJson(store);
}

QStringList keys(const Json &object)
{
    QStringList list;
    for (const auto &item : object.items())
        list << QString::fromStdString(item.key());
    list.sort();
    return list;
}

} // namespace

class TestPersistenceService : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PreferencesEnv> m_prefs;
    QString m_path;
    QString m_keyPath;
    LocaleSettings *m_locales = nullptr;
    test::TempEnv *m_env = nullptr;

    std::shared_ptr<PersistenceService> start() { return m_prefs->start(); }

    // A service over a store as written, without the start-up steps.
    std::shared_ptr<PersistenceService> over(const QByteArray &json)
    {
        writeFile(m_path, json);
        auto store = test::awaitResult(SharedPreferencesStore::open(m_path));
        return std::make_shared<PersistenceService>(std::move(store),
                                                    std::make_shared<LinuxDataProtection>(), *m_locales);
    }

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<test::PreferencesEnv>();
        m_env = &m_prefs->env;
        m_locales = &m_prefs->locales;
        m_path = m_prefs->path;
        m_keyPath = m_prefs->keyPath;
    }
    void cleanup() { m_prefs.reset(); }

    void firstStartWritesOnlyTheStartKeys()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        auto service = start();
        const Json stored = readJson(m_path);
        QCOMPARE(keys(stored), QStringList({u"tv_alias"_s, u"tv_color"_s, u"tv_security_context"_s,
                                            u"tv_show_token"_s, u"tv_version"_s}));
        QCOMPARE(stored["tv_version"].get<int>(), 3);
        QCOMPARE(stored["tv_alias"].get<std::string>(), "Linux");
        QCOMPARE(operatingSystemName(), u"Linux"_s);
        QCOMPARE(stored["tv_color"].get<std::string>(), "trelvo");
        QVERIFY(!QUuid::fromString(QString::fromStdString(stored["tv_show_token"].get<std::string>())).isNull());
        QVERIFY(m_locales->followsDeviceLocale());
        QCOMPARE(service->getLocale(), std::nullopt);

        // The private key is stored protected, and reads back as PEM.
        const Json identity = Json::parse(stored["tv_security_context"].get<std::string>());
        QCOMPARE(keys(identity), QStringList({u"certificate"_s, u"certificateHash"_s,
                                              u"privateKey"_s, u"publicKey"_s}));
        QVERIFY(!QByteArray::fromStdString(stored.dump()).contains("PRIVATE KEY"));
        const StoredSecurityContext context = service->getSecurityContext();
        QVERIFY(context.privateKey.startsWith(u"-----BEGIN RSA PRIVATE KEY-----"_s));
        QCOMPARE(context.certificateHash, calculateHashOfCertificate(context.certificate));

        // A second start changes nothing.
        const QByteArray before = readFile(m_path);
        auto second = start();
        QCOMPARE(readFile(m_path), before);
        QCOMPARE(second->getSecurityContext(), context);
    }

    void migration_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("versionAfter");
        QTest::addColumn<QString>("aliasAfter");
        QTest::newRow("version 2 is migrated") << 2 << 3 << u"Linux"_s;
        QTest::newRow("version 3 is current") << 3 << 3 << u"Old Name"_s;
        QTest::newRow("version 4 is left alone") << 4 << 4 << u"Old Name"_s;
    }

    void migration()
    {
        QFETCH(int, version);
        QFETCH(int, versionAfter);
        QFETCH(QString, aliasAfter);
        writeFile(m_path, "{\"tv_version\": " + QByteArray::number(version)
                              + ", \"tv_alias\": \"Old Name\", \"tv_show_token\": \"t\", \"tv_color\": \"oled\"}");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        auto service = start();
        const Json stored = readJson(m_path);
        QCOMPARE(stored["tv_version"].get<int>(), versionAfter);
        QCOMPARE(service->getAlias(), aliasAfter);
        QCOMPARE(service->getColorMode(), ColorMode::oled);
        QCOMPARE(service->getShowToken(), u"t"_s);
    }

    void storedLocaleIsApplied()
    {
        writeFile(m_path, "{\"tv_locale\": \"de\"}");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        auto service = start();
        QCOMPARE(service->getLocale(), AppLocale::de);
        QTRY_COMPARE(m_locales->currentLocale(), AppLocale::de);
        QVERIFY(!m_locales->followsDeviceLocale());
    }

    void setLocale()
    {
        auto service = over("{}");
        test::awaitResult(service->setLocale(AppLocale::zhTw));
        QCOMPARE(readJson(m_path)["tv_locale"].get<std::string>(), "zh-TW");
        QCOMPARE(service->getLocale(), AppLocale::zhTw);
        QTRY_COMPARE(m_locales->currentLocale(), AppLocale::zhTw);
        test::awaitResult(service->setLocale(std::nullopt));
        QVERIFY(!readJson(m_path).contains("tv_locale"));
        QCOMPARE(service->getLocale(), std::nullopt);
        QVERIFY(m_locales->followsDeviceLocale());
        QCOMPARE(over("{\"tv_locale\": \"xx-YY\"}")->getLocale(), AppLocale::en);
    }

    void defaultsAndStoredValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ReceiveConfirmPolicy>("policy");
        QTest::addColumn<ThemeMode>("theme");
        QTest::addColumn<std::optional<DeviceType>>("deviceType");
        QTest::addColumn<qint64>("port");
        QTest::newRow("empty") << QByteArray("{}") << ReceiveConfirmPolicy::autoSaveWithinLimit
                               << ThemeMode::system << std::optional<DeviceType>() << qint64(53317);
        QTest::newRow("quick save, no policy")
            << QByteArray("{\"tv_quick_save\": true}") << ReceiveConfirmPolicy::autoSaveAll
            << ThemeMode::system << std::optional<DeviceType>() << qint64(53317);
        QTest::newRow("policy name in other case")
            << QByteArray("{\"tv_quick_save\": true, \"tv_receive_confirm_policy\": \"AutoSaveAll\"}")
            << ReceiveConfirmPolicy::autoSaveWithinLimit << ThemeMode::system
            << std::optional<DeviceType>() << qint64(53317);
        QTest::newRow("stored values")
            << QByteArray("{\"tv_receive_confirm_policy\": \"alwaysConfirm\", \"tv_theme\": \"dark\","
"                              \"tv_device_type\": \"server\", \"tv_port\": 4000}")
            << ReceiveConfirmPolicy::alwaysConfirm << ThemeMode::dark
            << std::optional(DeviceType::server) << qint64(4000);
        QTest::newRow("unknown names and wrong types")
            << QByteArray("{\"tv_theme\": \"Dark\", \"tv_device_type\": \"phone\", \"tv_port\": \"4000\"}")
            << ReceiveConfirmPolicy::autoSaveWithinLimit << ThemeMode::system
            << std::optional<DeviceType>() << qint64(53317);
    }

    void defaultsAndStoredValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(ReceiveConfirmPolicy, policy);
        QFETCH(ThemeMode, theme);
        QFETCH(std::optional<DeviceType>, deviceType);
        QFETCH(qint64, port);
        auto service = over(json);
        QCOMPARE(service->getReceiveConfirmPolicy(), policy);
        QCOMPARE(service->getTheme(), theme);
        QCOMPARE(service->getDeviceType(), deviceType);
        QCOMPARE(service->getPort(), port);
    }

    void randomAliasIsNotStored()
    {
        auto service = over("{}");
        const QRegularExpression form(u"^[A-Z][a-z]+ [A-Z][a-z]+$"_s);
        QVERIFY(form.match(service->getAlias()).hasMatch());
        QVERIFY(!readJson(m_path).contains("tv_alias"));
    }

    void favorites_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fails");
        QTest::newRow("absent") << QByteArray("{}") << 0 << false;
        const QString entry = u"{\"id\":\"1\",\"fingerprint\":\"F\",\"ip\":\"10.0.0.2\",%1\"alias\":\"A\"}"_s;
        QTest::newRow("without customAlias") << favoritesStore({entry.arg(u"\"port\":53317,"_s)}) << 1 << false;
        QTest::newRow("without port") << favoritesStore({entry.arg(QString())}) << 0 << true;
        QTest::newRow("not JSON") << favoritesStore({u"{"_s}) << 0 << true;
    }

    void favorites()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        QFETCH(bool, fails);
        auto service = over(json);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(FormatException, service->getFavorites());
            return;
        }
        const auto list = service->getFavorites();
        QCOMPARE(list.size(), count);
        if (count)
            QCOMPARE(list.constFirst().customAlias, false);
    }

    void setters()
    {
        auto service = over("{}");
        test::awaitResult(service->setAlias(u"Desk"_s));
        test::awaitResult(service->setTheme(ThemeMode::dark));
        test::awaitResult(service->setReceiveConfirmPolicy(ReceiveConfirmPolicy::alwaysConfirm));
        test::awaitResult(service->setMinimizeToTray(false));
        test::awaitResult(service->setMessageNotificationsEnabled(false));
        test::awaitResult(service->setDestination(u"/home/u/In"_s));
        const Json stored = readJson(m_path);
        QCOMPARE(stored["tv_alias"], "Desk");
        QCOMPARE(stored["tv_theme"], "dark");
        QCOMPARE(stored["tv_receive_confirm_policy"], "alwaysConfirm");
        QCOMPARE(stored["tv_minimize_to_tray"], false);
        QCOMPARE(stored["tv_message_notifications"], false);
        QCOMPARE(stored["tv_destination"], "/home/u/In");
    }

    void damagedIdentityIsReplaced_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"{broken"_s;
        QTest::newRow("not an object") << u"[1]"_s;
        QTest::newRow("missing key") << QString::fromLatin1("{\"privateKey\":\"x\",\"publicKey\":\"y\",\"certificate\":\"z\"}");
        QTest::newRow("key neither PEM nor sealed")
            << QString::fromLatin1("{\"privateKey\":\"@@\",\"publicKey\":\"y\",\"certificate\":\"z\",\"certificateHash\":\"h\"}");
    }

    void damagedIdentityIsReplaced()
    {
        QFETCH(QString, stored);
        Json seed = Json::object();
        seed["tv_version"] = 3;
        seed["tv_security_context"] = stored.toStdString();
        writeFile(m_path, serializeJson(seed));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"identity or its key is damaged"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        auto service = start();
        QCOMPARE(readJson(m_path)["tv_security_context_backup"].get<std::string>(), stored.toStdString());
        const StoredSecurityContext context = service->getSecurityContext();
        QCOMPARE(context.certificateHash, calculateHashOfCertificate(context.certificate));
    }

    void lockedIdentityIsKept()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        start();
        // The key is gone (as with a locked keyring): the identity stays as stored.
        QVERIFY(QFile::remove(m_keyPath));
        const QByteArray before = readFile(m_path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot be unprotected now"_s));
        auto service = start();
        QCOMPARE(readFile(m_path), before);
        QVERIFY_THROWS_EXCEPTION(StateError, service->getSecurityContext());
        QVERIFY(!QFile::exists(m_keyPath));
    }

    void plainStoredKeyStillReads()
    {
        const StoredSecurityContext plain = generateSecurityContext();
        Json seed = Json::object();
        seed["tv_version"] = 3;
        seed["tv_security_context"] = serializeJson(plain.toJson()).toStdString();
        writeFile(m_path, serializeJson(seed));
        auto service = start();
        QCOMPARE(service->getSecurityContext(), plain);
    }

    void unreadablePreferencesDoNotStopStartUp()
    {
        writeFile(m_path, "{\"tv_alias\": \"Desk\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"holds no JSON object"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"kept as"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        auto service = start();
        QCOMPARE(service->getAlias(), u"Linux"_s);
        const QStringList backups = QDir(QFileInfo(m_path).absolutePath())
                                        .entryList({u"preferences.json.unreadable-*"_s});
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readFile(QFileInfo(m_path).absolutePath() + u'/' + backups.constFirst()),
                 QByteArray("{\"tv_alias\": \"Desk\""));
    }

    void jsonFileStoreReplacesItsFile()
    {
        const QString path = m_env->filePath(u"data/varnesk_preferences.json"_s);
        writeFile(path, "not json");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther));
        auto store = test::awaitResult(JsonFilePreferencesStore::open(path));
        QCOMPARE(store->getString("tv_alias"), std::nullopt);
        test::awaitResult(store->setString("tv_alias", u"Desk"_s));
        test::awaitResult(store->setInt("tv_port", 7));
        QVERIFY(!QFile::exists(path + u".tmp"_s));
        // The file it replaced was readable by everyone; the identity's key lives here.
        const auto userOnly = QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner;
        QCOMPARE(QFile(path).permissions() & ~userOnly, QFile::Permissions());
        auto again = test::awaitResult(JsonFilePreferencesStore::open(path));
        QCOMPARE(again->getString("tv_alias"), u"Desk"_s);
        QCOMPARE(again->getInt("tv_port"), 7);
    }
};


QTEST_GUILESS_MAIN(TestPersistenceService)
#include "tst_persistenceservice.moc"
