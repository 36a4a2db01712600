// The ANSI escape parser: a small state machine that turns a byte stream into events. It never
// draws; AnsiDriver applies the events to the screen.
//
// What it accepts: ESC [ , an optional private marker (< or >) right after the bracket,
// parameters of decimal digits separated by ';', and a final byte 40h-7Eh. '=' and '?' are passed
// over wherever they stand among the parameters, as the DOS driver does: ESC[?7h is ESC[7h and
// ESC[=1;2H is ESC[1;2H. Bounds: at most
// kMaxParams parameters are kept (later ones are read and forgotten), each clamped to 9999, and a
// sequence longer than kMaxSequenceBytes is abandoned: the rest of it is consumed up to its final
// byte and nothing is carried out. A broken sequence (':' or intermediate bytes 20h-2Fh, a '<' or
// '>' after the first parameter byte) is consumed the same way. Quoted strings ("..." or '...', as
// key reassignments carry them) are read over and not kept, so their letters end nothing; a
// string still open at the length bound drops the sequence, and its bytes from there count as
// themselves.
//
// Where a sequence stops early: a control byte, ESC, or a byte of 7Fh and up inside a sequence
// drops what was read so far and then counts as itself (a CR still returns, an ESC starts a new
// sequence, a block character is drawn), so an unterminated sequence never swallows the text that
// follows it. Only CR, LF, BS and BEL are controls: TAB and the other control bytes are characters
// drawn as their glyphs, as int 29h of DOS draws them. ESC followed by anything but '[' drops the
// ESC alone; the byte after it counts as itself too.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

struct AnsiEvent {
    enum class Kind : uint8_t {
        None,      // byte consumed, nothing to do
        Print,     // a character to draw (ch)
        Control,   // CR, LF, BS, BEL (ch)
        Sequence,  // a complete CSI sequence: final byte, private marker, parameters
    };
    Kind kind = Kind::None;
    uint8_t ch = 0;      // Print and Control: the byte; Sequence: the final byte
    uint8_t marker = 0;  // '<' or '>' right after the CSI, else 0
    uint8_t count = 0;   // parameters given (empty ones count, with value -1)
    static constexpr int kMaxParams = 16;
    std::array<int32_t, kMaxParams> params{};  // -1 for an empty parameter; clamped to 9999
    // The parameter with a default for missing or empty ones.
    int Param(int i, int fallback) const {
        return i < count && params[i] >= 0 ? params[i] : fallback;
    }
};

class AnsiParser {
  public:
    static constexpr int32_t kMaxParamValue = 9999;
    static constexpr int kMaxSequenceBytes = 128;  // after ESC [

    AnsiEvent Feed(uint8_t byte);
    void Reset();

  private:
    enum class State : uint8_t { Ground, Escape, Csi };
    AnsiEvent FeedGround(uint8_t byte);
    AnsiEvent FeedCsi(uint8_t byte);
    void OpenParam(int index);

    State state_ = State::Ground;
    AnsiEvent pending_;
    bool broken_ = false;  // consumed to its final byte, then dropped
    int length_ = 0;       // bytes after ESC [
    int param_ = -1;       // the parameter being read (may pass kMaxParams), -1 before the first
    uint8_t quote_ = 0;    // inside a quoted string: its quote character
};

}  // namespace platform
