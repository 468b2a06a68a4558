/*
 * Finds peers over HTTP and announces this device to them. A lookup runs through probe, which asks
 * a host by way of fetchInfo and turns a failure into a log line and an empty result. A scan
 * spreads a list of hosts over a fixed number of workers that share one client and one position in
 * the list, and SubnetScanner runs one such scan per local address. Registrations take another
 * path: they share one long-lived client and count the requests in flight per fingerprint.
 */
#include "core/discovery/discoveryhttpclient.h"

#include "core/protocol/apiroute.h"
#include "core/security/securitycontext.h"
#include "core/security/trelvohttpclient.h"
#include "framework/async/timeout.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/text.h"

#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &log()
{
    static const Logger logger("DiscoveryHttpClient");
    return logger;
}

// The size is checked before a chunk is appended, so the buffer does not grow past the cap. With a
// cap of 10, chunks of 6 and 4 bytes pass, while 6 and 5 throw.
QCoro::Task<QByteArray> readCapped(ChunkSource body, qint64 cap)
{
    QByteArray all;
    while (auto chunk = co_await body()) {
        if (all.size() + chunk->size() > cap)
            throw FormatException(u"Info answer is larger than "_s + QString::number(cap) + u" bytes"_s);
        all += *chunk;
    }
    co_return all;
}

// A client made at its first use, so that an identity the TLS library refuses fails each call
// that needs it (and is logged there) rather than the run of calls as a whole.
class SharedClient
{
public:
    explicit SharedClient(std::optional<StoredSecurityContext> context)
        : m_context(std::move(context))
    {
    }

    // When creation throws, m_client stays empty, so the next call tries again.
    TrelvoHttpClient &get()
    {
        if (!m_client)
            m_client = createTrelvoHttpClient(m_context);
        return *m_client;
    }

    // Gives null instead of creating a client, for callers that only have something to tidy up if
    // one exists.
    TrelvoHttpClient *made() const { return m_client.get(); }

private:
    std::optional<StoredSecurityContext> m_context;
    std::unique_ptr<TrelvoHttpClient> m_client;
};

// What an info path answered, and the certificate of the connection it came over (empty over
// plain HTTP).
struct InfoAnswer
{
    InfoDto info;
    QByteArray certificate;
};

// One GET of an info path: 200 and a readable InfoDto, or an exception.
QCoro::Task<InfoAnswer> fetchInfo(std::shared_ptr<SharedClient> client, QUrl url, std::chrono::milliseconds timeout)
{
    HttpOptions options;
    options.headers = {{"user-agent", "Varnesk/2.1"}};
    options.openTimeout = timeout;
    options.headTimeout = timeout;
    // Every argument named: GCC 12 destroys temporaries of a co_await expression twice.
    auto request = client->get().stream("GET", url, HttpBody{}, options);
    HttpStreamedResponse response = co_await std::move(request);
    const QString shownUrl = loggableUrl(url);
    if (response.status != 200)
        throw VarneskException(u"Info "_s + shownUrl + u" returned "_s + QString::number(response.status));
    // The body gets the full timeout again, counted from here, so a whole request can last longer
    // than the timeout passed in.
    auto read = withTimeout(readCapped(std::move(response.body), maxInfoBodyBytes), timeout,
                            u"Info "_s + shownUrl + u" body timed out"_s);
    const QByteArray body = co_await std::move(read);
    requireUtf8(body, u"Info body");
    co_return InfoAnswer{InfoDto::deserialize(body), std::move(response.peerCertificate)};
}

