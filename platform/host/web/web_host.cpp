// The page's front end: the emulated display on the page's canvas at its native size (what a snap
// of the same moment holds), the page's keys as the window takes them. Presents only when the
// picture changed, one at most an animation frame; the waits hand the page its event loop and end
// early when a key comes. Without a canvas (Node, a page that gives none) the run is headless.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/cp437.h"
#include "platform/display/render.h"
#include "platform/host/host.h"
#include "platform/host/key_queue.h"
#include "platform/host/sdl/blink.h"
#include "platform/host/sdl/pc_keyboard.h"
#include "platform/host/sdl/shown_state.h"
#include "platform/host/web/dom_keys.h"
#include "platform/machine/machine.h"

extern "C" {
int vlm_web_has_canvas();
void vlm_web_open();
void vlm_web_close();
int vlm_web_next_key(int* fields, char* code, int codeSize, char* text, int textSize);
int vlm_web_keys_waiting();
int vlm_web_frame_ready();
void vlm_web_present(const uint8_t* rgba, int width, int height, int firstRow, int rows);
void vlm_web_set_folder(const char* path);
void vlm_web_wait(int millis);
void vlm_web_mark(const char* label);
void vlm_web_ended(int code);
}

namespace platform {

namespace {

using screen::ShownState;

int64_t WallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// With a sound device the program side feeds it: no wait is longer than this, well within what
// the device has queued.
constexpr int64_t kLongestWaitWithSound = 100'000;
// The longest the program keeps the page's event loop from it, whatever the clock.
constexpr int64_t kLongestWithoutTurn = 50'000;

// A key event as the page queued it.
struct PageKey {
    enum Type { kDown = 1, kUp = 2, kFocusLost = 3 };
    int type = 0;
    bool shift = false, ctrl = false, alt = false, numLock = false, repeat = false;
    char code[32] = {};
    char text[8] = {};  // UTF-8: one character, or none
};

bool NextPageKey(PageKey& key) {
    int fields[6] = {};
    if (!vlm_web_next_key(fields, key.code, sizeof key.code, key.text, sizeof key.text))
        return false;
    key.type = fields[0];
    key.shift = fields[1], key.ctrl = fields[2], key.alt = fields[3];
    key.numLock = fields[4], key.repeat = fields[5];
    return true;
}

// The one character of a key's text, as the PC's code page has it (0: none it could type).
uint8_t Cp437OfText(const char* text) {
    const auto* b = reinterpret_cast<const uint8_t*>(text);
    char32_t c = 0;
    if (b[0] < 0x80) c = b[0];
    else if ((b[0] >> 5) == 6) c = (b[0] & 0x1F) << 6 | (b[1] & 0x3F);
    else if ((b[0] >> 4) == 14) c = (b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F);
    else if ((b[0] >> 3) == 30)
        c = (b[0] & 0x07) << 18 | (b[1] & 0x3F) << 12 | (b[2] & 0x3F) << 6 | (b[3] & 0x3F);
    const int ch = c < 0x80 ? static_cast<int>(c) : UnicodeToCp437(c);
    return ch <= 0 || ch == 0x7F || ch > 0xFF ? 0 : static_cast<uint8_t>(ch);
}

class WebHost final : public Host {
  public:
    WebHost() {
        vlm_web_open();
        opened_ = lastTurn_ = WallMicros();
    }
    ~WebHost() override { vlm_web_close(); }

    void Pump(Machine& machine) override {
        if (inPump_) return;  // a beep while pushing keys waits, and waits pump
        inPump_ = true;
        const int64_t now = WallMicros();
        keys_.Feed(machine, now);  // as the program makes room
        for (PageKey key; NextPageKey(key);) HandleKey(machine, key);
        PresentIfDue(machine, now);
        if (machine.dos.hostDirectory != folder_) {
            folder_ = machine.dos.hostDirectory;
            vlm_web_set_folder(folder_.c_str());
        }
        // A run that never waits on the wall clock (the virtual clock, a long decode) still
        // gives the page its event loop now and then, so that the page neither freezes nor
        // loses keys meanwhile.
        if (now - lastTurn_ >= kLongestWithoutTurn) {
            vlm_web_wait(0);
            lastTurn_ = WallMicros();
        }
        inPump_ = false;
    }

    bool Interactive() const override { return true; }

    void WaitForInput(Machine& machine, int64_t maxMicros) override {
        const int64_t deadline = WallMicros() + maxMicros;
        Pump(machine);
        while (machine.keyboard.Empty()) {
            const int64_t now = WallMicros();
            if (now >= deadline) break;
            const bool input = WaitAWhile(machine, deadline - now);
            Pump(machine);
            // Back to the program after any input: a key up or down changes port 60h, which a
            // program that polls may be watching.
            if (input) break;
        }
    }

    void Sleep(Machine& machine, int64_t maxMicros) override {
        WaitAWhile(machine, std::max<int64_t>(0, maxMicros));
        Pump(machine);
    }

