#pragma once

#include "framework/http/requestparser.h"

#include <chrono>

namespace varnesk {

// The guards of the HTTP layer. Time limits count the peer's silence only: a handler may take as
// long as it needs (a room join waits up to 95 s) while no timer runs against it.
struct HttpServerLimits
{
    // From the TCP accept until the TLS handshake is over. The head limit starts after it.
    std::chrono::milliseconds tlsHandshakeTimeout{10'000};
    // From the first byte of a head (or the connection's start) until the head is complete.
    std::chrono::milliseconds headTimeout{30'000};
    // An idle kept-alive connection between requests.
    std::chrono::milliseconds idleTimeout{60'000};
    // No byte of a body that the handler waits for, or no byte of an answer taken by the peer.
    std::chrono::milliseconds stallTimeout{60'000};
    // Every connection the server holds, in its TLS handshake or serving HTTP.
    int maxConnections = 256;
    // Connections of one address that have not yet delivered their first request head (TLS
    // handshake included): an opening costs a peer nothing, so one host must not fill the
    // global cap with silent sockets and lock every other peer out.
    int maxOpeningPerAddress = 32;
    RequestHeadLimits head;
    // The socket's read buffer: when it is full the kernel stops taking data, so TCP slows a
    // fast sender instead of memory filling. Must exceed head.maxHeadBytes.
    qsizetype readBufferBytes = 256 * 1024;
    // Writes wait for the peer once this much is queued.
    qsizetype writeHighWater = 1024 * 1024;
    // The largest body readAsString takes; a WebSocket frame and message share the cap, and a
    // handed-over WebSocket's read buffer holds one such frame.
    qsizetype maxTextBodyBytes = 16 * 1024 * 1024;
};

} // namespace varnesk
