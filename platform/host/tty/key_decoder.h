// The bytes a terminal sends for keys, read back as the PC keys the BIOS would have put in its
// buffer: (character, scan code), extended keys as 0 and the scan code.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hardware/keyboard.h"

namespace platform::tty {

class KeyDecoder {
  public:
    // How long an Esc waits for the rest of a sequence before it counts as the Esc key. Terminals
    // send a sequence in one write, so the bytes after an Esc come at once or not at all.
    static constexpr int64_t kEscapeWaitMicros = 50'000;

    // Appends the keys the bytes complete; a sequence cut short waits for more (or the timeout).
    void Feed(std::string_view bytes, int64_t now, std::vector<Key>& keys);
    // What waited too long: a lone Esc becomes the Esc key, a broken UTF-8 text is dropped, and
    // an overlong sequence that stopped coming counts as ended.
    void Expire(int64_t now, std::vector<Key>& keys);
    // When Expire has something to do; -1 when nothing waits.
    int64_t Deadline() const;

  private:
    void Decode(bool force, std::vector<Key>& keys);

    std::string pending_;
    int64_t pendingSince_ = 0;
    // The tail of an overlong sequence is being dropped, since the bytes that came last.
    bool dropping_ = false;
    int64_t droppingSince_ = 0;
};

// The set-1 scan code of the US key that types the ASCII character (0 when none does).
uint8_t ScanCodeOf(uint8_t ascii);

}  // namespace platform::tty
