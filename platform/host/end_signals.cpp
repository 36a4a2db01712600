#include "platform/host/end_signals.h"

#include <errno.h>
#include <signal.h>

#include <atomic>
#include <exception>
#include <iterator>

#include "platform/dos/console.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kEndCount = std::size(kEndSignals);

// A signal handler cannot reach the run's objects, so what it needs is here while an EndSignals
// holds the signals. This is the one piece of process-wide state of the run's signals, and it
// exists for the handler alone: a process has one set of dispositions.
struct CaughtState {
    std::atomic<bool> held{false};
    volatile sig_atomic_t requested = 0;  // the first signal that came
    bool taken = false;                   // a front end has it (the program's thread only)
    std::atomic<void (*)()> farewell{nullptr};
    std::atomic<void (*)()> waker{nullptr};
    struct sigaction previous[kEndCount] = {};
    bool installed[kEndCount] = {};
};
CaughtState caught;

size_t IndexOf(int sig) {
    for (size_t i = 0; i < kEndCount; ++i)
        if (kEndSignals[i] == sig) return i;
    return 0;
}

// Async-signal-safe: sigaction(2) and raise(3), and the terminal's farewell, which is too.
void OnEndSignal(int sig) {
    const int savedErrno = errno;
    if (!caught.requested) {
        caught.requested = sig;  // the program ends through its break, at its next wait
        if (void (*wake)() = caught.waker.load()) wake();
        errno = savedErrno;
        return;
    }
    // The second: at once. The terminal goes back to the user first, then the signal reaches
    // whoever had it before us (by default: the process ends as it is delivered, when this
    // handler returns).
    if (void (*giveBack)() = caught.farewell.load()) giveBack();
    sigaction(sig, &caught.previous[IndexOf(sig)], nullptr);
    raise(sig);
    errno = savedErrno;
}

}  // namespace

EndSignals::EndSignals() {
    bool expected = false;
    if (!caught.held.compare_exchange_strong(expected, true)) return;
    holds_ = true;
    caught.requested = 0;
    caught.taken = false;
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

void SetFarewell(void (*giveBack)()) {
    caught.farewell = giveBack;
}

void SetWaker(void (*wake)()) {
    caught.waker = wake;
}

}  // namespace end_signals

bool EndOnSignal::Look(Machine& machine, int64_t now) {
    const bool taken = end_signals::Take() != 0;
    if (taken) {
        machine.keyboard.PressBreak();
        forceAt_ = now + kGrace;
    }
    // Never from a wait inside a destructor while an exception is on its way.
    if (forceAt_ && now >= forceAt_ && std::uncaught_exceptions() == 0) {
        forceAt_ = now + kGrace;
        MachineScope scope(machine);
        console::UserBreak();  // "^C", the buffer emptied, FatalError 255
    }
    return taken;
}

}  // namespace platform
