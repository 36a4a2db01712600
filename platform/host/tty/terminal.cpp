#include "platform/host/tty/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/host/end_signals.h"

namespace platform::tty {

namespace {

// The signals that end the process (the terminal goes back to the user first), a stop from
// outside and its continuation, and a new window size. SIGTERM, SIGHUP and SIGINT are the run's
// (end_signals.h), which gives the terminal back through the farewell set here.
constexpr int kHandledSignals[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,
                                   SIGILL,  SIGTSTP, SIGCONT, SIGWINCH};
constexpr size_t kHandledCount = std::size(kHandledSignals);

// What a signal handler writes before it gives the terminal back: colours reset, the cursor
// shown, and a new line below the screen for whatever the shell says next.
constexpr size_t kFarewellBytes = 48;

// Signal handlers cannot reach the front end's objects, so what they need to put the terminal
// back is copied here while a Terminal holds it. This is the front end's one piece of
// process-wide state, and it exists for the handlers alone: a process has one terminal and a
// handler has no other way to find it. Flags are sig_atomic_t (or lock-free atomics); the
// settings are written before `raw` says they are there.
struct EmergencyState {
    std::atomic<bool> owned{false};  // a Terminal holds the terminal
    volatile sig_atomic_t raw = 0;   // and has it in raw mode: a handler must put it back
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    int in = -1, out = -1;
    termios saved{};
    // Two copies, so a handler never sees one half written: `farewellIndex` names the whole one.
    char farewell[2][kFarewellBytes] = {};
    size_t farewellLength[2] = {};
    volatile sig_atomic_t farewellIndex = 0;
    struct sigaction previous[kHandledCount] = {};
    bool installed[kHandledCount] = {};
    bool exitHookRegistered = false;
    // A byte written here by a handler ends the front end's wait for input, however long: a
    // signal that lands just before the wait begins is not left until the wait is over.
    volatile sig_atomic_t wakeWrite = -1;
    int wakeRead = -1;
};
EmergencyState emergency;

// Async-signal-safe.
void WakeTheWait() {
    const int fd = emergency.wakeWrite;
    if (fd < 0) return;
    const char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);  // full already: the wait ends all the same
    (void)ignored;
}

void OpenWakePipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;  // the wait then ends by EINTR alone
    emergency.wakeRead = fds[0];
    emergency.wakeWrite = fds[1];
}

void CloseWakePipe() {
    const int write = emergency.wakeWrite, read = emergency.wakeRead;
    emergency.wakeWrite = -1;
    emergency.wakeRead = -1;
    if (write >= 0) close(write);
    if (read >= 0) close(read);
}

size_t IndexOf(int sig) {
    for (size_t i = 0; i < kHandledCount; ++i)
        if (kHandledSignals[i] == sig) return i;
    return 0;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void PutBack() {
    if (!emergency.raw) return;
    emergency.raw = 0;
    const int index = emergency.farewellIndex;
    ssize_t ignored =
        write(emergency.out, emergency.farewell[index], emergency.farewellLength[index]);
    (void)ignored;
    tcsetattr(emergency.in, TCSANOW, &emergency.saved);
}

void OnEndingSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    PutBack();
    sigaction(sig, &emergency.previous[IndexOf(sig)], nullptr);
    // A fault comes back by itself when the instruction runs again; a sent signal is sent again.
    // Either way it now reaches whoever had it before us (by default: the process ends).
    const bool fault = info && info->si_code > 0 &&
                       (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
    if (!fault) raise(sig);
    errno = savedErrno;
}

void OnStop(int);

void Install(int sig, void (*handler)(int), void (*action)(int, siginfo_t*, void*)) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // Nor the run's ending signals: one handler at a time gives the terminal back.
    for (int other : kHandledSignals) sigaddset(&sa.sa_mask, other);
    for (int other : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&sa.sa_mask, other);
    sigdelset(&sa.sa_mask, sig);
    if (action) {
        sa.sa_sigaction = action;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
    } else {
        sa.sa_handler = handler;
        sa.sa_flags = SA_RESTART;
    }
    sigaction(sig, &sa, nullptr);
}

void OnStop(int) {
    // Stopped from outside (Ctrl-Z does not stop us: it is a key in raw mode).
    const int savedErrno = errno;
    PutBack();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    raise(SIGTSTP);  // delivered when this handler returns: the process stops there
    // Whether it stopped or not (the kernel drops a stop sent to an orphaned process group), the
    // terminal is taken again as soon as the program runs.
    emergency.continued = 1;
    WakeTheWait();
    errno = savedErrno;
}

void OnContinue(int) {
    const int savedErrno = errno;
    Install(SIGTSTP, OnStop, nullptr);
    emergency.continued = 1;
    WakeTheWait();
    errno = savedErrno;
}

void OnResize(int) {
    const int savedErrno = errno;
    emergency.resized = 1;
    WakeTheWait();
    errno = savedErrno;
}

void InstallAll() {
    for (size_t i = 0; i < kHandledCount; ++i) {
        const int sig = kHandledSignals[i];
        sigaction(sig, nullptr, &emergency.previous[i]);
        // An ignored hang-up or interrupt (nohup, a background job) stays ignored.
        if (emergency.previous[i].sa_handler == SIG_IGN &&
            !(emergency.previous[i].sa_flags & SA_SIGINFO)) {
            emergency.installed[i] = false;
            continue;
        }
        if (sig == SIGTSTP)
            Install(sig, OnStop, nullptr);
        else if (sig == SIGCONT)
            Install(sig, OnContinue, nullptr);
        else if (sig == SIGWINCH)
            Install(sig, OnResize, nullptr);
        else
            Install(sig, nullptr, OnEndingSignal);
        emergency.installed[i] = true;
    }
}

