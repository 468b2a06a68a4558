/*
 * Wraps a whole test run in a throwaway network namespace. The first process makes the namespace,
 * brings loopback up, sets an environment mark and starts its own command line again through `ip
 * netns exec`; the second finds the mark, gets nothing back and goes on to its tests. The first
 * then waits, deletes the namespace and hands on the exit code.
 */
#include "support/ownnetns.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace varnesk::test {

namespace {

constexpr const char *marker = "VARNESK_TEST_NETNS";

// Runs a program with its arguments and answers its exit code (-1 when it could not run).
int run(const std::vector<std::string> &command, bool quiet)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (quiet) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        std::vector<char *> argv;
        for (const std::string &part : command)
            argv.push_back(const_cast<char *>(part.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
        // inherited from the parent; 127 reads as a failure, so a missing `ip` makes the caller
        // fall back.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::string prefix = "varnesk-test-";

// A run that was killed leaves its namespace behind; its process id tells whether it is gone.
void removeAbandoned()
{
    std::error_code error;
    // With an error code given, a missing directory yields an empty loop instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        // "varnesk-test-4711" gives 4711; a name without a number gives 0 and is left alone.
        const pid_t owner = pid_t(std::atol(name.c_str() + prefix.size()));
        // Signal 0 only probes. EPERM would mean a live process of another user, so ESRCH alone
        // counts as gone.
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            run({"ip", "netns", "del", name}, true);
    }
}

} // namespace

std::optional<int> rerunInOwnNetworkNamespace(int argc, char **argv)
{
    if (std::getenv(marker))
        return std::nullopt;
    removeAbandoned();
    const std::string name = prefix + std::to_string(getpid());
    if (run({"ip", "netns", "add", name}, true) != 0)
        return std::nullopt;
    int code = run({"ip", "-n", name, "link", "set", "lo", "up"}, true);
    if (code == 0) {
        setenv(marker, name.c_str(), 1);
        std::vector<std::string> command{"ip", "netns", "exec", name};
        for (int i = 0; i < argc; ++i)
            command.emplace_back(argv[i]);
        // Puts the text printed so far ahead of the second process's output.
        std::fflush(stdout);
        code = run(command, false);
        unsetenv(marker);
    }
    run({"ip", "netns", "del", name}, true);
    return code;
}

bool inOwnNetworkNamespace()
{
    return std::getenv(marker) != nullptr;
}

} // namespace varnesk::test
