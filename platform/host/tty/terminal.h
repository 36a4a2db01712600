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

// What the front end needs of a terminal: the real one below, or one a test supplies.
class TerminalPort {
  public:
    virtual ~TerminalPort() = default;
    // Writes all of `bytes`. False once the terminal has gone.
    virtual bool Write(std::string_view bytes) = 0;
    // What waits to be read, without blocking. False when the terminal has hung up.
    virtual bool Read(std::string& out) = 0;
    // Waits for input for at most `micros`, or until one of the signals below brings news: true
    // when there is input (or the line hung up).
    virtual bool WaitReadable(int64_t micros) = 0;
    // Columns and rows; false when the terminal does not say.
    virtual bool Size(int& columns, int& rows) const = 0;
    // What a signal handler writes before it puts the user's settings back (at most 48 bytes).
    virtual void SetEmergencyFarewell(std::string_view bytes) = 0;
    // News since the last ask: a new size; the process was stopped and goes on.
    virtual bool TakeResized() = 0;
    virtual bool TakeContinued() = 0;
    // Writes `farewell`, then the user's settings come back (for good, or while a child runs).
    virtual void HandBack(std::string_view farewell) = 0;
    // Raw mode again after HandBack or after being stopped.
    virtual void TakeAgain() = 0;
    // The end: HandBack, and nothing of the front end stays behind.
    virtual void Release(std::string_view farewell) = 0;
};

class Terminal final : public TerminalPort {
  public:
    // Takes the terminal on `in` and `out`: raw mode and the signal handlers that put it back.
    // nullptr when they are not terminals, or another front end holds the terminal already.
    static std::unique_ptr<Terminal> Take(int in, int out);
    ~Terminal() override;  // Release("") unless released already
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes all of `bytes` (one write unless the terminal takes them in parts). False once the
    // terminal has gone.
    bool Write(std::string_view bytes) override;

    bool Read(std::string& out) override;
    bool WaitReadable(int64_t micros) override;
    bool HungUp() const { return hungUp_; }

    bool Size(int& columns, int& rows) const override;

    void SetEmergencyFarewell(std::string_view bytes) override;

    // News from the signal handlers since the last ask.
    bool TakeResized() override;
    bool TakeContinued() override;  // the process was stopped and goes on: raw mode was lost

    void HandBack(std::string_view farewell) override;
    void TakeAgain() override;
    // The end: HandBack and the signal handlers go.
    void Release(std::string_view farewell) override;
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
