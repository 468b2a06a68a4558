#pragma once

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

// One interface as the platform lists it: loopback and link-local addresses left out, an
// interface with no other address not listed.
struct NetworkInterfaceInfo
{
    QString name;
    QStringList addresses; // IPv4 and IPv6 as text
    // The platform says this is a Wi-Fi interface.
    bool wireless = false;
    // The platform's interface index, which multicast sockets are bound to.
    int index = 0;

    bool operator==(const NetworkInterfaceInfo &) const = default;
    // "[a, b]": the addresses as log lines show them.
    QString addressList() const { return u'[' + addresses.join(u", ") + u']'; }
};

// Where interfaces come from; the platform's by default, a fixed list in tests.
using InterfaceLister = std::function<QList<NetworkInterfaceInfo>()>;

// The interfaces that the address filters allow (absent filter: no restriction).
using NetworkInterfaceLister = std::function<QCoro::Task<QList<NetworkInterfaceInfo>>(
    std::optional<QStringList> blacklist, std::optional<QStringList> whitelist)>;

// The machine's interfaces through QNetworkInterface.
QList<NetworkInterfaceInfo> lanInterfaceList();

// "192.168.*.*" style filter to an anchored regular expression; a star is one part.
QRegularExpression buildRegExpFromIpFilter(const QString &filter);

// The interfaces the filters allow, in the lister's order; ignored ones are logged.
QCoro::Task<QList<NetworkInterfaceInfo>> getNetworkInterfaces(
    InterfaceLister lister, std::optional<QStringList> blacklist,
    std::optional<QStringList> whitelist);

// The IPv4 address of the first wireless interface that has one.
std::optional<QString> wifiAddress(const QList<NetworkInterfaceInfo> &interfaces);

// Orders addresses: the Wi-Fi address first (unless it ends in ".1"), then the others in
// order, then those ending in ".1".
QStringList rankIpAddresses(const QStringList &addresses, const std::optional<QString> &wifi);

// This device's ranked IPv4 addresses through the filters.
QCoro::Task<QStringList> getLocalIps(InterfaceLister lister, std::optional<QStringList> blacklist,
                                     std::optional<QStringList> whitelist);

// Tells when connectivity may have changed. The base class only forwards notifyChanged(), so
// tests drive it by hand; platformConnectivityWatcher() follows the real machine.
class ConnectivityWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

// QNetworkInformation when a backend loads, else a poll every few seconds that compares the
// address list of lister.
std::shared_ptr<ConnectivityWatcher> platformConnectivityWatcher(InterfaceLister lister);

} // namespace varnesk
