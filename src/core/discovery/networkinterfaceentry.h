#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace varnesk {

// One network interface as discovery binds to it: the platform's name and index and its
// addresses (no loopback or link-local ones).
struct NetworkInterfaceEntry
{
    QString name;
    int index = 0;
    QStringList addresses;

    bool operator==(const NetworkInterfaceEntry &) const = default;
    // "[a, b]": the addresses as log lines show them.
    QString addressList() const { return u'[' + addresses.join(u", ") + u']'; }
};

// Lists the interfaces that the address filters allow (absent filter: no restriction).
using NetworkInterfaceLister = std::function<QCoro::Task<QList<NetworkInterfaceEntry>>(
    std::optional<QStringList> blacklist, std::optional<QStringList> whitelist)>;

// The platform's interfaces with their addresses, loopback and link-local ones left out (an
// interface with no other address is not listed), unfiltered.
QList<NetworkInterfaceEntry> platformNetworkInterfaces();

} // namespace varnesk
