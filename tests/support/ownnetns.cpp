#include "support/ownnetns.h"

#include <cstdio>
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
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::optional<int> rerunInOwnNetworkNamespace(int argc, char **argv)
{
    if (std::getenv(marker))
        return std::nullopt;
    const std::string name = "varnesk-test-" + std::to_string(getpid());
    if (run({"ip", "netns", "add", name}, true) != 0)
        return std::nullopt;
    int code = run({"ip", "-n", name, "link", "set", "lo", "up"}, true);
    if (code == 0) {
        setenv(marker, name.c_str(), 1);
        std::vector<std::string> command{"ip", "netns", "exec", name};
        for (int i = 0; i < argc; ++i)
            command.emplace_back(argv[i]);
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
