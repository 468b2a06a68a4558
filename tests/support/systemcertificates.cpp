/*
 * Binds a fresh temporary folder over the system's certificate folder, in a mount namespace that
 * only this process and its children see. The constructor stops at the first step that fails and
 * keeps its message in m_error, after which add refuses to write. The destructor undoes the mount
 * before it deletes the folder.
 */
#include "support/systemcertificates.h"

#include <QDir>
#include <QFile>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace varnesk::test {

namespace {

constexpr const char *store = "/etc/ssl/certs";

QString failure(const char *step)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

IsolatedSystemCertificates::IsolatedSystemCertificates()
{
    char folder[] = "/tmp/varnesk-certs-XXXXXX";
    if (!mkdtemp(folder)) {
        m_error = failure("mkdtemp");
        return;
    }
    m_folder = QString::fromLatin1(folder);
    if (unshare(CLONE_NEWNS) != 0)
        m_error = failure("unshare(CLONE_NEWNS)");
    // Nothing mounted here reaches the namespace this process came from.
    else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        m_error = failure("mount --make-rprivate /");
    else if (mount(folder, store, nullptr, MS_BIND, nullptr) != 0)
        m_error = failure("mount --bind");
    else
        m_mounted = true;
}

IsolatedSystemCertificates::~IsolatedSystemCertificates()
{
    // A lazy unmount succeeds even while a file in the store is still open.
    if (m_mounted)
        umount2(store, MNT_DETACH);
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool IsolatedSystemCertificates::add(const QByteArray &pem) const
{
    if (!m_error.isEmpty())
        return false;
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate)
        return false;
    char name[16];
    // OpenSSL looks certificates up by this name: eight hexadecimal digits of the subject hash,
    // then a counter, here 0. With the terminator that takes 11 of the 16 bytes.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate));
    X509_free(certificate);
    QFile file(m_folder + u'/' + QString::fromLatin1(name));
    return file.open(QIODevice::WriteOnly) && file.write(pem) == pem.size();
}

} // namespace varnesk::test
