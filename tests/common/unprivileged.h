// Runs as user nobody, for tests that need permissions enforced while they run as root.
#pragma once
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vlmtest {

constexpr uid_t kNobody = 65534;

// Drops root to nobody, supplementary groups included; false when the machine refuses.
inline bool BecomeNobody() {
    // setgroups is refused inside a user namespace that maps no groups; setgid and setuid tell.
    setgroups(0, nullptr);
    return setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Why a run as nobody cannot happen here, or "" when it can (or the tests are not root, who
// cannot override permissions anyway).
inline std::string UnprivilegedRunRefused() {
    if (geteuid() != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) _exit(BecomeNobody() ? 0 : (errno & 0x7F) + 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "cannot start a child to try the change to user nobody";
    if (WEXITSTATUS(status) == 0) return "";
    return std::string("this machine does not let root become user nobody (") +
           std::strerror(WEXITSTATUS(status) - 1) + "), as inside a user namespace";
}

}  // namespace vlmtest
