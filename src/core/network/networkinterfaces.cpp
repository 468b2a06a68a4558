/*
 * Lists the machine's network interfaces, filters them by address patterns, ranks their IPv4
 * addresses and signals when they may have changed. The filtering and watching code takes a
 * lister, which lanInterfaceList() can serve as, instead of asking Qt itself. getLocalIps() is the
 * full path: it looks up the Wi-Fi address, filters the interfaces, gathers their addresses and
 * ranks the result.
 */
#include "core/network/networkinterfaces.h"

#include "framework/logger.h"

#include <QFileInfo>
#include <QNetworkInformation>
#include <QNetworkInterface>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger interfaceLog("NetworkInterface");

constexpr int connectivityPollMs = 3000;

// Qt's type can miss a wireless adapter, so the folder that Linux keeps for one in sysfs decides
// the rest.
bool isWireless(const QNetworkInterface &iface)
{
    if (iface.type() == QNetworkInterface::Wifi || iface.type() == QNetworkInterface::Ieee80211)
        return true;
    return QFileInfo::exists(u"/sys/class/net/"_s + iface.name() + u"/wireless"_s);
}

bool anyMatch(const QStringList &addresses, const QList<QRegularExpression> &filters)
{
    for (const auto &address : addresses) {
        for (const auto &filter : filters) {
            if (filter.match(address).hasMatch())
                return true;
        }
    }
    return false;
}

// Keeps an absent filter apart from an empty one: an empty whitelist matches nothing and so blocks
// every interface, while an absent one blocks none.
std::optional<QList<QRegularExpression>> compile(const std::optional<QStringList> &filters)
{
    if (!filters)
        return std::nullopt;
    QList<QRegularExpression> out;
    for (const auto &f : *filters)
        out.append(buildRegExpFromIpFilter(f));
    return out;
}

// Lists the interfaces on a timer and compares. The list from the constructor is the baseline, so
// the starting state raises no signal. The comparison covers order too, so a reordered list counts
// as a change.
class PollingWatcher : public ConnectivityWatcher
{
public:
    explicit PollingWatcher(InterfaceLister lister) : m_lister(std::move(lister))
    {
        m_last = m_lister();
        m_timer.setInterval(connectivityPollMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto now = m_lister();
            if (now != m_last) {
                m_last = std::move(now);
                notifyChanged();
            }
        });
        m_timer.start();
    }

private:
    InterfaceLister m_lister;
    QList<NetworkInterfaceInfo> m_last;
    QTimer m_timer;
};

} // namespace

QList<NetworkInterfaceInfo> lanInterfaceList()
{
    QList<NetworkInterfaceInfo> out;
    const auto all = QNetworkInterface::allInterfaces();
    for (const auto &iface : all) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        NetworkInterfaceInfo info{iface.name(), {}, isWireless(iface), iface.index()};
        for (const auto &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isLoopback() || ip.isLinkLocal())
                continue;
            QHostAddress plain = ip;
            // A zone suffix on an IPv6 address, such as %eth0, would end up in the text and keep
            // an exact filter from matching.
            plain.setScopeId({});
            info.addresses.append(plain.toString());
        }
        if (!info.addresses.isEmpty())
            out.append(std::move(info));
    }
    return out;
}

QRegularExpression buildRegExpFromIpFilter(const QString &filter)
{
    QString pattern = filter;
    pattern.replace(u"."_s, u"\\."_s);
    pattern.replace(u"*"_s, u"[^.]+"_s);
    return QRegularExpression(u"^"_s + pattern + u"$"_s);
}

QCoro::Task<QList<NetworkInterfaceInfo>> getNetworkInterfaces(
    InterfaceLister lister, std::optional<QStringList> blacklist,
    std::optional<QStringList> whitelist)
{
    const auto white = compile(whitelist);
    const auto black = compile(blacklist);
    QList<NetworkInterfaceInfo> allowed;
    for (auto &iface : lister()) {
        bool ignored = false;
        // An interface passes or fails as a whole: one whitelisted address brings in all its
        // addresses, one blacklisted address drops them all. The blacklist still applies to what
        // the whitelist lets through.
        if (white && !anyMatch(iface.addresses, *white))
            ignored = true;
        else if (black && anyMatch(iface.addresses, *black))
            ignored = true;
        if (ignored) {
            interfaceLog.info(u"Ignore network interface "_s + iface.name + u" (["_s
                              + iface.addresses.join(u", "_s) + u"])"_s);
            continue;
        }
        allowed.append(std::move(iface));
    }
    co_return allowed;
}

std::optional<QString> wifiAddress(const QList<NetworkInterfaceInfo> &interfaces)
{
    for (const auto &iface : interfaces) {
        if (!iface.wireless)
            continue;
        for (const auto &a : iface.addresses) {
            if (!a.contains(u':'))
                return a;
        }
    }
    return std::nullopt;
}

QStringList rankIpAddresses(const QStringList &addresses, const std::optional<QString> &wifi)
{
    auto sorted = [](QStringList list, const std::optional<QString> &primary) {
        // The stable sort keeps addresses with equal scores in their given order.
        auto score = [&](const QString &a) {
            if (primary && a == *primary)
                return 10;
            return a.endsWith(u".1"_s) ? 0 : 1;
        };
        std::stable_sort(list.begin(), list.end(),
                         [&](const QString &x, const QString &y) { return score(x) > score(y); });
        return list;
    };
    if (!wifi)
        return sorted(addresses, std::nullopt);
    if (addresses.isEmpty())
        return {*wifi};
    QStringList list{*wifi};
    for (const auto &a : addresses) {
        if (!list.contains(a))
            list.append(a);
    }
    // Without a primary it scores 0 and leads only the others ending in .1.
    if (wifi->endsWith(u".1"_s))
        return sorted(list, std::nullopt);
    return sorted(list, wifi);
}

QCoro::Task<QStringList> getLocalIps(InterfaceLister lister, std::optional<QStringList> blacklist,
                                     std::optional<QStringList> whitelist)
{
    std::optional<QString> wifi;
    try {
        wifi = wifiAddress(lister());
    } catch (...) {
        // no Wi-Fi address then; the ranking goes on without it
    }
    const auto allowed = co_await getNetworkInterfaces(lister, std::move(blacklist), std::move(whitelist));
    QStringList addresses;
    for (const auto &iface : allowed) {
        for (const auto &a : iface.addresses) {
            if (!a.contains(u':') && !addresses.contains(a))
                addresses.append(a);
        }
    }
    co_return rankIpAddresses(addresses, wifi);
}

std::shared_ptr<ConnectivityWatcher> platformConnectivityWatcher(InterfaceLister lister)
{
    // instance() gives an object only once a backend is loaded, so this comes first. The watcher
    // is the receiver, so its destruction ends both connections.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        auto watcher = std::make_shared<ConnectivityWatcher>();
        auto *info = QNetworkInformation::instance();
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, watcher.get(),
                         &ConnectivityWatcher::notifyChanged);
        // A switch between Wi-Fi and Ethernet can keep the device online but change its addresses.
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, watcher.get(),
                         &ConnectivityWatcher::notifyChanged);
        return watcher;
    }
    return std::make_shared<PollingWatcher>(std::move(lister));
}

} // namespace varnesk
