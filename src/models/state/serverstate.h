#pragma once

#include "framework/http/simpleserver.h"

#include <QPointer>
#include <QString>

namespace varnesk {


// The running LAN server as the rest of the system sees it. The server object belongs to the
// lifecycle notifier; this only points at it.
struct ServerState
{
    QPointer<SimpleServer> httpServer;
    QString alias;
    qint64 port = 0;
    bool https = false;

    bool operator==(const ServerState &) const = default;
    // Leaves the server object out.
    QString toString() const;
};

} // namespace varnesk
