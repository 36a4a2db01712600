#include "platform/host/end_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>

#include "platform/dos/console.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kEndCount = std::size(kEndSignals);

// The files a second signal removes: the driver file and a listing are all the pack makes.
constexpr size_t kRemovalSlots = 4;
struct RemovalSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};

// A signal handler cannot reach the run's objects, so what it needs is here while an EndSignals
// holds the signals. This is the one piece of process-wide state of the run's signals, and it
// exists for the handler alone: a process has one set of dispositions.
struct CaughtState {
    std::atomic<bool> held{false};
    volatile sig_atomic_t requested = 0;  // the first signal that came
    bool taken = false;                   // a front end has it (the program's thread only)
    std::atomic<void (*)()> farewell{nullptr};
    std::atomic<void (*)()> waker{nullptr};
    std::atomic<int> wakeWrite{-1}, wakeRead{-1};
    std::atomic<pid_t> child{0};
    RemovalSlot removals[kRemovalSlots];
    struct sigaction previous[kEndCount] = {};
    bool installed[kEndCount] = {};
};
CaughtState caught;

size_t IndexOf(int sig) {
    for (size_t i = 0; i < kEndCount; ++i)
        if (kEndSignals[i] == sig) return i;
    return 0;
}

// Async-signal-safe: write(2), unlink(2), kill(2), sigaction(2) and raise(3), and the terminal's
// farewell and waker, which are too.
void OnEndSignal(int sig) {
    const int savedErrno = errno;
    if (!caught.requested) {
        caught.requested = sig;  // the program ends through its break, at its next wait
        if (const int fd = caught.wakeWrite.load(); fd >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
        }
        if (void (*wake)() = caught.waker.load()) wake();
        errno = savedErrno;
        return;
    }
    // The second: at once. The terminal goes back to the user first and the files the exit
    // routine would have removed go, then the signal reaches whoever had it before us (by
    // default: the process ends as it is delivered, when this handler returns).
    if (void (*giveBack)() = caught.farewell.load()) giveBack();
    if (const pid_t child = caught.child.load(); child > 0) kill(child, SIGKILL);
    for (RemovalSlot& slot : caught.removals)
        if (slot.used.load(std::memory_order_acquire)) unlink(slot.path);
    sigaction(sig, &caught.previous[IndexOf(sig)], nullptr);
    raise(sig);
    errno = savedErrno;
}

void ClearRemovals() {
    for (RemovalSlot& slot : caught.removals) slot.used.store(false, std::memory_order_release);
}

}  // namespace

EndSignals::EndSignals() {
    bool expected = false;
    if (!caught.held.compare_exchange_strong(expected, true)) return;
    holds_ = true;
    caught.requested = 0;
    caught.taken = false;
    caught.child = 0;
    ClearRemovals();
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) {
        caught.wakeRead = wake_[0];
        caught.wakeWrite = wake_[1];
    } else {
        wake_[0] = wake_[1] = -1;
    }
    for (size_t i = 0; i < kEndCount; ++i) {
        const int sig = kEndSignals[i];
        sigaction(sig, nullptr, &caught.previous[i]);
        caught.installed[i] = !(caught.previous[i].sa_handler == SIG_IGN &&
                                !(caught.previous[i].sa_flags & SA_SIGINFO));
        if (!caught.installed[i]) continue;
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : kEndSignals) sigaddset(&sa.sa_mask, other);
        // Reads, writes and waits on the host go on where they were: the break is noticed at the
        // next wait, as a break typed meanwhile would be.
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

EndSignals::~EndSignals() {
    if (!holds_) return;
    for (size_t i = 0; i < kEndCount; ++i)
        if (caught.installed[i]) sigaction(kEndSignals[i], &caught.previous[i], nullptr);
    caught.wakeRead = -1;
    caught.wakeWrite = -1;
    caught.child = 0;
    ClearRemovals();
    for (int fd : wake_)
        if (fd >= 0) close(fd);
    caught.held = false;
}

int EndSignals::requested() const {
    return holds_ ? caught.requested : 0;
}

namespace end_signals {

int Take() {
    if (!caught.requested || caught.taken || !caught.held) return 0;
    caught.taken = true;
    return caught.requested;
}

int Requested() {
    return caught.held.load(std::memory_order_relaxed) ? caught.requested : 0;
}

bool Catches(int sig) {
    return caught.held && caught.installed[IndexOf(sig)] && kEndSignals[IndexOf(sig)] == sig;
}

int WakeFd() {
    return caught.wakeRead.load();
}

void SetFarewell(void (*giveBack)()) {
    caught.farewell = giveBack;
}

void SetWaker(void (*wake)()) {
    caught.waker = wake;
}

void SetChild(pid_t child) {
    caught.child = child;
}

bool KeepForRemoval(const std::string& hostPath) {
    if (!caught.held || hostPath.empty() || hostPath.size() >= PATH_MAX) return false;
    RemovalSlot* free = nullptr;
    for (RemovalSlot& slot : caught.removals) {
        if (!slot.used.load(std::memory_order_relaxed)) {
            if (!free) free = &slot;
        } else if (hostPath == slot.path) {
            return true;
        }
    }
    if (!free) return false;
    std::memcpy(free->path, hostPath.c_str(), hostPath.size() + 1);
    free->used.store(true, std::memory_order_release);
    return true;
}

void ForgetRemoval(const std::string& hostPath) {
    for (RemovalSlot& slot : caught.removals)
        if (slot.used.load(std::memory_order_relaxed) && hostPath == slot.path)
            slot.used.store(false, std::memory_order_release);
}

}  // namespace end_signals

namespace {
int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

bool EndOnSignal::Look(Machine& machine, int64_t now) {
    const bool taken = end_signals::Take() != 0;
    if (taken) {
        machine.keyboard.PressBreak();
        forceAt_ = now + kTakeGrace;
        awaitingTake_ = true;
        takeByWall_ = SteadyMicros() + kTakeGrace;
    } else if (awaitingTake_ && !machine.keyboard.BreakPending()) {
        // The program took it: its exit routine runs now, and is given its time.
        awaitingTake_ = false;
        forceAt_ = now + kGrace;
    }
    const bool due =
        forceAt_ && (now >= forceAt_ || (awaitingTake_ && SteadyMicros() >= takeByWall_));
    // Never from a wait inside a destructor while an exception is on its way.
    if (due && std::uncaught_exceptions() == 0) {
        awaitingTake_ = false;
        forceAt_ = now + kGrace;
        MachineScope scope(machine);
        console::UserBreak();  // "^C", the buffer emptied, FatalError 255
    }
    return taken;
}

}  // namespace platform
