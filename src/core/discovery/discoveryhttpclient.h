#pragma once

#include "core/protocol/messages.h"
#include "models/device.h"
#include "models/persistence/storedsecuritycontext.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

// Limits of an info answer: a peer can neither flood nor stall a probe with its body.
inline constexpr qint64 maxInfoBodyBytes = 64 * 1024;
inline constexpr int scanConcurrency = 50;
inline constexpr std::chrono::milliseconds scanProbeTimeout{500};
inline constexpr std::chrono::milliseconds registerTimeout{2000};

// The HTTP side of discovery: probes one address for a peer, registers this device with an
// announcer, probes a list of addresses 50 at a time. A probe, or a scan of a whole list, has a
// client of its own, closed with whatever is still open when it ends. Registrations share one
// client among all copies of this object: announcements arrive in floods, and a client per call
// would cost a pool and its set-up each time. Nothing here throws to its caller.
//
// Over HTTPS a peer's answer counts only when the certificate of the connection it came over is
// the one whose fingerprint the answer reports.
class DiscoveryHttpClient
{
public:
    explicit DiscoveryHttpClient(std::optional<StoredSecurityContext> securityContext = std::nullopt);

    QCoro::Task<std::optional<Device>> discover(bool https, QString host, qint64 port,
                                                std::chrono::milliseconds timeout);
    // True when the announcer answered.
    QCoro::Task<bool> registerWith(RegisterDto registration, Device announcer);
    QCoro::Task<void> scan(bool https, QStringList hosts, std::function<void(const Device &)> onFound, qint64 port,
                           std::chrono::milliseconds timeout = scanProbeTimeout);

private:
    struct Registrations;

    std::optional<StoredSecurityContext> m_securityContext;
    std::shared_ptr<Registrations> m_registrations;
};

// The hosts of the /24 network of localIp, 0 to 255 without localIp itself; empty for a text
// that is no dotted IPv4 address.
QStringList subnetHosts(const QString &localIp);

// The local addresses whose subnet is being scanned, shared by every scan of a notifier so that
// two overlapping scans of one network probe it once.
class SubnetScanner
{
public:
    using Probe = std::function<QCoro::Task<void>(QStringList hosts)>;

    // Scans the subnet of each address not already under way, all at once; completes when all
    // have ended. The first failure of a subnet scan is raised after all have ended.
    QCoro::Task<void> scanSubnets(QStringList localIps, Probe probe);
    bool isScanning(const QString &localIp) const { return m_scanning->contains(localIp); }

private:
    std::shared_ptr<QSet<QString>> m_scanning = std::make_shared<QSet<QString>>();
};

} // namespace varnesk
