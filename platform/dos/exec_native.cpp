// Exec on a system that starts processes: the program runs as a process of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dosfs.h"
#include "platform/dos/exec_host.h"
#include "platform/host/end_signals.h"
#include "platform/machine/machine.h"

namespace {

using dos::exec_host::ErrorFor;
using dos::exec_host::Resolve;
using platform::IoError;

// The child gets the console; the program's own Ctrl-C and Ctrl-\ are the child's business
// meanwhile, as with system(). An interrupt the run catches as its end (end_signals.h) stays
// caught: it goes on to the child, and the program's break follows.
class ChildRunning {
public:
    explicit ChildRunning(platform::Machine& machine) : machine_(machine) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        keepInt_ = platform::end_signals::Catches(SIGINT);
        if (!keepInt_) sigaction(SIGINT, &ignore, &oldInt_);
        sigaction(SIGQUIT, &ignore, &oldQuit_);
        if (machine_.host) machine_.host->Suspend();
    }
    ~ChildRunning() {
        if (machine_.host) machine_.host->Resume();
        if (!keepInt_) sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGQUIT, &oldQuit_, nullptr);
    }
    ChildRunning(const ChildRunning&) = delete;
    ChildRunning& operator=(const ChildRunning&) = delete;

private:
    platform::Machine& machine_;
    bool keepInt_ = false;
    struct sigaction oldInt_ {};
    struct sigaction oldQuit_ {};
};

int64_t SteadyMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// What a child is given to end of an ending signal passed on to it: a while to end through its
// own break (the pack's programs do), then the signal again (which ends them at once), then an
// end it cannot refuse.
constexpr int64_t kChildBreakMillis = 40;
constexpr int64_t kChildKillMillis = 1000;

// What the child wrote that is there to read now, up to `shownMax` kept; false at its end.
bool ReadShown(int output, std::string& shown, size_t shownMax) {
    char buffer[4096];
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n > 0)
        shown.append(buffer,
                     std::min(static_cast<size_t>(n), shownMax - std::min(shownMax, shown.size())));
    return n > 0 || (n < 0 && errno == EINTR);
}

// A descriptor that becomes readable when the child ends; -1 where the system has none (before
// Linux 5.3, or a C library that does not name the call), and the wait then looks every 10 ms.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Waits for the child to end, reading meanwhile what it writes to `output` (-1: it writes
// elsewhere) into `shown`. The child's end is the end of the wait, whoever else still holds its
// output. A signal that asks the run to end goes on to the child, as a break at the keyboard
// reached the program that had it: `signalled` then.
IoError WaitForChild(pid_t pid, int output, std::string& shown, size_t shownMax, int& status,
                     bool& signalled) {
    using namespace platform;
    end_signals::SetChild(pid);
    struct ChildGone {
        int pidfd, output;
        ~ChildGone() {
            end_signals::SetChild(0);
            if (pidfd >= 0) ::close(pidfd);
            if (output >= 0) ::close(output);
        }
    } gone{OpenPidFd(pid), output};
    int sig = 0, passedOn = 0;
    int64_t nextStep = 0;
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        const nfds_t outputAt = count;
        if (gone.output >= 0) fds[count++] = {gone.output, POLLIN, 0};
        const nfds_t pidfdAt = count;
        if (gone.pidfd >= 0) fds[count++] = {gone.pidfd, POLLIN, 0};
        // Readable for good once the signal came: watched until then.
        if (const int wake = end_signals::WakeFd(); wake >= 0 && !sig)
            fds[count++] = {wake, POLLIN, 0};
        int timeout = -1;
        if (sig)
            timeout = static_cast<int>(std::clamp<int64_t>(nextStep - SteadyMillis(), 0, 1000));
        if (gone.pidfd < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        const int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) return dosfs::FromErrno(errno);
        if (ready > 0 && gone.output >= 0 && fds[outputAt].revents &&
            !ReadShown(gone.output, shown, shownMax)) {
            ::close(std::exchange(gone.output, -1));
        }
        if (gone.pidfd < 0 || (ready > 0 && fds[pidfdAt].revents)) {
            const pid_t reaped = waitpid(pid, &status, WNOHANG);
            if (reaped < 0 && errno != EINTR) return dosfs::FromErrno(errno);
            if (reaped == pid) break;
        }
        if (!sig && (sig = end_signals::Requested()) != 0) {
            kill(pid, sig);
            passedOn = 1;
            nextStep = SteadyMillis() + kChildBreakMillis;
        } else if (sig && SteadyMillis() >= nextStep) {
            kill(pid, passedOn == 1 ? sig : SIGKILL);
            ++passedOn;
            nextStep = SteadyMillis() + kChildKillMillis;
        }
    }
    // The last it wrote before it went.
    if (gone.output >= 0) {
        pollfd last{gone.output, POLLIN, 0};
        while (poll(&last, 1, 0) > 0 && ReadShown(gone.output, shown, shownMax)) {
        }
    }
    signalled = sig != 0;
    return IoError::None;
}

