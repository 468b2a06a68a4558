/*
 * Prints the server's alias, port and https flag, plain values that remain after the server object
 * is gone.
 */
#include "models/state/serverstate.h"

#include "framework/http/simpleserver.h"
#include "models/device.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString ServerState::toString() const
{
    return u"ServerState(alias: "_s + alias + u", port: "_s + QString::number(port) + u", https: "_s
           + recordText(https) + u")"_s;
}

} // namespace varnesk
