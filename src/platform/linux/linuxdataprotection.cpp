/*
 * Seals small secrets with AES-256-GCM under a 32-byte key that lives in the desktop keyring or,
 * failing that, in a base64 file. prepare loads keys into m_keys or notes in m_failures why it
 * could not, and protect and unprotect then work from these maps without waiting. Each sealed
 * value carries a byte naming the place of its key, by which prepare loads that key and unprotect
 * picks it.
 */
#include "platform/linux/linuxdataprotection.h"

#include "framework/async/signalwait.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "platform/privatefile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("DataProtection");

// magic, format version, key place, then the nonce, the cipher text and the tag.
constexpr char kMagic[] = {'V', 'K', 'S'};
// Three bytes of magic, one of version and one of key place. GCM authenticates them along with the
// cipher text, so a value with an altered header does not open.
constexpr int kHeaderSize = 5;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

// One of these names on the bus is enough for secretServiceAnswers.
const QStringList kKeyringServices = {u"org.freedesktop.secrets"_s, u"org.kde.kwalletd5"_s,
                                      u"org.kde.kwalletd6"_s};

// Frees the context on every way out of protect and unprotect, the throwing ones included.
struct CipherDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

QString placeName(LinuxDataProtection::KeyPlace place)
{
    return place == LinuxDataProtection::KeyPlace::secretService ? u"the Secret Service"_s
                                                                 : u"the key file"_s;
}

QByteArray randomBytes(int size)
{
    // The buffer starts uninitialised, so a failure of RAND_bytes has to throw and must not return
    // it.
    QByteArray bytes(size, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), size) != 1)
        throw StateError(u"No random bytes available"_s);
    return bytes;
}

// Asks the bus daemon itself; nullopt stands for an error as well as for no answer in time. The
// call gives up after 2 seconds, and the wait of 3 seconds around it is an outer bound, so the
// call's own timeout normally comes first.
QCoro::Task<std::optional<QDBusMessage>> busCall(QDBusConnection bus, QString method, QVariantList args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, method);
    message.setArguments(args);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, 2000));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished, std::chrono::seconds(3));
    if (!watcher->isFinished() || watcher->isError())
        co_return std::nullopt;
    co_return watcher->reply();
}

} // namespace

LinuxDataProtection::LinuxDataProtection()
    : LinuxDataProtection(Options{})
{
}

LinuxDataProtection::LinuxDataProtection(Options options)
    : m_options(std::move(options))
{
    if (m_options.keyFilePath.isEmpty())
        m_options.keyFilePath = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
            + u"/identity-sealing.key"_s;
}

// Looks only at the header; whether the rest is genuine shows in unprotect. The shortest accepted
// value has 5 + 12 + 16 = 33 bytes, an empty secret, and this bound keeps the indexing here and
// the size arithmetic in unprotect within range.
std::optional<LinuxDataProtection::KeyPlace> LinuxDataProtection::keyPlaceOf(QByteArrayView sealed)
{
    if (sealed.size() < kHeaderSize + kNonceSize + kTagSize
        || QByteArrayView(sealed.data(), 3) != QByteArrayView(kMagic, 3) || sealed[3] != 1)
        return std::nullopt;
    // The cast takes any byte, so the result has to be compared with the known places.
    const auto place = static_cast<KeyPlace>(sealed[4]);
    if (place != KeyPlace::secretService && place != KeyPlace::file)
        return std::nullopt;
    return place;
}

QCoro::Task<void> LinuxDataProtection::prepare(std::optional<QByteArray> sealed)
{
    // An existing value opens only with the key that sealed it, so none is created here. A value
    // of unknown form loads nothing, and unprotect reports it.
    if (sealed) {
        if (const auto place = keyPlaceOf(*sealed))
            co_await load(*place, false);
        co_return;
    }
    if (m_sealingPlace)
        co_return;
    if (co_await secretServiceAnswers()) {
        co_await load(KeyPlace::secretService, true);
        if (m_keys.contains(KeyPlace::secretService)) {
            m_sealingPlace = KeyPlace::secretService;
            co_return;
        }
    } else {
        m_failures[KeyPlace::secretService] = {u"no Secret Service answers"_s};
    }
    // Reached when no service answers, and also when one answers but load got no key from it, for
    // example because the stored key is damaged.
    co_await load(KeyPlace::file, true);
    if (m_keys.contains(KeyPlace::file)) {
        m_sealingPlace = KeyPlace::file;
        // Both ways to this point have left a reason for the Secret Service in m_failures, which
        // the message quotes.
        log.warning(u"The key that protects this device's identity is kept in "_s
                        + m_options.keyFilePath + u", readable only by this user, because "_s
                        + m_failures[KeyPlace::secretService].text);
    }
}

