/*
 * Builds a TLS identity with OpenSSL and reads certificates back from PEM text. Generation runs
 * from key to signing request to self-signed certificate to PEM blocks. The hash and public key
 * are then taken from the finished PEM by the same functions that callers use on a certificate
 * from elsewhere, so both ways give equal values. OpenSSL objects sit in owning pointers while a
 * step may throw, and a failed OpenSSL call leaves as a TlsException. The background variant runs
 * the same blocking function on a pool thread and hands its result to the awaiting coroutine.
 */
#include "core/security/securitycontext.h"

#include "framework/errors.h"
#include "framework/http/tlsconfig.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <variant>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Makes a deleter type out of an OpenSSL free function, so the pointers below release their object
// on an early throw as well as on return.
template <auto Free>
struct Deleter
{
    template <typename T>
    void operator()(T *p) const { Free(p); }
};

using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using X509ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using EncoderPtr = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX_free>>;

// Reports the oldest entry of OpenSSL's per-thread error queue, then empties the queue so that a
// later failure on this thread does not show a stale reason. With nothing queued, the text is the
// step alone.
[[noreturn]] void throwOpenSsl(const char *step)
{
    QString text = QString::fromLatin1(step);
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += u": "_s + QString::fromLatin1(buffer);
    }
    ERR_clear_error();
    throw TlsException(text);
}

// OpenSSL calls fail with 0 or a negative number. The signing calls return the signature length on
// success, so the test is for above zero, not for 1.
void check(int result, const char *step)
{
    if (result <= 0)
        throwOpenSsl(step);
}

// The armour with the base64 in lines of 64 characters.
QString pemBlock(QLatin1StringView label, const QByteArray &der, QStringView lineSeparator)
{
    const QByteArray base64 = der.toBase64();
    QStringList lines;
    // mid stops at the end of the data, so the last line may be short: 100 base64 characters give
    // lines of 64 and 36.
    for (qsizetype i = 0; i < base64.size(); i += 64)
        lines << QString::fromLatin1(base64.mid(i, 64));
    // The separator goes only between base64 lines; the breaks next to the armour are plain LF
    // whatever the caller passes.
    return u"-----BEGIN "_s + label + u"-----\n"_s + lines.join(lineSeparator) + u"\n-----END "_s
        + label + u"-----"_s;
}

QByteArray certificateDer(const QString &certificatePem)
{
    QString text = certificatePem;
    // A carriage return left at a line's end would count as an illegal base64 character below.
    text.replace(u"\r\n"_s, u"\n"_s);
    QString body;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!line.isEmpty() && !line.startsWith(u"---"))
            body += line;
    }
    // The default mode skips illegal characters and would yield other bytes, hence another
    // fingerprint; this mode reports them.
    auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatException(u"Invalid base64 in certificate"_s);
    return *decoded;
}

X509Ptr parseCertificate(const QByteArray &der)
{
    // d2i_X509 moves the pointer it is given past the bytes it parsed, so it gets a local one.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509Ptr cert(d2i_X509(nullptr, &p, long(der.size())));
    if (!cert)
        throwOpenSsl("Cannot parse the certificate");
    return cert;
}

void addEmptyEntry(X509_NAME *name, int nid)
{
    // The text form refuses an empty value (country needs two letters), so give the type.
    static const unsigned char empty[] = "";
    check(X509_NAME_add_entry_by_NID(name, nid, V_ASN1_UTF8STRING, empty, 0, -1, 0),
          "Cannot build the certificate name");
}

X509NamePtr subjectName()
{
    X509NamePtr name(X509_NAME_new());
    if (!name)
        throwOpenSsl("Cannot build the certificate name");
    static const unsigned char cn[] = "Varnesk User";
    // sizeof counts the closing zero, which must not enter the name: 13 - 1 = 12 bytes. Position
    // -1 appends, so the entries keep the order of the calls.
    check(X509_NAME_add_entry_by_NID(name.get(), NID_commonName, V_ASN1_UTF8STRING, cn,
                                     int(sizeof cn - 1), -1, 0),
          "Cannot build the certificate name");
    for (int nid : {NID_organizationName, NID_organizationalUnitName, NID_localityName,
                    NID_stateOrProvinceName, NID_countryName})
        addEmptyEntry(name.get(), nid);
    return name;
}

QByteArray privateKeyDerPkcs1(EVP_PKEY *key)
{
    // For an RSA key "type-specific" selects PKCS#1, the structure that the "RSA PRIVATE KEY"
    // label announces; PKCS#8 would need another label.
    EncoderPtr encoder(OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "DER",
                                                     "type-specific", nullptr));
    // A context can be created without an encoder that fits the request, so the count is tested
    // too.
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0)
        throwOpenSsl("No encoder for the private key");
    unsigned char *data = nullptr;
    size_t size = 0;
    check(OSSL_ENCODER_to_data(encoder.get(), &data, &size), "Cannot encode the private key");
    QByteArray der(reinterpret_cast<const char *>(data), qsizetype(size));
    // This buffer holds the private key, so it is wiped before it is freed; der has its own copy.
    OPENSSL_clear_free(data, size);
    return der;
}

