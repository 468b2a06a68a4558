/*
 * Checks the shared test helpers: TLS pairs are complete and cached per index, and a temporary
 * environment redirects the config directory while it lives.
 */
#include "support/tempenv.h"
#include "support/testtls.h"

#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;

// The fixtures every later test leans on: two distinct TLS identities, a private home.
class TestSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tlsPairs()
    {
        const auto &a = varnesk::test::testTlsPair(0);
        const auto &b = varnesk::test::testTlsPair(1);
        QVERIFY(!a.key.isNull());
        QVERIFY(!a.certificate.isNull());
        QCOMPARE(a.fingerprint.size(), 64);
        QVERIFY(a.fingerprint != b.fingerprint);
        // Compares addresses, not contents: a second request for index 0 must return the same
        // object.
        QCOMPARE(&varnesk::test::testTlsPair(0), &a);
    }

    void tempEnv()
    {
        const QString before = qEnvironmentVariable("XDG_CONFIG_HOME");
        {
            // The inner block ends env's life before the last check, which relies on its
            // destructor having run.
            varnesk::test::TempEnv env;
            QVERIFY(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(env.path()));
            QVERIFY(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(env.path()));
        }
        QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), before);
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_testsupport.moc"
