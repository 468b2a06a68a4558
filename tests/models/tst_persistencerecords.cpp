/*
 * Checks the records kept between runs: a security context, a favourite device and the settings.
 * They are taken through text, JSON, equality and hash, along with what the JSON readers do when a
 * field is missing or has the wrong type. The text form of the security context shows field names
 * in place of values, while its JSON holds the values themselves.
 */
#include "framework/errors.h"
#include "models/persistence/favoritedevice.h"
#include "models/persistence/storedsecuritycontext.h"
#include "models/state/settingsstate.h"

#include <QDebug>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestPersistenceRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identityShowsNoKeyMaterial()
    {
        const StoredSecurityContext c{u"KEY-SECRET"_s, u"PUB"_s, u"CERT"_s, u"HASH"_s};
        const QString expected = u"StoredSecurityContext(<privateKey>, <publicKey>, <certificate>, <certificateHash>)"_s;
        QCOMPARE(c.toString(), expected);
        QString printed;
        // The temporary QDebug writes into the string and is gone at the end of the statement. It
        // may leave a space at the end, which is why the result is trimmed.
        QDebug(&printed) << c;
        QCOMPARE(printed.trimmed(), expected);
        QCOMPARE(serializeJson(c.toJson()),
                 "{\"privateKey\":\"KEY-SECRET\",\"publicKey\":\"PUB\",\"certificate\":\"CERT\",\"certificateHash\":\"HASH\"}");
        QCOMPARE(StoredSecurityContext::fromJson(c.toJson()), c);
    }

    void identityReaderErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        // A missing field and one of the wrong type give the same kind of message, naming the
        // field.
        QTest::newRow("missing key") << QByteArray("{\"publicKey\":\"p\",\"certificate\":\"c\",\"certificateHash\":\"h\"}")
                                     << u"privateKey must be a string"_s;
        QTest::newRow("number") << QByteArray("{\"privateKey\":\"k\",\"publicKey\":\"p\",\"certificate\":\"c\",\"certificateHash\":1}")
                                << u"certificateHash must be a string"_s;
    }

    void identityReaderErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        try {
            StoredSecurityContext::fromJson(Json::parse(json.constBegin(), json.constEnd()));
            // Reached when nothing was thrown; without it such a row would pass unnoticed.
            QFAIL("read succeeded");
        } catch (const FormatException &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void favoriteRoundTripAndDefaults()
    {
        const FavoriteDevice d{u"1"_s, u"F"_s, u"10.0.0.2"_s, 53317, u"Desk"_s, true};
        QCOMPARE(FavoriteDevice::fromJson(d.toJson()), d);
        QCOMPARE(qHash(d), qHash(FavoriteDevice(d)));
        Json json = d.toJson();
        // The stored value was true, so reading false shows that the default for a missing field
        // is used.
        json.erase("customAlias");
        QCOMPARE(FavoriteDevice::fromJson(json).customAlias, false);
        QCOMPARE(d.toString(),
                 u"FavoriteDevice(id: 1, fingerprint: F, ip: 10.0.0.2, port: 53317, alias: Desk, customAlias: true)"_s);
    }

    void settingsCompareByValue()
    {
        SettingsState a;
        // Every field but the whitelist keeps its default, and the text checked below shows
        // several of these defaults.
        a.networkWhitelist = QStringList{u"192.168.*"_s};
        SettingsState b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.advancedSettings = true;
        QVERIFY(a != b);
        // Just the beginning is compared, so fields printed after the whitelist can change without
        // touching this test.
        QVERIFY(a.toString().startsWith(u"SettingsState(showToken: , alias: , theme: system, colorMode: trelvo, port: 53317, networkWhitelist: [192.168.*]"_s));
    }
};

QTEST_GUILESS_MAIN(TestPersistenceRecords)
#include "tst_persistencerecords.moc"