// Gets one key into m_keys or records why that failed. Standard exceptions from the key sources
// end here, since prepare must not throw for an unavailable key. A failure is not final: the next
// call tries again, and success erases the old reason.
QCoro::Task<void> LinuxDataProtection::load(KeyPlace place, bool create)
{
    if (m_keys.contains(place))
        co_return;
    try {
        QByteArray key;
        if (place == KeyPlace::file) {
            key = fileKey(create);
        } else {
            if (!co_await secretServiceAnswers())
                throw StateError(u"no Secret Service answers"_s);
            key = co_await keyringKey(create);
        }
        m_keys[place] = key;
        m_failures.erase(place);
    } catch (const FormatException &e) {
        // The damaged flag makes unprotect throw a FormatException; for other failures it throws a
        // StateError.
        m_failures[place] = {e.message(), true};
    } catch (const std::exception &e) {
        m_failures[place] = {errorText(e)};
    }
}

QCoro::Task<bool> LinuxDataProtection::secretServiceAnswers()
{
    // Without this check a keychain job could wait long for a bus or a service that is not there.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    for (const QString &name : kKeyringServices) {
        QVariantList args;
        args << name;
        const auto owned = co_await busCall(bus, u"NameHasOwner"_s, std::move(args));
        if (owned && !owned->arguments().isEmpty() && owned->arguments().constFirst().toBool())
            co_return true;
    }
    // No service is running, but the bus can start an activatable one when it is first called, so
    // that counts as an answer too.
    const auto activatable = co_await busCall(bus, u"ListActivatableNames"_s, QVariantList());
    if (!activatable || activatable->arguments().isEmpty())
        co_return false;
    const QStringList names = activatable->arguments().constFirst().toStringList();
    for (const QString &name : kKeyringServices) {
        if (names.contains(name))
            co_return true;
    }
    co_return false;
}

QCoro::Task<QByteArray> LinuxDataProtection::keyringKey(bool create)
{
    // What a job answered, taken as it finishes: the job deletes itself right after.
    struct Outcome
    {
        QKeychain::Error error = QKeychain::NoError;
        QString errorString;
        QByteArray data;
    };
    // The lambda is a coroutine that reaches m_options through its capture, so the lambda object
    // has to outlive each job's wait. As a local of this coroutine it does.
    const auto run = [this](QKeychain::Job *job) -> QCoro::Task<Outcome> {
        // The job deletes itself when done, also when we stop waiting for it.
        job->setAutoDelete(true);
        // With the fallback the keychain library could store the key in plain text by itself;
        // without it the job fails, and prepare turns to the key file.
        job->setInsecureFallback(false);
        job->setKey(m_options.entry);
        // The wait is set up before start(), since a finish signalled earlier would be missed.
        auto finishing = awaitSignal(job, &QKeychain::Job::finished, m_options.keyringTimeout,
                                     [](QKeychain::Job *done) {
                                         // A write job has nothing to hand back: the cast gives
                                         // null and data stays empty.
                                         const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done);
                                         return Outcome{done->error(), done->errorString(),
                                                        read ? read->binaryData() : QByteArray()};
                                     });
        job->start();
        auto outcome = co_await std::move(finishing);
        if (!outcome)
            throw TimeoutException(u"The Secret Service did not answer"_s);
        co_return *outcome;
    };

    auto readJob = run(new QKeychain::ReadPasswordJob(m_options.service));
    const Outcome read = co_await std::move(readJob);
    if (read.error == QKeychain::NoError) {
        // A key of the wrong size is not replaced, even with create set; the error leads prepare
        // on to the key file.
        if (read.data.size() != kKeySize)
            throw FormatException(u"The key in the Secret Service is damaged"_s);
        co_return read.data;
    }
    // Only a missing entry may lead to a new key. After any other error a key may still be there,
    // and writing over it would make everything sealed with it unreadable.
    if (read.error != QKeychain::EntryNotFound || !create)
        throw StateError(u"The Secret Service refused the key: "_s + read.errorString);

    const QByteArray key = randomBytes(kKeySize);
    auto *write = new QKeychain::WritePasswordJob(m_options.service);
    write->setBinaryData(key);
    auto writeJob = run(write);
    const Outcome written = co_await std::move(writeJob);
    // The key is handed out only once it is stored; a value sealed with an unstored key could not
    // be opened in a later run.
    if (written.error != QKeychain::NoError)
        throw StateError(u"The Secret Service did not store the key: "_s + written.errorString);
    co_return key;
}

