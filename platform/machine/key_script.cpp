// The key script: what VLM_KEYS types, like a person would, only when the program waits for a key.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display/cp437.h"
#include "platform/machine/fatal.h"
#include "platform/machine/key_feed.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

constexpr int64_t kPollPatience = 100'000;  // empty polling before a polled key arrives
constexpr int64_t kPollCost = 1'000;        // program time one empty poll lets pass
constexpr int64_t kExhaustedAfter = 10'000'000;
// Polls further apart than this are single looks (a flush now and then), not a polling loop.
constexpr int64_t kStreakGap = 100'000;

struct Action {
    enum class Kind { Key, Burst, Break, Wait, Hold, Release, Snap, Dump, Mark };
    Kind kind;
    std::vector<Key> keys;  // Key: one; Burst: several
    uint8_t scan = 0;       // Hold, Release
    int64_t micros = 0;     // Wait
    std::string file;       // Snap, Dump; Mark: its label
};

// Snaps, dumps and marks run at the moment the next key would be typed.
bool IsOutput(Action::Kind kind) {
    return kind == Action::Kind::Snap || kind == Action::Kind::Dump || kind == Action::Kind::Mark;
}

bool IsEvent(Action::Kind kind) {
    return kind != Action::Kind::Wait && !IsOutput(kind);
}

// Scan codes of the US keyboard for the printable characters, as the BIOS reports them.
uint8_t ScanCodeOf(uint8_t ch) {
    static const char* const kRows[] = {
        "1!2@3#4$5%6^7&8*9(0)-_=+",   // 02h-0Dh
        "qQwWeErRtTyYuUiIoOpP[{]}",   // 10h-1Bh
        "aAsSdDfFgGhHjJkKlL;:'\"`~",  // 1Eh-29h
        "\\|zZxXcCvVbBnNmM,<.>/?",    // 2Bh-35h
    };
    static const uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
    if (ch == ' ') return 0x39;
    for (int row = 0; row < 4; ++row)
        for (const char* p = kRows[row]; *p; ++p)
            if (static_cast<uint8_t>(*p) == ch) return kFirst[row] + (p - kRows[row]) / 2;
    return 0;
}

struct NamedKey {
    const char* name;
    Key key;
};

const NamedKey kNamedKeys[] = {
    {"Enter", {0x0D, 0x1C}},     {"Esc", {0x1B, 0x01}}, {"Tab", {0x09, 0x0F}},
    {"Backspace", {0x08, 0x0E}}, {"Up", {0, 0x48}},     {"Down", {0, 0x50}},
    {"Left", {0, 0x4B}},         {"Right", {0, 0x4D}},  {"Home", {0, 0x47}},
    {"End", {0, 0x4F}},          {"PgUp", {0, 0x49}},   {"PgDn", {0, 0x51}},
    {"Space", {0x20, 0x39}},     {"F1", {0, 0x3B}},     {"F2", {0, 0x3C}},
    {"F3", {0, 0x3D}},           {"F4", {0, 0x3E}},     {"F5", {0, 0x3F}},
    {"F6", {0, 0x40}},           {"F7", {0, 0x41}},     {"F8", {0, 0x42}},
    {"F9", {0, 0x43}},           {"F10", {0, 0x44}},    {"F11", {0, 0x85}},
    {"F12", {0, 0x86}},
};

bool LookUpKey(const std::string& name, Key& key) {
    for (const auto& named : kNamedKeys)
        if (name == named.name) return key = named.key, true;
    if (name.size() == 6 && name.rfind("Ctrl-", 0) == 0) {
        char letter = name[5];
        if (letter >= 'a' && letter <= 'z') letter -= 32;
        if (letter >= 'A' && letter <= 'Z')
            return key = {static_cast<uint8_t>(letter - '@'),
                          ScanCodeOf(static_cast<uint8_t>(letter + 32))},
                   true;
    }
    return false;
}

