/*
 * Makes self-signed RSA certificates with OpenSSL and hands them out both as PEM text and as Qt
 * objects. testTlsPair looks an index up in a map shared by the process and calls makePair only
 * when it is not there yet. A failure to generate the key or to sign throws.
 */
#include "support/testtls.h"

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace varnesk::test {

namespace {

// Turns an OpenSSL free function into a deleter type for unique_ptr, so the objects are also
// released when makePair throws.
template <auto Free>
struct Deleter
{
    template <typename T>
    void operator()(T *p) const { Free(p); }
};

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before the BIO is freed.
    return QByteArray(data, int(size));
}

TestTlsPair makePair(int index)
{
    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(EVP_RSA_gen(2048));
    if (!key)
        throw std::runtime_error("EVP_RSA_gen failed");
    std::unique_ptr<X509, Deleter<X509_free>> cert(X509_new());
    // Versions count from 0 here, so 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), index + 1);
    // Starting an hour in the past keeps the certificate valid for a clock that is slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const std::string cn = "Varnesk test " + std::to_string(index);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(cert.get(), name);
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("X509_sign failed");

    TestTlsPair pair;
    std::unique_ptr<BIO, Deleter<BIO_free_all>> keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    pair.keyPem = bioText(keyBio.get());
    std::unique_ptr<BIO, Deleter<BIO_free_all>> certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), cert.get());
    pair.certificatePem = bioText(certBio.get());
    pair.key = QSslKey(pair.keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    pair.certificate = QSslCertificate(pair.certificatePem, QSsl::Pem);
    pair.fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(pair.certificate.toDer(), QCryptographicHash::Sha256).toHex().toUpper());
    return pair;
}

} // namespace

const TestTlsPair &testTlsPair(int index)
{
    static std::mutex mutex;
    static std::map<int, TestTlsPair> pairs;
    // The lock is held while a pair is made, so threads asking for the same index get one pair.
    // References stay valid because a map does not move its elements when others are added.
    std::lock_guard lock(mutex);
    auto it = pairs.find(index);
    if (it == pairs.end())
        it = pairs.emplace(index, makePair(index)).first;
    return it->second;
}

} // namespace varnesk::test