QByteArray LinuxDataProtection::fileKey(bool create)
{
    const QString &path = m_options.keyFilePath;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(u"Cannot read the key file "_s + path);
        const QByteArray stored = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw StateError(u"Cannot read the key file "_s + path + u": "_s + file.errorString());
        file.close();
        // A 32-byte key makes 44 base64 characters. trimmed() lets a trailing line break pass,
        // while a foreign character inside stops the decoding and counts as damage.
        const auto key = QByteArray::fromBase64Encoding(stored.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        QString damage;
        if (stored.isEmpty())
            damage = u"it is empty"_s;
        else if (!key || key.decoded.isEmpty())
            damage = u"it holds no base64 key"_s;
        else if (key.decoded.size() != kKeySize)
            damage = u"it holds a key of "_s + QString::number(key.decoded.size()) + u" bytes, not "_s
                + QString::number(kKeySize);
        else
            return *key;
        const QString told = u"The key file "_s + path + u" is damaged: "_s + damage;
        // Without create the caller wants to open an existing value, for which a new key is of no
        // use.
        if (!create)
            throw FormatException(told);
        // Nothing sealed with it opens again, and a new key takes its place: the bytes are kept.
        if (stored.isEmpty())
            log.warning(told + u"; a new key is made in its place"_s);
        else
            log.warning(told + u"; it is kept as "_s + keepAside(path, stored) + u" and a new key is made"_s);
    } else if (!create) {
        throw StateError(u"The key file "_s + path + u" is missing"_s);
    }
    const QByteArray key = randomBytes(kKeySize);
    // Stored before it is returned, as in keyringKey: if the write throws, load records a failure
    // and nothing gets sealed with this key.
    writePrivateFile(path, key.toBase64());
    return key;
}

QByteArray LinuxDataProtection::protect(QByteArrayView plain) const
{
    // Names the recorded failure of each place; the list is empty when prepare has not run.
    if (!m_sealingPlace) {
        QStringList reasons;
        for (const auto &[place, failure] : m_failures)
            reasons << placeName(place) + u": "_s + failure.text;
        throw StateError(u"No key to protect data with ("_s + reasons.join(u"; "_s) + u')');
    }
    const QByteArray &key = m_keys.at(*m_sealingPlace);
    QByteArray out;
    out.append(kMagic, 3);
    out.append(char(1));
    out.append(char(*m_sealingPlace));
    // Each call draws a new nonce, because GCM loses its protection when a nonce repeats under the
    // same key.
    out.append(randomBytes(kNonceSize));
    // For a 100-byte secret cipherAt is 5 + 12 = 17, the cipher text fills bytes 17 to 116 and the
    // tag 117 to 132, 133 bytes in all. GCM does not pad, so cipher text and plain text are
    // equally long.
    const qsizetype cipherAt = out.size();
    out.resize(cipherAt + plain.size() + kTagSize);

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    // Taken after the resize, which may move the bytes.
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int length = 0;
    int tail = 0;
    // The chain runs in order and stops at the first failure: key and nonce, the header as
    // authenticated data (hence no output buffer), the plain text, the end, and last the tag,
    // which exists only after the final step. The 12-byte nonce is GCM's default length, so it is
    // not set separately.
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), o + kHeaderSize) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &length, o, kHeaderSize) != 1
        || EVP_EncryptUpdate(ctx.get(), o + cipherAt, &length,
                             reinterpret_cast<const unsigned char *>(plain.data()), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), o + cipherAt + length, &tail) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                               o + cipherAt + plain.size()) != 1)
        throw StateError(u"Sealing failed"_s);
    return out;
}

QByteArray LinuxDataProtection::unprotect(QByteArrayView sealed) const
{
    const auto place = keyPlaceOf(sealed);
    if (!place)
        throw FormatException(u"The protected data is not in a known form"_s);
    // The value's own place decides, not m_sealingPlace: a value sealed with the file key still
    // needs that key after new ones are sealed through the keyring.
    const auto key = m_keys.find(*place);
    if (key == m_keys.end()) {
        const auto failure = m_failures.find(*place);
        if (failure != m_failures.end() && failure->second.damaged)
            throw FormatException(failure->second.text);
        throw StateError(u"The key of the protected data is not available in "_s + placeName(*place)
                         + (failure != m_failures.end() ? u": "_s + failure->second.text : QString()));
    }
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.data());
    const qsizetype cipherAt = kHeaderSize + kNonceSize;
    // 133 sealed bytes give 133 - 17 - 16 = 100; the shortest value gives 0.
    const qsizetype cipherSize = sealed.size() - cipherAt - kTagSize;
    QByteArray plain(cipherSize, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(plain.data());
    // A copy, since the control call takes a pointer to writable memory.
    QByteArray tag(sealed.data() + cipherAt + cipherSize, kTagSize);

    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int tail = 0;
    // Mirrors the order in protect, except that the tag is set before the final step, which checks
    // it. Until that succeeds, plain holds unverified bytes; a wrong key or a changed byte ends in
    // the exception, and they are dropped.
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key->second.constData()),
                              in + kHeaderSize) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &length, in, kHeaderSize) != 1
        || EVP_DecryptUpdate(ctx.get(), p, &length, in + cipherAt, int(cipherSize)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), p + length, &tail) != 1)
        throw FormatException(u"The protected data does not open with the key in "_s + placeName(*place)
                              + (*place == KeyPlace::file ? u' ' + m_options.keyFilePath : QString()));
    return plain;
}

std::unique_ptr<DataProtection> createDataProtection()
{
    return std::make_unique<LinuxDataProtection>();
}

} // namespace varnesk
