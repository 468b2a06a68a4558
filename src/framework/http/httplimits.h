#pragma once

#include "framework/http/requestparser.h"

#include <chrono>
#include <functional>

namespace varnesk {

// The guards of the HTTP layer, all in one place. Time limits count the peer's silence or
// slowness only: a handler may take as long as it needs (a room join waits up to 95 s) while no
// timer runs against it.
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
    // A body the handler reads must bring at least minBodyBytesPerWindow within every window of
    // bodyRateWindow (about 550 bytes a second, far below the slowest Wi-Fi), or the connection
    // is dropped. Neither its total time nor its size is capped.
    std::chrono::milliseconds bodyRateWindow{30'000};
    qint64 minBodyBytesPerWindow = 16 * 1024;
    // The time the body rate is measured in; tests move a clock of their own.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    // Every HTTP connection the server holds, whatever its state, from the TCP accept (TLS
    // handshake included) until it closes or becomes a WebSocket. A full server makes room by
    // dropping a connection in its handshake, in its head or idle, of the address that holds
    // the most; a request in progress is never dropped for a newcomer.
    int maxConnections = 256;
    // The connections one address may hold, so that one host cannot fill the server. A host at
    // its cap makes room among its own connections as above, else it is refused.
    int maxConnectionsPerAddress = 32;
    // An address holding fewer than this is admitted even when the server is full of requests in
    // progress that nothing may drop: a few busy hosts never lock a newcomer out.
    int reservedPerAddress = 4;
    // Accepting pauses while no more than this many descriptors (at most a quarter of the
    // process's RLIMIT_NOFILE) are free below the limit, so files, the TLS library and outgoing
    // connections always get one; it resumes once descriptors are free again.
    int descriptorReserve = 256;
    RequestHeadLimits head;
    // The socket's read buffer: when it is full the kernel stops taking data, so TCP slows a
    // fast sender instead of memory filling. Must exceed head.maxHeadBytes.
    qsizetype readBufferBytes = 256 * 1024;
    // Writes wait for the peer once this much is queued.
    qsizetype writeHighWater = 1024 * 1024;
    // The largest body readAsString takes; a WebSocket frame and message share the cap. A
    // handed-over WebSocket's read buffer starts small and grows to one such frame once the
    // shared budget admits it.
    qsizetype maxTextBodyBytes = 16 * 1024 * 1024;
};

} // namespace varnesk