    void ProgramEnded(Machine& machine) override {
        // The last screen stays on the canvas.
        PresentIfDue(machine, WallMicros(), /*force=*/true);
        // The status main is about to return, which the page hears of from the last wake (the
        // return of a program resumed after a wait reaches no one). A run that left something
        // the settings asked for unwritten fails, as RunProgram has it.
        const int code = machine.dos.exitCode;
        vlm_web_ended(code == 0 && machine.SomethingUnwritten() ? 2 : code);
    }

    // At a mark the canvas holds what a snap of this moment holds (no cursor, blinking
    // characters shown), so that whoever the page tells can compare the two; the next pump puts
    // the cursor and the blink phase back.
    void Mark(Machine& machine, std::string_view label) override {
        PresentAsSnap(machine);
        const std::string text(label);
        vlm_web_mark(text.c_str());
        lastTurn_ = WallMicros();
    }

  private:
    // The page has the event loop for `maxMicros` at most, less when a blink or a present put
    // off is due, or the sound wants feeding; a key ends it at once. True when keys came.
    bool WaitAWhile(Machine& machine, int64_t maxMicros) {
        if (vlm_web_keys_waiting()) return true;
        const int64_t now = WallMicros();
        int64_t wake =
            std::min(now + maxMicros, screen::NextBlinkChange(machine.video, opened_, now));
        if (keys_.beepUntil()) wake = std::min(wake, keys_.beepUntil());
        if (machine.audio.HasDevice()) wake = std::min(wake, now + kLongestWaitWithSound);
        // Whole milliseconds: a little past the time is within what the machine then sleeps on
        // its clock. A present put off wakes at the next animation frame (the page's timer).
        const int millis = static_cast<int>(std::clamp<int64_t>((wake - now + 999) / 1000, 1, 1000));
        vlm_web_wait(millis);
        lastTurn_ = WallMicros();
        // A key wait goes on through many of these without the machine's pump: the sound is
        // fed here, as the machine's pump feeds it (an SDL device pulls on its own thread).
        if (machine.audio.HasDevice()) {
            if (machine.music) machine.music->Pump();
            machine.audio.Pump();
        }
        return vlm_web_keys_waiting() != 0;
    }

    void HandleKey(Machine& machine, const PageKey& key) {
        switch (key.type) {
            case PageKey::kDown:
                KeyDown(machine, key);
                break;
            case PageKey::kUp:
                KeyUp(machine, key);
                break;
            case PageKey::kFocusLost:
                if (heldScan_) machine.keyboard.SetScanCode(heldScan_ | 0x80);
                heldScan_ = 0;
                altCode_ = -1;
                break;
            default:
                break;
        }
    }

    // As the window takes a key down (sdl_host.cpp), with the key's own text in place of the
    // window's text event.
    void KeyDown(Machine& machine, const PageKey& key) {
        const std::string_view code(key.code);
        const web::PcScan pc = web::PcScanOfDomCode(code);
        if (pc.code) {
            machine.keyboard.SetScanCode(pc.code);
            heldScan_ = pc.code;
        }
        pckbd::Modifiers mods;
        mods.shift = key.shift;
        mods.ctrl = key.ctrl;
        mods.alt = key.alt;  // the right Alt is AltGr: it types text
        if (mods.ctrl && (code == "Pause" || code == "ScrollLock" || code == "Cancel")) {
            keys_.Drop();  // the break comes first; nothing typed before it follows
            machine.keyboard.PressBreak();
            return;
        }
        if (!pc.code) return;
        // Alt and keypad digits type a character by its number, given when Alt comes up.
        if (mods.alt && !mods.ctrl) {
            const int digit = pckbd::KeypadDigit(pc.code, pc.extended);
            if (digit >= 0) {
                altCode_ = ((altCode_ < 0 ? 0 : altCode_) * 10 + digit) & 0xFF;
                return;
            }
        }
        if (pckbd::TypesText(pc.code, pc.extended, mods, key.numLock)) {
            if (const uint8_t ch = Cp437OfText(key.text))
                Push(machine, {ch, pc.code});
            return;
        }
        uint8_t scanCode = pc.code;
        // Ctrl and Alt with a letter follow the page's layout, as the letter printed on the key.
        const char letter = key.text[0] | 0x20;
        if ((mods.ctrl || mods.alt) && !pc.extended && key.text[1] == 0 && letter >= 'a' &&
            letter <= 'z')
            scanCode = pckbd::ScanOfCharacter(static_cast<uint8_t>(letter));
        if (auto bios = pckbd::KeyPress(scanCode, pc.extended, mods, key.numLock))
            Push(machine, *bios);
    }

    void KeyUp(Machine& machine, const PageKey& key) {
        const std::string_view code(key.code);
        const web::PcScan pc = web::PcScanOfDomCode(code);
        if (pc.code) {
            machine.keyboard.SetScanCode(pc.code | 0x80);
            if (heldScan_ == pc.code) heldScan_ = 0;
        }
        if (code == "AltLeft" && altCode_ >= 0) {
            Push(machine, {static_cast<uint8_t>(altCode_), 0});
            altCode_ = -1;
        }
    }