// The token as a message shows it: bytes that are no printable ASCII as \xNN, so that a broken
// script cannot write control bytes to the terminal.
std::string Shown(std::string_view token) {
    std::string out;
    for (char c : token) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

// Every script that cannot be read ends here: the reason, the variable and the token.
[[noreturn]] void Refuse(const char* reason, std::string_view token) {
    throw std::invalid_argument(std::string(reason) + " in VLM_KEYS: " + Shown(token));
}

// One character of UTF-8 from the front of `text`, checked: a lead byte, as many continuation
// bytes as it asks for, the shortest form, no surrogate, at most 10FFFFh.
char32_t NextCharacter(std::string_view text, size_t& i, std::string_view token) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const int length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0) Refuse("bad UTF-8", token);
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if (i + k >= text.size()) Refuse("bad UTF-8", token);
        const auto more = static_cast<uint8_t>(text[i + k]);
        if ((more & 0xC0) != 0x80) Refuse("bad UTF-8", token);
        code = code << 6 | (more & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length > 1 && code < kLeast[length]) Refuse("bad UTF-8", token);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) Refuse("bad UTF-8", token);
    i += length;
    return code;
}

// Characters of the script are UTF-8; the machine types code page 437. Controls are typed with
// their names (Enter, Ctrl-C, ...): neither a raw control byte nor the glyph code page 437 shows
// for one is a character to type.
std::vector<Key> KeysOfText(std::string_view text, std::string_view token) {
    std::vector<Key> keys;
    for (size_t i = 0; i < text.size();) {
        const char32_t code = NextCharacter(text, i, token);
        if (code < 0x20 || code == 0x7F) Refuse("a control character (type it by its name)", token);
        const int ch = UnicodeToCp437(code);
        if (ch < 0) Refuse("no code page 437 character", token);
        if (ch < 0x20 || ch == 0x7F)
            Refuse("the glyph of a control character (type it by its name)", token);
        keys.push_back({static_cast<uint8_t>(ch), ScanCodeOf(static_cast<uint8_t>(ch))});
    }
    return keys;
}

// Splits the script into tokens; a quoted text keeps its blanks and \" stands for a quote.
// A lone " is the quote key itself.
std::vector<std::string> Tokens(std::string_view script) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < script.size()) {
        if (blank(script[i])) {
            ++i;
            continue;
        }
        if (script[i] == '"' && (i + 1 == script.size() || blank(script[i + 1]))) {
            tokens.emplace_back("\"");
            ++i;
            continue;
        }
        std::string token;
        bool quoted = false;
        for (; i < script.size() && (quoted || !blank(script[i])); ++i) {
            char c = script[i];
            if (quoted && c == '\\' && i + 1 < script.size()) {
                token += c;
                token += script[++i];
                continue;
            }
            if (c == '"') quoted = !quoted;
            token += c;
        }
        if (quoted) Refuse("unterminated quote", token);
        tokens.push_back(token);
    }
    return tokens;
}

std::string Unquote(const std::string& quoted, const std::string& token) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        Refuse("expected \"text\"", token);
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
        text += quoted[i];
    }
    return text;
}