// Asks with the legacy version first and the current one second. A StateError, such as a missing
// or differing fingerprint, gives up on the host at once; any other exception moves on to the next
// version. Failures do not reach the caller, who gets an empty result.
QCoro::Task<std::optional<Device>> probe(std::shared_ptr<SharedClient> client, bool https, QString host,
                                         qint64 port, std::chrono::milliseconds timeout)
{
    // A named array: a braced list's hidden array would not survive the loop's suspensions.
    static constexpr std::array<QStringView, 2> versions{legacyProtocolVersion, protocolVersion};
    for (const QStringView version : versions) {
        Device target;
        target.ip = host;
        target.port = port;
        target.https = https;
        target.version = version.toString();
        const QUrl url(varnesk::target(ApiRoute::info, target));
        std::exception_ptr failure;
        bool final = false;
        try {
            auto asking = fetchInfo(client, url, timeout);
            const InfoAnswer answer = co_await std::move(asking);
            const InfoDto &info = answer.info;
            if (!info.fingerprint || info.fingerprint->isEmpty())
                throw StateError(u"Info "_s + loggableUrl(url) + u" did not include a certificate fingerprint"_s);
            // The answer is bound to the certificate of the connection it came over.
            if (!answer.certificate.isEmpty()) {
                const QString computed = certificateFingerprint(answer.certificate);
                if (!sameFingerprint(computed, *info.fingerprint))
                    throw StateError(u"Fingerprint mismatch for "_s + host + u": expected "_s + *info.fingerprint
                                     + u", got "_s + computed);
            }
            co_return info.toDevice(host, port, https, HttpDiscovery{host});
        } catch (const StateError &) {
            failure = std::current_exception();
            final = true;
        } catch (...) {
            failure = std::current_exception();
        }
        log().fine(u"Info "_s + loggableUrl(url) + u" failed: "_s + logSafe(errorText(failure)));
        if (final)
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<void> scanWorker(std::shared_ptr<SharedClient> client, bool https,
                             std::shared_ptr<const QStringList> hosts, std::shared_ptr<qsizetype> next,
                             std::function<void(const Device &)> onFound, qint64 port,
                             std::chrono::milliseconds timeout)
{
    // The position is read and advanced with no suspension in between, so two workers cannot take
    // the same host. It is not atomic, so the workers must share one thread. With three hosts and
    // two workers, they take 0 and 1, and whichever finishes first takes 2.
    while (*next < hosts->size()) {
        const QString host = hosts->at((*next)++);
        auto probing = probe(client, https, host, port, timeout);
        if (auto device = co_await std::move(probing))
            onFound(*device);
    }
}

QCoro::Task<void> scanOne(std::shared_ptr<QSet<QString>> scanning, QString localIp, SubnetScanner::Probe probe)
{
    std::exception_ptr failure;
    try {
        auto probing = probe(subnetHosts(localIp));
        co_await std::move(probing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, and before the rethrow; otherwise a failed address
    // would count as being scanned for good and be skipped from then on.
    scanning->remove(localIp);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

struct DiscoveryHttpClient::Registrations
{
    explicit Registrations(std::optional<StoredSecurityContext> context)
        : client(std::move(context))
    {
    }

    SharedClient client;
    // Registrations in flight by pinned fingerprint (upper case): the pool of a fingerprint goes
    // when its last one ends, so peers met once leave nothing behind.
    QHash<QString, int> pinned;
};

DiscoveryHttpClient::DiscoveryHttpClient(std::optional<StoredSecurityContext> securityContext)
    : m_securityContext(securityContext)
    , m_registrations(std::make_shared<Registrations>(std::move(securityContext)))
{
}

// Each call gets a client of its own, which goes when the probe ends, so no connection is kept
// between calls.
QCoro::Task<std::optional<Device>> DiscoveryHttpClient::discover(bool https, QString host, qint64 port,
                                                                 std::chrono::milliseconds timeout)
{
    return probe(std::make_shared<SharedClient>(m_securityContext), https, std::move(host), port, timeout);
}

QCoro::Task<bool> DiscoveryHttpClient::registerWith(RegisterDto registration, Device announcer)
{
    bool answered = false;
    // This copy keeps the client and the counts alive if the object is destroyed during the
    // request; no member is used after the wait.
    const std::shared_ptr<Registrations> shared = m_registrations;
    // Upper case makes one key of a fingerprint that peers write in different cases.
    const QString pin = announcer.fingerprint.toUpper();
    ++shared->pinned[pin];
    try {
        HttpBody body;
        body.bytes = serializeJson(registration.toJson());
        body.contentType = "application/json; charset=utf-8";
        HttpOptions options;
        options.openTimeout = registerTimeout;
        options.headTimeout = registerTimeout;
        options.expectedFingerprint = announcer.fingerprint;
        // The answer is not looked at; dropping the response discards its body.
        auto request = shared->client.get().stream("POST", QUrl(target(ApiRoute::register_, announcer)),
                                                   std::move(body), options);
        co_await std::move(request);
        // Reached for an error status too: true means that the peer replied, not that it accepted
        // the registration.
        answered = true;
    } catch (const std::exception &error) {
        log().fine(u"Register to "_s + logSafe(announcer.alias) + u" failed: "_s + logSafe(errorText(error)));
    }
    // Two overlapping registrations to one peer count up to 2; the first to end leaves 1 and the
    // pool open, the second reaches 0 and closes it. A failed request gets here as well, even when
    // no client could be made, hence made() and not get().
    if (--shared->pinned[pin] == 0) {
        shared->pinned.remove(pin);
        if (TrelvoHttpClient *client = shared->client.made())
            client->closePinned(pin);
    }
    co_return answered;
}

QCoro::Task<void> DiscoveryHttpClient::scan(bool https, QStringList hosts, std::function<void(const Device &)> onFound,
                                            qint64 port, std::chrono::milliseconds timeout)
{
    auto shared = std::make_shared<const QStringList>(std::move(hosts));
    auto next = std::make_shared<qsizetype>(0);
    // An exception from the callback is logged here; let through, it would end the worker and then
    // fail the whole scan.
    auto deliver = [onFound = std::move(onFound)](const Device &device) {
        try {
            onFound(device);
        } catch (const std::exception &error) {
            log().warning(u"Found device not taken"_s, error);
        }
    };
    // One client for the whole wave: idle connections to the peers that answered stay until it ends.
    const auto client = std::make_shared<SharedClient>(m_securityContext);
    std::vector<QCoro::Task<void>> workers;
    workers.reserve(scanConcurrency);
    for (int i = 0; i < scanConcurrency; ++i)
        workers.push_back(scanWorker(client, https, shared, next, deliver, port, timeout));
    // QCoro tasks start when they are created, so the workers already run side by side and this
    // loop only waits for them. With fewer hosts than workers, the surplus ones find the list used
    // up and end.
    for (auto &worker : workers)
        co_await std::move(worker);
}

QStringList subnetHosts(const QString &localIp)
{
    const QHostAddress address(localIp);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    const QString prefix = localIp.section(u'.', 0, 2);
    QStringList hosts;
    hosts.reserve(255);
    for (int n = 0; n <= 255; ++n) {
        QString host = prefix + u'.' + QString::number(n);
        if (host != localIp)
            hosts << std::move(host);
    }
    return hosts;
}

QCoro::Task<void> SubnetScanner::scanSubnets(QStringList localIps, Probe probe)
{
    auto scanning = m_scanning;
    std::vector<QCoro::Task<void>> scans;
    for (const QString &ip : localIps) {
        if (scanning->contains(ip))
            continue;
        // Must come before scanOne, which starts at once and removes the address when done;
        // inserted afterwards, the address of a scan that ended immediately would stay in the set.
        scanning->insert(ip);
        scans.push_back(scanOne(scanning, ip, probe));
    }
    // A failure does not stop the wait for the remaining scans. Only the first exception, in the
    // order of the list, is passed on.
    std::exception_ptr first;
    for (auto &scan : scans) {
        try {
            co_await std::move(scan);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace varnesk
