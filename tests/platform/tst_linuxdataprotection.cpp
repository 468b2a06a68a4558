#include "framework/errors.h"
#include "platform/linux/linuxdataprotection.h"
#include "support/awaitresult.h"
#include "support/tempenv.h"

#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestLinuxDataProtection : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempEnv> m_env;

    LinuxDataProtection::Options options() const
    {
        LinuxDataProtection::Options o;
        o.keyFilePath = m_env->filePath(u"keys/sealing.key"_s);
        return o;
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<test::TempEnv>();
        // No session bus here, so no keyring is ever touched.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_env->filePath(u"no-bus"_s).toUtf8());
    }
    void cleanup() { m_env.reset(); }

    void sealsWithAPrivateKeyFileWhereNoKeyringAnswers()
    {
        LinuxDataProtection protection(options());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        test::awaitResult(protection.prepare(std::nullopt));
        QCOMPARE(protection.sealingPlace(), LinuxDataProtection::KeyPlace::file);
        QFile keyFile(options().keyFilePath);
        QVERIFY(keyFile.exists());
        QCOMPARE(keyFile.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);

        const QByteArray secret = "-----BEGIN RSA PRIVATE KEY-----\nsecret\n-----END RSA PRIVATE KEY-----";
        const QByteArray sealed = protection.protect(secret);
        QVERIFY(!sealed.contains("secret"));
        QVERIFY(sealed != protection.protect(secret));
        QCOMPARE(LinuxDataProtection::keyPlaceOf(sealed), LinuxDataProtection::KeyPlace::file);

        // A later start finds the key where the sealed value says.
        LinuxDataProtection later(options());
        test::awaitResult(later.prepare(sealed));
        QCOMPARE(later.unprotect(sealed), secret);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("sealed");
        QTest::addColumn<bool>("formatError");
        QTest::addColumn<QString>("message");
        const QByteArray tail(12 + 16 + 4, 'x');
        QTest::newRow("key in the Secret Service, none answers")
            << QByteArray("VKS\x01\x01", 5) + tail << false << u"Secret Service"_s;
        QTest::newRow("key file missing") << QByteArray("VKS\x01\x02", 5) + tail << false
                                          << u"is missing"_s;
        QTest::newRow("not sealed by us") << QByteArray("hello world, this is plain text") << true
                                          << u"not in a known form"_s;
        QTest::newRow("unknown key place") << QByteArray("VKS\x01\x07", 5) + tail << true
                                           << u"not in a known form"_s;
    }

    void refusals()
    {
        QFETCH(QByteArray, sealed);
        QFETCH(bool, formatError);
        QFETCH(QString, message);
        LinuxDataProtection protection(options());
        test::awaitResult(protection.prepare(sealed));
        try {
            protection.unprotect(sealed);
            QFAIL("unprotect succeeded");
        } catch (const FormatException &e) {
            QVERIFY(formatError);
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        } catch (const StateError &e) {
            QVERIFY(!formatError);
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // Looking for a named key never creates one.
        QVERIFY(!QFile::exists(options().keyFilePath));
        QVERIFY_THROWS_EXCEPTION(StateError, protection.protect("x"));
    }

    void tamperedValueDoesNotOpen()
    {
        LinuxDataProtection protection(options());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"readable only by this user"_s));
        test::awaitResult(protection.prepare(std::nullopt));
        QByteArray sealed = protection.protect("secret");
        sealed[sealed.size() - 20] = char(sealed[sealed.size() - 20] ^ 1);
        // It never opens again: damage, not a key out of reach.
        QVERIFY_THROWS_EXCEPTION(FormatException, protection.unprotect(sealed));
    }
};

QTEST_GUILESS_MAIN(TestLinuxDataProtection)
#include "tst_linuxdataprotection.moc"
