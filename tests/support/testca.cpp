/*
 * Runs the openssl program in a temporary folder to make an authority and a server certificate
 * signed by it, then reads the PEM files into memory before the folder is deleted. The first
 * failing step ends the work, and its message becomes the error of the result. testCa keeps that
 * result for the process, and trustTestCa adds its authority to Qt's default TLS configuration.
 */
#include "support/testca.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

// Returns an empty string on success, else the command with what it wrote to standard error. A
// program that cannot start, crashes or runs beyond two minutes counts as failed too.
QString run(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(u"openssl"_s, arguments);
    if (!openssl.waitForFinished(120000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return u"openssl "_s + arguments.join(u' ') + u": "_s + QString::fromUtf8(openssl.readAllStandardError());
    return QString();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TestCa make()
{
    TestCa ca;
    QTemporaryDir folder;
    if (!folder.isValid())
        return {{}, {}, {}, u"no temporary folder"_s};
    const QString dir = folder.path();
    // -nodes leaves the private keys unencrypted, so openssl asks for no passphrase.
    const QStringList ec{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    {
        // The block closes the file, which flushes it to disk before openssl reads it.
        QFile ext(folder.filePath(u"server.ext"_s));
        if (!ext.open(QIODevice::WriteOnly))
            return {{}, {}, {}, u"cannot write the extension file"_s};
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    }
    // The order matters: the last step signs the request of the second with the key and
    // certificate of the first.
    const QList<QStringList> steps{
        QStringList{u"req"_s, u"-x509"_s} + ec
            + QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"30"_s, u"-subj"_s,
                          u"/CN=Varnesk Test CA"_s, u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s,
                          u"-addext"_s, u"keyUsage=critical,keyCertSign,cRLSign"_s},
        QStringList{u"req"_s} + ec
            + QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s, u"/CN=localhost"_s},
        QStringList{u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s, u"ca.key"_s,
                    u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s, u"-days"_s, u"30"_s, u"-extfile"_s,
                    u"server.ext"_s},
    };
    for (const QStringList &step : steps) {
        const QString failure = run(dir, step);
        if (!failure.isEmpty())
            return {{}, {}, {}, failure};
    }
    ca.caPem = readAll(folder.filePath(u"ca.pem"_s));
    ca.serverKeyPem = readAll(folder.filePath(u"server.key"_s));
    ca.serverCertificatePem = readAll(folder.filePath(u"server.pem"_s));
    if (ca.caPem.isEmpty() || ca.serverKeyPem.isEmpty() || ca.serverCertificatePem.isEmpty())
        ca.error = u"openssl wrote no files"_s;
    return ca;
}

} // namespace

const TestCa &testCa()
{
    // A failed result is kept as well, so later calls do not try again.
    static const TestCa ca = make();
    return ca;
}

void trustTestCa()
{
    // Sockets take the default configuration when they are created, so call this before making
    // those that need the authority.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(testCa().caPem, QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace varnesk::test