std::vector<Action> Parse(std::string_view script) {
    std::vector<Action> actions;
    for (const std::string& token : Tokens(script)) {
        using Kind = Action::Kind;
        Key key;
        auto after = [&](const char* prefix) { return token.substr(std::string(prefix).size()); };
        if (token.rfind("wait:", 0) == 0) {
            const std::string ms = after("wait:");
            if (ms.empty() || ms.size() > 9 ||
                ms.find_first_not_of("0123456789") != std::string::npos)
                Refuse("bad wait", token);
            actions.push_back({Kind::Wait, {}, 0, std::stoll(ms) * 1000, {}});
        } else if (token.rfind("hold:", 0) == 0 || token.rfind("release:", 0) == 0) {
            bool hold = token[0] == 'h';
            const std::string name = after(hold ? "hold:" : "release:");
            if (!LookUpKey(name, key) && !(name.size() == 1 && (key.scan = ScanCodeOf(name[0]))))
                Refuse("unknown key", token);
            if (key.scan == 0) Refuse("no scan code", token);
            actions.push_back({hold ? Kind::Hold : Kind::Release, {}, key.scan, 0, {}});
        } else if (token.rfind("snap:", 0) == 0 || token.rfind("dump:", 0) == 0) {
            if (token.size() == 5) Refuse("no file", token);
            actions.push_back(
                {token[0] == 's' ? Kind::Snap : Kind::Dump, {}, 0, 0, after("snap:")});
        } else if (token.rfind("mark:", 0) == 0) {
            if (token.size() == 5) Refuse("no label", token);
            actions.push_back({Kind::Mark, {}, 0, 0, after("mark:")});
        } else if (token.rfind("burst:", 0) == 0) {
            actions.push_back(
                {Kind::Burst, KeysOfText(Unquote(after("burst:"), token), token), 0, 0, {}});
        } else if (token == "CtrlBreak") {
            actions.push_back({Kind::Break, {}, 0, 0, {}});
        } else if (LookUpKey(token, key)) {
            actions.push_back({Kind::Key, {key}, 0, 0, {}});
        } else if (token.size() >= 2 && token.front() == '"') {
            for (const Key& k : KeysOfText(Unquote(token, token), token))
                actions.push_back({Kind::Key, {k}, 0, 0, {}});
        } else {
            std::vector<Key> keys = KeysOfText(token, token);
            if (keys.size() != 1) Refuse("unknown key", token);
            actions.push_back({Kind::Key, keys, 0, 0, {}});
        }
    }
    return actions;
}

class KeyScript final : public KeyFeed {
  public:
    explicit KeyScript(std::vector<Action> actions) : actions_(std::move(actions)) {}

    bool Done() const override { return NextEvent() == actions_.size() && !PendingOutput(); }

    void OnKeyTaken() override {
        streakStart_ = -1;
        exhaustedSince_ = -1;
    }

    void OnPump(Machine& machine) override {
        if (busy_) return;
        busy_ = true;
        FireDuePortEvents(machine);
        busy_ = false;
    }

    int64_t NextTimedEvent() const override {
        const size_t event = NextEvent();
        if (event == actions_.size()) return kNoTimedEvent;
        const Action::Kind kind = actions_[event].kind;
        if (kind != Action::Kind::Hold && kind != Action::Kind::Release) return kNoTimedEvent;
        return lastEvent_ + PendingWait(event);
    }

    void OnKeyWait(Machine& machine, KeyLook look) override {
        busy_ = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{busy_};
        const int64_t now = machine.clock.Now();
        FireDuePortEvents(machine);
        const size_t event = NextEvent();
        if (event == actions_.size()) {
            RunOutputs(machine, event);
            // Where a person can type, they take over now; nobody waits out a used-up script.
            if (machine.host && machine.host->Interactive()) return;
            WaitExhausted(machine, look);
            return;
        }
        exhaustedSince_ = -1;
        const Action& action = actions_[event];
        const int64_t pause = PendingWait(event);
        if (action.kind == Action::Kind::Hold || action.kind == Action::Kind::Release) {
            // Port events are timed from the last event; a read waits for them to pass.
            if (look == KeyLook::Blocking)
                busy_ = false, machine.WaitUntil(lastEvent_ + pause);
            else
                machine.WaitMicros(kPollCost);
            return;
        }
        int64_t due;
        if (look == KeyLook::Blocking) {
            due = now + pause;
        } else {
            if (streakStart_ < 0 || now - lastPoll_ > kStreakGap) streakStart_ = now;
            lastPoll_ = now;
            due = streakStart_ + kPollPatience + pause;
        }
        if (look == KeyLook::Blocking) {
            busy_ = false;
            WaitUnlessBreak(machine, due);
            busy_ = true;
            if (machine.keyboard.BreakPending()) return;  // taken before any key
        } else if (machine.clock.Now() < due) {
            machine.WaitMicros(kPollCost);
            return;
        }
        if (NextEvent() != event) return;  // a port event fired while waiting: look again
        RunOutputs(machine, event);
        Type(machine, actions_[event]);
        position_ = event + 1;
        lastEvent_ = machine.clock.Now();
        streakStart_ = -1;
    }