struct SpawnActions {
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    posix_spawn_file_actions_t actions;
};

struct SpawnAttributes {
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    posix_spawnattr_t attributes;
};

IoError SpawnError(int error) {
    switch (error) {
        case ENOEXEC:
            return dosfs::kInvalidFormat;
        case ENOMEM:
        case E2BIG:
            return dosfs::kInsufficientMemory;
        default:
            return dosfs::FromErrno(error);
    }
}
}  // namespace

namespace dos::exec_host {

// The pack's own command interpreter, when it was built next to the running program.
std::optional<std::string> OwnCommandInterpreter(const platform::Machine&) {
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return std::nullopt;
    std::string path(exe, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    path = path.substr(0, slash + 1) + "command";
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), X_OK))
        return std::nullopt;
    std::string dos;
    if (dosfs::ToDos(path, dos) != IoError::None) return std::nullopt;
    return dos;
}
}  // namespace dos::exec_host

namespace dos {

IoError Exec(std::string_view program, const std::vector<std::string>& arguments, int& exitCode) {
    exitCode = 0;
    platform::Machine& machine = platform::Current();
    std::string host;
    if (IoError error = Resolve(program, true, host); error != IoError::None) return error;
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return ErrorFor(host, errno);
    if (!S_ISREG(info.st_mode)) return IoError::AccessDenied;

    std::vector<char*> argv;
    argv.push_back(host.data());
    std::vector<std::string> args(arguments);
    for (std::string& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The machine's own settings are not the child's: a child builds its machine from what it
    // is told, so a window, a key script or a WAV file meant for us never reaches it.
    std::vector<std::string> variables;
    for (const auto& [name, value] : machine.dos.environment)
        if (!name.starts_with("VLM_")) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    SpawnActions actions;
    posix_spawn_file_actions_addchdir_np(&actions.actions, machine.dos.hostDirectory.c_str());
    SpawnAttributes attributes;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes.attributes, &signals);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes.attributes, &signals);
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // With the screen as the console, what the child writes to its standard output and error
    // is shown there, as a DOS child's console output was: it comes through a pipe, the child
    // reads nothing, and the front end keeps the terminal. Redirected, the child shares our
    // handles and gets the terminal meanwhile.
    const bool onScreen = !machine.dos.stdoutRedirected;
    int output[2] = {-1, -1};
    if (onScreen) {
        if (pipe2(output, O_CLOEXEC) != 0) return dosfs::FromErrno(errno);
        posix_spawn_file_actions_adddup2(&actions.actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions.actions, output[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    std::optional<ChildRunning> running;
    if (!onScreen) running.emplace(machine);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, host.c_str(), &actions.actions, &attributes.attributes,
                                    argv.data(), envp.data());
    if (onScreen) ::close(output[1]);
    if (spawned != 0) {
        if (onScreen) ::close(output[0]);
        return SpawnError(spawned);
    }
    // Kept to a screenful or so; the rest is read and dropped, so the child never blocks.
    constexpr size_t kShownMax = 64 * 1024;
    std::string shown;
    int status = 0;
    bool signalled = false;
    const IoError waited =
        WaitForChild(pid, onScreen ? output[0] : -1, shown, kShownMax, status, signalled);
    running.reset();
    if (waited != IoError::None) return waited;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The break that the signal is follows at once, as a break at the keyboard reached the
    // program too once its child had gone: the front end takes the signal and presses it.
    if (signalled) machine.Pump();
    const IoError written = shown.empty() ? IoError::None : WriteStdout(shown);
    if (signalled && console::BreakWaiting()) console::UserBreak();
    return written;
}
}  // namespace dos
