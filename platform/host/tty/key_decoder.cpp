#include "platform/host/tty/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/display/cp437.h"

namespace platform::tty {

namespace {

constexpr uint8_t kEsc = 0x1B;
// A sequence of this many bytes (from the Esc) without its final byte is noise: it is dropped
// whole, up to and with its final byte, however the bytes are split across reads.
constexpr size_t kLongestSequence = 32;
constexpr int kLargestParameter = 9999;  // numbers in sequences stop growing here

// Parameter and intermediate bytes of a CSI sequence; a byte 40h-7Eh ends it.
bool IsParameterByte(char c) {
    return c >= 0x20 && c <= 0x3F;
}

// The editing keys: BIOS scan codes plain (and with Shift), with Ctrl, with Alt.
struct EditKey {
    uint8_t plain, ctrl, alt;
};
constexpr EditKey kHome{0x47, 0x77, 0x97}, kUp{0x48, 0x8D, 0x98}, kPgUp{0x49, 0x84, 0x99},
    kLeft{0x4B, 0x73, 0x9B}, kRight{0x4D, 0x74, 0x9D}, kEnd{0x4F, 0x75, 0x9F},
    kDown{0x50, 0x91, 0xA0}, kPgDn{0x51, 0x76, 0xA1}, kIns{0x52, 0x92, 0xA2},
    kDel{0x53, 0x93, 0xA3};

// The modifier parameter of xterm-style sequences: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); a number
// past those names no modifier.
struct Modifiers {
    bool shift = false, alt = false, ctrl = false;
    static Modifiers From(int parameter) {
        int bits = parameter > 1 && parameter <= 16 ? parameter - 1 : 0;
        return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    }
};

Key Edit(const EditKey& key, Modifiers mods) {
    return {0, mods.ctrl ? key.ctrl : mods.alt ? key.alt : key.plain};
}

Key Function(int n, Modifiers mods) {
    // F1-F10 run in blocks of ten; F11 and F12 came later and sit apart.
    const bool low = n <= 10;
    const int offset = low ? n - 1 : n - 11;
    uint8_t base = mods.ctrl    ? (low ? 0x5E : 0x89)
                   : mods.alt   ? (low ? 0x68 : 0x8B)
                   : mods.shift ? (low ? 0x54 : 0x87)
                                : (low ? 0x3B : 0x85);
    return {0, static_cast<uint8_t>(base + offset)};
}

// The keys of sequences ending in a letter (CSI A, SS3 P, ...).
std::optional<Key> LetterKey(uint8_t final, Modifiers mods) {
    switch (final) {
        case 'A':
            return Edit(kUp, mods);
        case 'B':
            return Edit(kDown, mods);
        case 'C':
            return Edit(kRight, mods);
        case 'D':
            return Edit(kLeft, mods);
        case 'H':
            return Edit(kHome, mods);
        case 'F':
            return Edit(kEnd, mods);
        case 'P':
            return Function(1, mods);
        case 'Q':
            return Function(2, mods);
        case 'R':
            return Function(3, mods);
        case 'S':
            return Function(4, mods);
        case 'Z':
            return Key{0, 0x0F};  // Shift-Tab
        default:
            return std::nullopt;
    }
}

// The keys of "CSI n ~".
std::optional<Key> TildeKey(int n, Modifiers mods) {
    switch (n) {
        case 1:
        case 7:
            return Edit(kHome, mods);
        case 2:
            return Edit(kIns, mods);
        case 3:
            return Edit(kDel, mods);
        case 4:
        case 8:
            return Edit(kEnd, mods);
        case 5:
            return Edit(kPgUp, mods);
        case 6:
            return Edit(kPgDn, mods);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return Function(n - 10, mods);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return Function(n - 11, mods);
        case 23:
        case 24:
            return Function(n - 12, mods);
        default:
            return std::nullopt;
    }
}

Key Ascii(uint8_t ch) {
    return {ch, ScanCodeOf(ch)};
}

// A control byte or a printable ASCII character typed on its own.
Key Plain(uint8_t b) {
    switch (b) {
        case 0x00:
            return {0, 0x03};  // Ctrl-@ (Ctrl-2)
        case 0x08:
        case 0x7F:
            return {0x08, 0x0E};  // Backspace, whichever the terminal sends
        case 0x09:
            return {0x09, 0x0F};
        case 0x0A:
        case 0x0D:
            return {0x0D, 0x1C};
        case kEsc:
            return {kEsc, 0x01};
        case 0x1C:
            return {0x1C, 0x2B};  // Ctrl-backslash
        case 0x1D:
            return {0x1D, 0x1B};  // Ctrl-]
        case 0x1E:
            return {0x1E, 0x07};  // Ctrl-^ (Ctrl-6)
        case 0x1F:
            return {0x1F, 0x0C};  // Ctrl-_ (Ctrl-minus)
        default:
            break;
    }
    if (b < 0x20) return {b, ScanCodeOf(static_cast<uint8_t>('a' + b - 1))};  // Ctrl-letter
    return Ascii(b);
}

// Esc then a character: how terminals send Alt with a key.
std::optional<Key> AltKey(uint8_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint8_t>(ch - 'A' + 'a');
    if (ch >= 'a' && ch <= 'z') return Key{0, ScanCodeOf(ch)};
    if (ch >= '1' && ch <= '9') return Key{0, static_cast<uint8_t>(0x78 + ch - '1')};
    if (ch == '0') return Key{0, 0x81};
    if (ch == '-') return Key{0, 0x82};
    if (ch == '=') return Key{0, 0x83};
    if (ch == 0x7F || ch == 0x08) return Key{0, 0x0E};  // Alt-Backspace
    return std::nullopt;
}

// Application keypad keys (SS3 j-y) are the characters on their caps.
std::optional<Key> KeypadKey(uint8_t final) {
    static constexpr std::string_view kFinals = "jklmnopqrstuvwxy";
    static constexpr std::string_view kChars = "*+,-./0123456789";
    if (final == 'M') return Key{0x0D, 0x1C};
    size_t at = kFinals.find(static_cast<char>(final));
    if (at == std::string_view::npos) return std::nullopt;
    return Ascii(static_cast<uint8_t>(kChars[at]));
}

// Parameters of a CSI sequence: decimal numbers between semicolons; nullopt for private forms.
std::optional<std::array<int, 2>> CsiParameters(std::string_view text) {
    std::array<int, 2> values{0, 0};
    size_t index = 0;
    for (char c : text) {
        if (c == ';') {
            if (++index >= values.size()) break;
        } else if (c >= '0' && c <= '9') {
            values[index] = std::min(values[index] * 10 + (c - '0'), kLargestParameter);
        } else {
            return std::nullopt;
        }
    }
    return values;
}

// One key (or one dropped piece) from the front of `s`: how many bytes it took, 0 when the
// bytes so far are the start of something longer. A sequence that reaches kLongestSequence
// bytes without its final byte sets `overlong`: the bytes it took go, and so does the rest of it.
size_t DecodeOne(std::string_view s, std::vector<Key>& keys, bool& overlong) {
    auto push = [&](std::optional<Key> key) {
        if (key) keys.push_back(*key);
    };
    const uint8_t b = static_cast<uint8_t>(s[0]);
    if (b == kEsc) {
        if (s.size() < 2) return 0;
        const uint8_t next = static_cast<uint8_t>(s[1]);
        if (next == '[') {
            if (s.size() < 3) return 0;
            if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
                if (s.size() < 4) return 0;
                if (s[3] >= 'A' && s[3] <= 'E') push(Function(s[3] - 'A' + 1, {}));
                return 4;
            }
            size_t i = 2;
            while (i < s.size() && i < kLongestSequence && IsParameterByte(s[i])) ++i;
            if (i >= kLongestSequence) return overlong = true, i;
            if (i >= s.size()) return 0;
            const uint8_t final = static_cast<uint8_t>(s[i]);
            if (final < 0x40 || final > 0x7E) return i;  // broken: drop what was read
            auto params = CsiParameters(s.substr(2, i - 2));
            if (params) {
                const Modifiers mods = Modifiers::From((*params)[1]);
                push(final == '~' ? TildeKey((*params)[0], mods) : LetterKey(final, mods));
            }
            return i + 1;
        }
        if (next == 'O') {
            size_t i = 2;
            int modifier = 0;
            while (i < s.size() && i < kLongestSequence && s[i] >= '0' && s[i] <= '9')
                modifier = std::min(modifier * 10 + (s[i++] - '0'), kLargestParameter);
            if (i >= kLongestSequence) return overlong = true, i;
            if (i >= s.size()) return 0;
            const uint8_t final = static_cast<uint8_t>(s[i]);
            auto key = LetterKey(final, Modifiers::From(modifier));
            push(key ? key : KeypadKey(final));
            return i + 1;
        }
        if (auto alt = AltKey(next)) {
            keys.push_back(*alt);
            return 2;
        }
        keys.push_back(Plain(kEsc));
        return 1;
    }
    if (b < 0x80) {
        keys.push_back(Plain(b));
        return 1;
    }
    // UTF-8 text, shown on the PC as its code page 437 character; text it cannot show is dropped.
    size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (length == 0) return 1;
    if (s.size() < length) {
        for (size_t i = 1; i < s.size(); ++i)
            if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 1;
        return 0;
    }
    char32_t c = b & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        const uint8_t more = static_cast<uint8_t>(s[i]);
        if ((more & 0xC0) != 0x80) return 1;
        c = (c << 6) | (more & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return length;
    // Glyphs of the control bytes (a typed heart would be Ctrl-C) are not typed as controls.
    const int pc = UnicodeToCp437(c);
    if (pc >= 0x20)
        keys.push_back(Key{static_cast<uint8_t>(pc), pc < 0x80
                                                         ? ScanCodeOf(static_cast<uint8_t>(pc))
                                                         : static_cast<uint8_t>(0)});
    return length;
}

}  // namespace

uint8_t ScanCodeOf(uint8_t ascii) {
    static constexpr std::array<uint8_t, 128> kTable = [] {
        std::array<uint8_t, 128> table{};
        auto row = [&](std::string_view keys, std::string_view shifted, uint8_t first) {
            for (size_t i = 0; i < keys.size(); ++i) {
                table[static_cast<uint8_t>(keys[i])] = static_cast<uint8_t>(first + i);
                table[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(first + i);
            }
        };
        row("1234567890-=", "!@#$%^&*()_+", 0x02);
        row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
        row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
        row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
        table[' '] = 0x39;
        return table;
    }();
    return ascii < 128 ? kTable[ascii] : 0;
}

void KeyDecoder::Feed(std::string_view bytes, int64_t now, std::vector<Key>& keys) {
    if (bytes.empty()) return;
    if (pending_.empty()) pendingSince_ = now;
    const size_t before = pending_.size();
    pending_.append(bytes);
    Decode(false, keys);
    // What is left waits from now: it is the tail of what just came.
    if (pending_.size() < before + bytes.size()) pendingSince_ = now;
    if (dropping_) droppingSince_ = now;
}

void KeyDecoder::Expire(int64_t now, std::vector<Key>& keys) {
    // A sequence being dropped that stopped coming has ended: what comes next is typed.
    if (dropping_ && now - droppingSince_ >= kEscapeWaitMicros) dropping_ = false;
    if (!pending_.empty() && now - pendingSince_ >= kEscapeWaitMicros) Decode(true, keys);
}

int64_t KeyDecoder::Deadline() const {
    if (!pending_.empty()) return pendingSince_ + kEscapeWaitMicros;
    return dropping_ ? droppingSince_ + kEscapeWaitMicros : -1;
}

void KeyDecoder::Decode(bool force, std::vector<Key>& keys) {
    size_t at = 0;
    while (at < pending_.size()) {
        if (dropping_) {
            // The rest of an overlong sequence: its parameter bytes and its final byte go; any
            // other byte ends it and counts as itself.
            const char c = pending_[at];
            if (IsParameterByte(c)) {
                ++at;
                continue;
            }
            dropping_ = false;
            if (c >= 0x40 && c <= 0x7E) ++at;
            continue;
        }
        bool overlong = false;
        size_t used = DecodeOne(std::string_view(pending_).substr(at), keys, overlong);
        dropping_ = overlong;
        if (used == 0) {
            if (!force) break;
            // Nothing more is coming: an Esc on its own is the Esc key, a cut UTF-8 byte goes.
            if (static_cast<uint8_t>(pending_[at]) == kEsc) keys.push_back(Plain(kEsc));
            used = 1;
        }
        at += used;
    }
    pending_.erase(0, at);
}

}  // namespace platform::tty
