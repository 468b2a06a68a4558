/*
 * Verifies a downloaded installer against its detached Ed25519 signature through OpenSSL. The key
 * text is parsed first, then the signature's length is checked, and only then is the file mapped
 * and verified in one call; each of these steps fails with an UpdateException. The background form
 * runs the same check on a thread-pool thread and brings the outcome back as a string, where empty
 * means success.
 */
#include "desktop/update/installersignature.h"

#include "desktop/update/updaterules.h"

#include <QFile>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

constexpr qsizetype kEd25519SignatureSize = 64;

struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
struct KeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct MdCtxFree { void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); } };

std::unique_ptr<EVP_PKEY, KeyFree> readPublicKey(const QByteArray &pem)
{
    if (pem.trimmed().isEmpty())
        throw UpdateException(u"No update signing key configured"_s);
    // The BIO reads pem's bytes in place without copying them, so pem has to outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::unique_ptr<EVP_PKEY, KeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // PEM_read_bio_PUBKEY accepts other key types too, such as RSA, so the type is checked
    // separately.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw UpdateException(u"The update signing key is not an Ed25519 public key"_s);
    return key;
}

} // namespace

void verifyInstallerSignature(const QString &filePath, const QByteArray &signature, const QByteArray &publicKeyPem)
{
    const auto key = readPublicKey(publicKeyPem);
    if (signature.size() != kEd25519SignatureSize)
        throw UpdateException(u"Installer signature must be 64 bytes"_s);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateException(u"Cannot read the installer: "_s + file.errorString());
    const qint64 size = file.size();
    // An empty file cannot be mapped; Ed25519 signs its empty message all the same.
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    if (!data)
        throw UpdateException(u"Cannot read the installer: "_s + file.errorString());
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, hence the null one, and OpenSSL offers it only as a
    // one-shot call, which is why the whole file is mapped. The mapping lasts as long as file
    // does. Only 1 means success: an error may be negative, which would count as true in a plain
    // test.
    const bool verified = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), data, size_t(size))
            == 1;
    if (!verified)
        throw UpdateException(u"Installer signature does not verify"_s);
}

QCoro::Task<void> verifyInstallerSignatureInBackground(QString filePath, QByteArray signature,
                                                       QByteArray publicKeyPem)
{
    // The failure crosses back as its text: the worker's exception stays on the worker.
    QFuture<QString> work = QtConcurrent::run([filePath, signature, publicKeyPem]() -> QString {
        try {
            verifyInstallerSignature(filePath, signature, publicKeyPem);
            return QString();
        } catch (const std::exception &error) {
            const QString text = errorText(error);
            // An empty string stands for success below, so an error without text needs a text
            // here.
            return text.isEmpty() ? u"Installer signature check failed"_s : text;
        }
    });
    const QString failure = co_await work;
    if (!failure.isEmpty())
        throw UpdateException(failure);
}

} // namespace varnesk
