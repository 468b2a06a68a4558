#include "core/security/securitycontext.h"
#include "framework/errors.h"
#include "support/awaitresult.h"

#include <QDateTime>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

QByteArray runOpenSsl(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(u"openssl"_s, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("openssl failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

} // namespace

class TestSecurityContext : public QObject
{
    Q_OBJECT

    StoredSecurityContext m_context;

private Q_SLOTS:
    void initTestCase() { m_context = test::awaitResult(generateSecurityContextInBackground()); }

    void certificateFields()
    {
        const QString text = QString::fromUtf8(
            runOpenSsl({u"x509"_s, u"-noout"_s, u"-text"_s}, m_context.certificate.toLatin1()));
        const QStringList expected = {
            u"Version: 3 (0x2)"_s,
            u"Serial Number: 1 (0x1)"_s,
            u"Signature Algorithm: sha256WithRSAEncryption"_s,
            u"Issuer: CN = Varnesk User, O = , OU = , L = , ST = , C = \n"_s,
            u"Subject: CN = Varnesk User, O = , OU = , L = , ST = , C = \n"_s,
            u"Public-Key: (2048 bit)"_s,
            u"Exponent: 65537 (0x10001)"_s,
        };
        for (const QString &line : expected)
            QVERIFY2(text.contains(line), qPrintable(line + u" not in\n"_s + text));
        QVERIFY(!text.contains(u"X509v3"_s));

        const QSslCertificate certificate(m_context.certificate.toLatin1(), QSsl::Pem);
        QCOMPARE(certificate.effectiveDate().daysTo(certificate.expiryDate()), 3650);
        QVERIFY(qAbs(certificate.effectiveDate().secsTo(QDateTime::currentDateTimeUtc())) < 120);
    }

    void fingerprintIsTheDerHash()
    {
        const QByteArray line = runOpenSsl({u"x509"_s, u"-noout"_s, u"-fingerprint"_s, u"-sha256"_s},
                                           m_context.certificate.toLatin1());
        const QString hex = QString::fromLatin1(line.mid(line.indexOf('=') + 1).trimmed()).remove(u':');
        QCOMPARE(m_context.certificateHash, hex);
        QCOMPARE(m_context.certificateHash.size(), 64);
        QCOMPARE(m_context.certificateHash, m_context.certificateHash.toUpper());
    }

    void pemForms()
    {
        const QString &cert = m_context.certificate;
        QVERIFY(cert.startsWith(u"-----BEGIN CERTIFICATE-----\n"_s));
        QVERIFY(cert.endsWith(u"\n-----END CERTIFICATE-----"_s));
        const qsizetype first = cert.indexOf(u'\n');
        const qsizetype last = cert.lastIndexOf(u'\n');
        const QStringList lines = cert.mid(first + 1, last - first - 1).split(u"\r\n"_s);
        QVERIFY(lines.size() > 10);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QCOMPARE(lines[i].size(), 64);

        QVERIFY(m_context.privateKey.startsWith(u"-----BEGIN RSA PRIVATE KEY-----\n"_s));
        QVERIFY(m_context.privateKey.endsWith(u"\n-----END RSA PRIVATE KEY-----"_s));
        QVERIFY(!QSslKey(m_context.privateKey.toLatin1(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey).isNull());
        runOpenSsl({u"rsa"_s, u"-check"_s, u"-noout"_s}, m_context.privateKey.toLatin1() + '\n');

        const QByteArray publicKey = runOpenSsl({u"x509"_s, u"-noout"_s, u"-pubkey"_s},
                                                m_context.certificate.toLatin1());
        QCOMPARE(m_context.publicKey, QString::fromLatin1(publicKey.trimmed()));
    }

    void hashIgnoresLineLayout_data()
    {
        QTest::addColumn<QString>("pem");
        QString lf = m_context.certificate;
        lf.replace(u"\r\n"_s, u"\n"_s);
        QTest::newRow("line feeds") << lf;
        QTest::newRow("carriage return and line feed") << m_context.certificate;
        QTest::newRow("trailing empty line") << lf + u"\n\n"_s;
    }

    void hashIgnoresLineLayout()
    {
        QFETCH(QString, pem);
        QCOMPARE(calculateHashOfCertificate(pem), m_context.certificateHash);
    }

    void badBase64IsFormatError()
    {
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 calculateHashOfCertificate(u"-----BEGIN CERTIFICATE-----\n@@@\n"_s));
    }

    void fingerprintsCompareIgnoringCase()
    {
        QVERIFY(sameFingerprint(m_context.certificateHash, m_context.certificateHash.toLower()));
        QVERIFY(!sameFingerprint(m_context.certificateHash, m_context.certificateHash.left(63)));
    }
};

QTEST_GUILESS_MAIN(TestSecurityContext)
#include "tst_securitycontext.moc"
