#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace varnesk::test {

// A self-signed RSA key pair for tests. Each index is made once per process (index 0 and 1 give
// two different identities, "A" and "B"), so a test run pays for key generation only once.
struct TestTlsPair
{
    QByteArray keyPem;
    QByteArray certificatePem;
    QSslKey key;
    QSslCertificate certificate;
    // Upper-case hexadecimal SHA-256 of the certificate's DER.
    QString fingerprint;
};

const TestTlsPair &testTlsPair(int index = 0);

} // namespace varnesk::test
