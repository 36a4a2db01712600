// What a child process wrote to its standard output and error, read until both close, and how
// it ended (128 + the signal when a signal ended it).
#pragma once
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vlmtest {

struct ChildOutput {
    int exitCode = -1;
    std::string out, err;
};

// Reads `outFd` and `errFd` (the parent's ends; closed here) and waits for `pid`. A pause of
// `quietMs` with nothing written gives up reading (a guard against a hung child, never a bound
// on a correct one); -1 waits as long as it takes.
inline ChildOutput CollectChild(pid_t pid, int outFd, int errFd, int quietMs = 60'000) {
    ChildOutput run;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    for (int open = 2; open > 0 && poll(fds, 2, quietMs) > 0;) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace vlmtest