    void OnProgramEnd(Machine& machine) override { RunOutputs(machine, NextEvent()); }

  private:
    size_t NextEvent() const {
        size_t i = position_;
        while (i < actions_.size() && !IsEvent(actions_[i].kind)) ++i;
        return i;
    }

    bool PendingOutput() const {
        for (size_t i = position_; i < actions_.size(); ++i)
            if (IsOutput(actions_[i].kind)) return true;
        return false;
    }

    int64_t PendingWait(size_t event) const {
        int64_t total = 0;
        for (size_t i = position_; i < event; ++i)
            if (actions_[i].kind == Action::Kind::Wait) total += actions_[i].micros;
        return total;
    }

    // Snaps, dumps and marks before `event` run now, just before it.
    void RunOutputs(Machine& machine, size_t event) {
        for (size_t i = position_; i < event; ++i) {
            const Action& action = actions_[i];
            if (action.kind == Action::Kind::Mark) {
                if (machine.host) machine.host->Mark(machine, action.file);
                continue;
            }
            std::string error;
            bool ok = true;
            if (action.kind == Action::Kind::Snap) ok = machine.TakeSnap(action.file, &error);
            if (action.kind == Action::Kind::Dump) ok = machine.TakeDump(action.file, &error);
            if (!ok)
                machine.ReportUnwritten(action.kind == Action::Kind::Snap ? "snap" : "dump", error);
        }
        position_ = event;
    }

    void FireDuePortEvents(Machine& machine) {
        for (;;) {
            const size_t event = NextEvent();
            if (event == actions_.size()) return;
            const Action& action = actions_[event];
            if (action.kind != Action::Kind::Hold && action.kind != Action::Kind::Release) return;
            const int64_t pause = PendingWait(event);
            if (machine.clock.Now() < lastEvent_ + pause) return;
            RunOutputs(machine, event);
            machine.keyboard.SetScanCode(action.kind == Action::Kind::Hold ? action.scan
                                                                           : action.scan | 0x80);
            position_ = event + 1;
            lastEvent_ = machine.clock.Now();
        }
    }

    void Type(Machine& machine, const Action& action) {
        Keyboard& keyboard = machine.keyboard;
        if (action.kind == Action::Kind::Break) {
            keyboard.PressBreak();
            return;
        }
        for (const Key& key : action.keys) {
            keyboard.Push(key);
            // A keystroke passes port 60h as a make and then a break code.
            if (key.scan) keyboard.SetScanCode(key.scan | 0x80);
        }
    }

    // A blocking read's wait, which a break pressed meanwhile ends: on the real clock an ending
    // signal presses one (end_signals.h), and the program is to take it at once, not when the
    // script would next have typed.
    static void WaitUnlessBreak(Machine& machine, int64_t when) { machine.WaitUntilOrBreak(when); }

    void WaitExhausted(Machine& machine, KeyLook look) {
        const int64_t now = machine.clock.Now();
        if (exhaustedSince_ < 0) exhaustedSince_ = now;
        const int64_t end = exhaustedSince_ + kExhaustedAfter;
        if (look == KeyLook::Blocking) {
            busy_ = false;
            WaitUnlessBreak(machine, end);
        } else {
            machine.WaitMicros(kPollCost);
        }
        if (machine.keyboard.Empty() && machine.clock.Now() >= end)
            throw ScriptExhausted(
                "the key script is used up and the program has waited 10 s for a key");
    }

    std::vector<Action> actions_;
    size_t position_ = 0;
    int64_t lastEvent_ = 0;
    int64_t streakStart_ = -1;
    int64_t lastPoll_ = 0;
    int64_t exhaustedSince_ = -1;
    bool busy_ = false;
};

}  // namespace

std::unique_ptr<KeyFeed> MakeKeyScript(std::string_view script) {
    return std::make_unique<KeyScript>(Parse(script));
}

}  // namespace platform
