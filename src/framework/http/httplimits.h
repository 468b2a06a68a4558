#pragma once

#include "framework/http/requestparser.h"

#include <chrono>

namespace varnesk {

// The guards of the HTTP layer. Time limits count the peer's silence only: a handler may take as
// long as it needs (a room join waits up to 95 s) while no timer runs against it.
struct HttpServerLimits
{
    // From the first byte of a head (or the connection's start) until the head is complete.
    std::chrono::milliseconds headTimeout{30'000};
    // An idle kept-alive connection between requests.
    std::chrono::milliseconds idleTimeout{60'000};
    // No byte of a body that the handler waits for, or no byte of an answer taken by the peer.
    std::chrono::milliseconds stallTimeout{60'000};
    int maxConnections = 256;
    RequestHeadLimits head;
    // The socket's read buffer: when it is full the kernel stops taking data, so TCP slows a
    // fast sender instead of memory filling. Must exceed head.maxHeadBytes.
    qsizetype readBufferBytes = 256 * 1024;
    // Writes wait for the peer once this much is queued.
    qsizetype writeHighWater = 1024 * 1024;
    // The largest body readAsString takes; WebSocket messages share the cap.
    qsizetype maxTextBodyBytes = 16 * 1024 * 1024;
};

} // namespace varnesk
