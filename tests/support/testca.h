#pragma once

#include <QByteArray>
#include <QString>

namespace varnesk::test {

// A certificate authority of the test run and a server certificate it signed for "localhost"
// and 127.0.0.1, made once per process with the openssl program. Empty when that failed.
struct TestCa
{
    QByteArray caPem;
    QByteArray serverKeyPem;
    QByteArray serverCertificatePem;
    QString error;

    bool isValid() const { return error.isEmpty(); }
};

const TestCa &testCa();

// Makes the process trust the test authority on top of the system's, as if it were installed.
void trustTestCa();

} // namespace varnesk::test