// Works for the i2d functions: given a null target they allocate the buffer themselves, which is
// why it is freed here after copying.
template <typename T, typename Encode>
QByteArray toDer(T *object, Encode encode, const char *step)
{
    unsigned char *data = nullptr;
    const int size = encode(object, &data);
    if (size <= 0)
        throwOpenSsl(step);
    QByteArray der(reinterpret_cast<const char *>(data), size);
    OPENSSL_free(data);
    return der;
}

} // namespace

StoredSecurityContext generateSecurityContext()
{
    PKeyPtr key(EVP_RSA_gen(2048));
    if (!key)
        throwOpenSsl("Cannot generate the RSA key");

    X509ReqPtr request(X509_REQ_new());
    if (!request)
        throwOpenSsl("Cannot create the certificate request");
    const X509NamePtr name = subjectName();
    check(X509_REQ_set_version(request.get(), 0), "Cannot build the certificate request");
    check(X509_REQ_set_subject_name(request.get(), name.get()), "Cannot build the certificate request");
    check(X509_REQ_set_pubkey(request.get(), key.get()), "Cannot build the certificate request");
    check(X509_REQ_sign(request.get(), key.get(), EVP_sha256()), "Cannot sign the certificate request");

    X509Ptr cert(X509_new());
    if (!cert)
        throwOpenSsl("Cannot create the certificate");
    check(X509_set_version(cert.get(), X509_VERSION_3), "Cannot build the certificate");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1), "Cannot build the certificate");
    check(X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(request.get())),
          "Cannot build the certificate");
    // Issuer and subject are the same name, and the certificate is signed with its own key below:
    // that makes it self-signed.
    check(X509_set_issuer_name(cert.get(), X509_REQ_get_subject_name(request.get())),
          "Cannot build the certificate");
    // Both times count from now: offset 0 for the start, 3650 days for the end.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0)
        || !X509_time_adj_ex(X509_getm_notAfter(cert.get()), 3650, 0, nullptr))
        throwOpenSsl("Cannot set the certificate validity");
    // This call returns a reference of its own, which has to be released, unlike the subject name
    // above, which stays the request's.
    PKeyPtr requestKey(X509_REQ_get_pubkey(request.get()));
    if (!requestKey)
        throwOpenSsl("Cannot read the request's key");
    check(X509_set_pubkey(cert.get(), requestKey.get()), "Cannot build the certificate");
    // Signing comes last because the signature covers the fields set above; a later change would
    // invalidate it.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()), "Cannot sign the certificate");

    StoredSecurityContext context;
    context.certificate = pemBlock("CERTIFICATE"_L1, toDer(cert.get(), i2d_X509, "Cannot encode the certificate"),
                                   u"\r\n");
    context.certificateHash = calculateHashOfCertificate(context.certificate);
    context.publicKey = extractPublicKeyFromCertificate(context.certificate);
    context.privateKey = pemBlock("RSA PRIVATE KEY"_L1, privateKeyDerPkcs1(key.get()), u"\n");
    return context;
}

QCoro::Task<StoredSecurityContext> generateSecurityContextInBackground()
{
    // QtConcurrent passes only QException through a future, so carry the error text by hand.
    using Outcome = std::variant<StoredSecurityContext, QString>;
    Outcome outcome = co_await QtConcurrent::run([]() -> Outcome {
        try {
            return generateSecurityContext();
        } catch (const std::exception &e) {
            return errorText(e);
        }
    });
    // A failure on the worker, whatever its type was there, reaches the awaiting caller as a
    // TlsException with the same text.
    if (auto *error = std::get_if<QString>(&outcome))
        throw TlsException(*error);
    co_return std::get<StoredSecurityContext>(std::move(outcome));
}

QString calculateHashOfCertificate(const QString &certificatePem)
{
    return certificateFingerprint(certificateDer(certificatePem));
}

QString extractPublicKeyFromCertificate(const QString &certificatePem)
{
    const X509Ptr cert = parseCertificate(certificateDer(certificatePem));
    // This pointer belongs to cert, so it is not freed here and must not outlive it.
    X509_PUBKEY *publicKey = X509_get_X509_PUBKEY(cert.get());
    if (!publicKey)
        throwOpenSsl("The certificate has no public key");
    return pemBlock("PUBLIC KEY"_L1, toDer(publicKey, i2d_X509_PUBKEY, "Cannot encode the public key"),
                    u"\n");
}

bool sameFingerprint(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace varnesk
