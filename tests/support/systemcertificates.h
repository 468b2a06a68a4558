#pragma once

#include <QByteArray>
#include <QString>

namespace varnesk::test {

// Moves this process into a mount namespace of its own (as `unshare -m` does) in which
// /etc/ssl/certs is an empty folder of the test, so that this process and the programs it starts
// trust only the certificates added here. Make it first in main(), while the process has one
// thread; the folder goes with the object.
class IsolatedSystemCertificates
{
public:
    IsolatedSystemCertificates();
    ~IsolatedSystemCertificates();
    IsolatedSystemCertificates(const IsolatedSystemCertificates &) = delete;
    IsolatedSystemCertificates &operator=(const IsolatedSystemCertificates &) = delete;

    // Empty when isolated; else what failed (no root, no mount namespaces).
    QString error() const { return m_error; }
    // Puts a PEM certificate into the store under its subject hash, the way the system's store
    // is laid out and read; false when it is no certificate or cannot be written.
    bool add(const QByteArray &pem) const;

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

} // namespace varnesk::test