void RestoreAll() {
    for (size_t i = 0; i < kHandledCount; ++i)
        if (emergency.installed[i]) sigaction(kHandledSignals[i], &emergency.previous[i], nullptr);
    std::fill(std::begin(emergency.installed), std::end(emergency.installed), false);
}

void SetAttributes(int fd, int when, const termios& settings) {
    while (tcsetattr(fd, when, &settings) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Take(int in, int out) {
    if (!isatty(in) || !isatty(out)) return nullptr;
    termios saved{};
    if (tcgetattr(in, &saved) != 0) return nullptr;
    bool expected = false;
    if (!emergency.owned.compare_exchange_strong(expected, true)) return nullptr;
    emergency.in = in;
    emergency.out = out;
    emergency.saved = saved;
    emergency.resized = 0;
    emergency.continued = 0;
    if (!emergency.exitHookRegistered) {
        // A call of exit() from anywhere skips the front end's destructor; this does not.
        std::atexit(PutBack);
        emergency.exitHookRegistered = true;
    }
    std::unique_ptr<Terminal> terminal(new Terminal(in, out, saved));
    terminal->SetEmergencyFarewell("\x1b[0m\x1b[?25h\r\n");
    OpenWakePipe();
    InstallAll();
    end_signals::SetFarewell(PutBack);
    end_signals::SetWaker(WakeTheWait);
    terminal->EnterRaw();
    return terminal;
}

Terminal::Terminal(int in, int out, const termios& saved) : in_(in), out_(out), saved_(saved) {}

Terminal::~Terminal() {
    Release("");
}

void Terminal::EnterRaw() {
    termios raw = saved_;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    // ISIG off: Ctrl-C comes as a key, the user break the programs check for themselves.
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // Reads return at once with what there is: poll() does the waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    emergency.raw = 1;
    SetAttributes(in_, TCSANOW, raw);
    raw_ = true;
}

bool Terminal::Write(std::string_view bytes) {
    while (!bytes.empty() && !broken_) {
        ssize_t n = write(out_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{out_, POLLOUT, 0};
            poll(&pfd, 1, 100);
        } else {
            broken_ = true;  // hung up: nobody reads what we write
        }
    }
    return !broken_;
}

bool Terminal::Read(std::string& out) {
    if (hungUp_) return false;
    pollfd pfd{in_, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) return true;
    // A hung-up line may still hold keys typed before: take them, then say so.
    const bool hangUp = (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    char buffer[4096];
    for (int rounds = 0; rounds < 16 && (pfd.revents & POLLIN); ++rounds) {
        ssize_t n = read(in_, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buffer) break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            hungUp_ = true;
            break;
        } else {
            break;
        }
    }
    if (hangUp) hungUp_ = true;
    return !hungUp_;
}

bool Terminal::WaitReadable(int64_t micros) {
    micros = std::max<int64_t>(0, micros);
    timespec timeout{static_cast<time_t>(micros / 1'000'000),
                     static_cast<long>(micros % 1'000'000) * 1000};
    if (hungUp_) {
        // Nothing will ever come: wait the time out instead of spinning on the hang-up.
        nanosleep(&timeout, nullptr);
        return false;
    }
    pollfd fds[2] = {{in_, POLLIN, 0}, {emergency.wakeRead, POLLIN, 0}};
    const nfds_t count = emergency.wakeRead >= 0 ? 2 : 1;
    if (ppoll(fds, count, &timeout, nullptr) <= 0) return false;
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // A signal's news: the caller takes it at its next pump.
        char drain[64];
        while (read(emergency.wakeRead, drain, sizeof drain) > 0) {
        }
    }
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool Terminal::Size(int& columns, int& rows) const {
    winsize size{};
    if (ioctl(out_, TIOCGWINSZ, &size) != 0 && ioctl(in_, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

void Terminal::SetEmergencyFarewell(std::string_view bytes) {
    const int next = 1 - emergency.farewellIndex;
    const size_t length = std::min(bytes.size(), kFarewellBytes);
    std::memcpy(emergency.farewell[next], bytes.data(), length);
    emergency.farewellLength[next] = length;
    emergency.farewellIndex = next;
}

bool Terminal::TakeResized() {
    if (!emergency.resized) return false;
    emergency.resized = 0;
    return true;
}

bool Terminal::TakeContinued() {
    if (!emergency.continued) return false;
    emergency.continued = 0;
    if (emergency.installed[IndexOf(SIGTSTP)]) Install(SIGTSTP, OnStop, nullptr);
    return true;
}

void Terminal::HandBack(std::string_view farewell) {
    if (!raw_) return;
    Write(farewell);
    SetAttributes(in_, TCSADRAIN, saved_);
    emergency.raw = 0;
    raw_ = false;
}

void Terminal::TakeAgain() {
    if (!released_) EnterRaw();
}

void Terminal::Release(std::string_view farewell) {
    if (released_) return;
    if (raw_) {
        HandBack(farewell);
    }
    emergency.raw = 0;
    end_signals::SetFarewell(nullptr);
    end_signals::SetWaker(nullptr);
    RestoreAll();
    CloseWakePipe();
    released_ = true;
    emergency.owned = false;
}

}  // namespace platform::tty
