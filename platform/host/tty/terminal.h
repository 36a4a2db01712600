// The host terminal as the front end holds it: raw mode on standard input, whole writes to
// standard output, the window size, and the way back to the user's settings on every way out
// (the end of the run, a child process, a signal, a crash).
#pragma once
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::tty {

class Terminal {
  public:
    // Takes the terminal on `in` and `out`: raw mode and the signal handlers that put it back.
    // nullptr when they are not terminals, or another front end holds the terminal already.
    static std::unique_ptr<Terminal> Take(int in, int out);
    ~Terminal();  // Release("") unless released already
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes all of `bytes` (one write unless the terminal takes them in parts). False once the
    // terminal has gone.
    bool Write(std::string_view bytes);

    // What waits to be read, without blocking. False when the terminal has hung up.
    bool Read(std::string& out);
    // Waits for input for at most `micros`: true when there is some (or the line hung up).
    bool WaitReadable(int64_t micros);
    bool HungUp() const { return hungUp_; }

    // Columns and rows; false when the terminal does not say.
    bool Size(int& columns, int& rows) const;

    // What a signal handler writes before it puts the user's settings back (at most 48 bytes).
    void SetEmergencyFarewell(std::string_view bytes);

    // News from the signal handlers since the last ask.
    bool TakeResized();
    bool TakeContinued();  // the process was stopped and goes on: raw mode was lost

    // Writes `farewell`, then the user's settings come back (for good, or while a child runs).
    void HandBack(std::string_view farewell);
    // Raw mode again after HandBack or after being stopped.
    void TakeAgain();
    // The end: HandBack and the signal handlers go.
    void Release(std::string_view farewell);
    bool raw() const { return raw_; }

  private:
    Terminal(int in, int out, const termios& saved);
    void EnterRaw();

    int in_, out_;
    termios saved_;  // the user's settings, to put back
    bool raw_ = false;
    bool released_ = false;
    bool hungUp_ = false;
    bool broken_ = false;  // writes fail: nobody reads any more
};

}  // namespace platform::tty
