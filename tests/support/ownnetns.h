#pragma once

#include <optional>

namespace varnesk::test {

// Runs this test executable again inside a network namespace of its own, in which only the
// loopback interface is up, so that whatever the tests start (servers, announcements, the
// application itself) cannot reach the machine's network. Call it first in main(): it answers
// the exit code of that run, or nothing when this process already runs inside one or when
// `ip netns` is unavailable (no root or no iproute2); then run the tests here.
std::optional<int> rerunInOwnNetworkNamespace(int argc, char **argv);

// Whether this process runs inside the namespace made by rerunInOwnNetworkNamespace.
bool inOwnNetworkNamespace();

} // namespace varnesk::test
