/*
 * Walks Qt's interface list afresh on every call and keeps, in Qt's order, the interfaces that
 * still have an address after filtering.
 */
#include "core/discovery/networkinterfaceentry.h"

#include <QNetworkInterface>

namespace varnesk {

QList<NetworkInterfaceEntry> platformNetworkInterfaces()
{
    QList<NetworkInterfaceEntry> entries;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QStringList addresses;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (!ip.isLoopback() && !ip.isLinkLocal())
                addresses << ip.toString();
        }
        if (!addresses.isEmpty())
            entries.append({interface.name(), interface.index(), addresses});
    }
    return entries;
}

} // namespace varnesk
