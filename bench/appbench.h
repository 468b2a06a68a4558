#pragma once

#include "support/ownnetns.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>

namespace varnesk::test {

// The main() of a bench that starts the application: it runs in a network namespace of its own,
// never on the machine's network. Where none can be made the bench does not run and answers
// `unavailable` (0 for a bench that CI may meet, so that it reads as skipped).
inline int runAppBench(int argc, char **argv, int unavailable, const std::function<int()> &bench)
{
    if (const auto code = rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    QCoreApplication app(argc, argv);
    if (!inOwnNetworkNamespace()) {
        std::printf("%sneeds ip netns (root and iproute2): the application is not started\n",
                    unavailable == 0 ? "skipped: " : "");
        return unavailable;
    }
    return bench();
}

} // namespace varnesk::test