    // A key on its way into the BIOS buffer, behind those still waiting (see key_queue.h).
    void Push(Machine& machine, Key key) { keys_.Type(machine, key, WallMicros()); }

    ShownState StateOf(const Machine& machine, int64_t now) const {
        return screen::ShownStateOf(machine, now - opened_);
    }

    // Programs write video memory directly, so the memory itself is compared too.
    bool MemoryChanged(const Machine& machine) const {
        const Video& video = machine.video;
        if (video.info.text)
            return shownText_.size() != video.textMemory.size() ||
                   std::memcmp(shownText_.data(), video.textMemory.data(), shownText_.size()) != 0;
        return shownPixels_ != video.pixels;
    }

    void PresentIfDue(Machine& machine, int64_t now, bool force = false) {
        const ShownState state = StateOf(machine, now);
        if (!force && state == shown_ && !MemoryChanged(machine)) return;
        // One present an animation frame; a change meanwhile waits for the next one (which
        // wakes a wait).
        if (!force && !vlm_web_frame_ready()) return;
        const bool memory = MemoryChanged(machine);
        const ShownState before = shown_;
        shown_ = state;
        const Video& video = machine.video;
        if (memory) {
            if (video.info.text)
                shownText_.assign(video.textMemory.begin(), video.textMemory.end());
            else
                shownPixels_ = video.pixels;
        }
        Frame frame;
        if (!memory && unchangedSincePrevious_ && state == previousState_ &&
            !previousRgb_.empty()) {
            // A blink back to the picture of the present before the last: the same screen, so
            // the same frame, without rendering it again.
            frame.width = width_;
            frame.height = height_;
            frame.rgb = std::move(previousRgb_);
        } else {
            RenderOptions render;
            render.blinkOn = state.blinkOn;
            render.cursorOn = state.cursorOn;
            render.showCursor = true;
            frame = Render(machine, render);
        }
        previousState_ = before;
        previousRgb_ = std::move(lastRgb_);
        unchangedSincePrevious_ = !memory;
        if (frame.width <= 0 || frame.height <= 0) {
            previousRgb_.clear();
            return;
        }
        const bool whole = frame.width != width_ || frame.height != height_ || force;
        PutOnCanvas(frame, whole ? nullptr : &previousRgb_);
        lastRgb_ = std::move(frame.rgb);
    }

    // Puts `frame` on the canvas: only the rows that differ from `before` (a cursor blink is two
    // lines of one row of characters), every row without it.
    void PutOnCanvas(const Frame& frame, const std::vector<uint8_t>* before) {
        const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
        if (before && before->size() != frame.rgb.size()) before = nullptr;
        width_ = frame.width;
        height_ = frame.height;
        rgba_.resize(static_cast<size_t>(frame.width) * frame.height * 4);
        int first = frame.height, last = -1;
        for (int y = 0; y < frame.height; ++y) {
            const uint8_t* in = frame.rgb.data() + y * rowBytes;
            if (before && std::memcmp(in, before->data() + y * rowBytes, rowBytes) == 0) continue;
            first = std::min(first, y);
            last = y;
            uint8_t* out = &rgba_[static_cast<size_t>(y) * frame.width * 4];
            for (int x = 0; x < frame.width; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        }
        if (first <= last) vlm_web_present(rgba_.data(), width_, height_, first, last - first + 1);
    }

    // The frame as a snap renders it, the whole canvas; what was shown before is forgotten, so
    // that the next present draws the screen as it is again.
    void PresentAsSnap(Machine& machine) {
        const Frame frame = Render(machine, RenderOptions{});
        if (frame.width <= 0 || frame.height <= 0) return;
        PutOnCanvas(frame, nullptr);
        shown_ = ShownState{};
        previousState_ = ShownState{};
        shownText_.clear();
        shownPixels_.clear();
        lastRgb_.clear();
        previousRgb_.clear();
        unchangedSincePrevious_ = false;
    }

    bool inPump_ = false;
    int64_t lastTurn_ = 0;  // when the page last had its event loop
    int64_t opened_ = 0;
    ShownState shown_;
    std::vector<uint8_t> shownText_, shownPixels_;
    int width_ = 0, height_ = 0;  // the canvas's size
    std::vector<uint8_t> lastRgb_;  // the frame on the canvas
    // The one before it, its state, and whether the screen's memory stayed the same since.
    std::vector<uint8_t> previousRgb_;
    ShownState previousState_;
    bool unchangedSincePrevious_ = false;
    std::vector<uint8_t> rgba_;     // the canvas's pixels
    std::string folder_;         // the DOS current folder the page was last told

    uint8_t heldScan_ = 0;  // the last key down that has not come up
    int altCode_ = -1;      // Alt + keypad digits so far
    KeyQueue keys_;         // a person's keys on their way into the BIOS buffer
};

}  // namespace

std::unique_ptr<Host> MakeHost(const MachineOptions&) {
    if (vlm_web_has_canvas()) return std::make_unique<WebHost>();
    return MakeHeadlessHost();
}

}  // namespace platform
