// The dispositions of a program started from a shell in the foreground. A test run started in
// the background ignores SIGINT (and may ignore SIGHUP, under nohup); a program whose handling of
// those is tested must not get that from the test.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace vlmtest {

// Whether `signal` waits to be taken by process `pid` (its own or its thread group's).
inline bool SignalPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask & (1ull << (signal - 1))) return true;
    }
    return false;
}

// SIGTERM, SIGHUP and SIGINT as a shell leaves them: for a child about to start a program.
inline void DefaultEndingSignals() {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) signal(sig, SIG_DFL);
}

// The same in this process while it lives; what was there comes back.
class DefaultEndingSignalsScope {
  public:
    DefaultEndingSignalsScope() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
        DefaultEndingSignals();
    }
    ~DefaultEndingSignalsScope() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    }
    DefaultEndingSignalsScope(const DefaultEndingSignalsScope&) = delete;
    DefaultEndingSignalsScope& operator=(const DefaultEndingSignalsScope&) = delete;

  private:
    static constexpr int kSignals[3] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction saved_[3] = {};
};

}  // namespace vlmtest
