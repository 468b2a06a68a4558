/*
 * Builds the TLS settings for both ends of a connection from PEM texts, and names a peer by the
 * hash of its certificate. Both configuration builders first make sure a TLS backend is loaded,
 * then parse key and certificate, and fill in a copy of Qt's default configuration only once both
 * are usable. A missing backend or an unreadable PEM ends in a TlsException.
 */
#include "framework/http/tlsconfig.h"

#include "framework/errors.h"

#include <QSslKey>
#include <QSslSocket>

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace varnesk {

void requireTlsBackend()
{
    // Qt loads its TLS plugin and the OpenSSL libraries on first use and keeps a failed load,
    // which a process short of descriptors gets. Loaded here, the backend stays for the process.
    if (!QSslSocket::supportsSsl() || QSslSocket::activeBackend().isEmpty()) {
        throw TlsException(u"No TLS backend is available ("_s
                           + (QSslSocket::availableBackends().isEmpty()
                                  ? u"no TLS plugin could be loaded"_s
                                  : u"backends found: "_s + QSslSocket::availableBackends().join(u", "_s))
                           + u')');
    }
}

QSslConfiguration serverTlsConfiguration(const QByteArray &privateKeyPem,
                                         const QByteArray &certificatePem)
{
    // Must come before the parsing: without a backend QSslKey is null for any input, and the error
    // would blame a good PEM.
    requireTlsBackend();
    QSslKey key(privateKeyPem, QSsl::Rsa, QSsl::Pem);
    // QSslKey has to be told the algorithm, so an EC key comes out null on the first try and is
    // read by the second.
    if (key.isNull())
        key = QSslKey(privateKeyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        throw TlsException(u"The private key PEM could not be read"_s);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificatePem, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        throw TlsException(u"The certificate PEM could not be read"_s);

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPrivateKey(key);
    configuration.setLocalCertificateChain(chain);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    return configuration;
}

QSslConfiguration clientTlsConfiguration(const QByteArray &privateKeyPem, const QByteArray &certificatePem)
{
    requireTlsBackend();
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    // Unlike the server side this reads RSA only; an EC key stays null and is refused below.
    const QSslKey key(privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (certificate.isNull())
        throw TlsException(u"The identity's certificate is not a usable PEM certificate"_s);
    if (key.isNull())
        throw TlsException(u"The identity's private key is not a usable PEM RSA key"_s);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    return configuration;
}

QString certificateFingerprint(QByteArrayView der)
{
    // The buffer fits any digest; SHA-256 sets size to 32, which gives 64 hex digits without
    // separators.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(der.data(), size_t(der.size()), digest, &size, EVP_sha256(), nullptr))
        throw TlsException(u"SHA-256 failed"_s);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex().toUpper());
}

} // namespace varnesk
