// The ANSI escape parser: a small state machine that turns a byte stream into events. It never
// draws; AnsiDriver applies the events to the screen.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

struct AnsiEvent {
    enum class Kind : uint8_t {
        None,       // byte consumed, nothing to do
        Print,      // a character to draw (ch)
        Control,    // CR, LF, BS, TAB, BEL (ch)
        Sequence,   // a complete CSI sequence: final byte, private marker, parameters
    };
    Kind kind = Kind::None;
    uint8_t ch = 0;         // Print and Control: the byte; Sequence: the final byte
    uint8_t marker = 0;     // '=' or '?' after the CSI, else 0
    uint8_t count = 0;      // parameters given (empty ones count, with value -1)
    static constexpr int kMaxParams = 16;
    std::array<int32_t, kMaxParams> params{};  // -1 for an empty parameter; clamped to 9999
    // The parameter with a default for missing or empty ones.
    int Param(int i, int fallback) const {
        return i < count && params[i] >= 0 ? params[i] : fallback;
    }
};

class AnsiParser {
public:
    AnsiEvent Feed(uint8_t byte);
    void Reset();

private:
    enum class State : uint8_t { Ground, Escape, Csi };
    State state_ = State::Ground;
    AnsiEvent pending_;
    bool overflow_ = false;
    int length_ = 0;
};

}  // namespace platform
