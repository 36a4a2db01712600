// The window: the emulated display as a VGA monitor shows it, the keyboard as a PC keyboard
// gives it. Presents at most once a retrace and only when the picture changed; closing the window
// is a user break.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/cp437.h"
#include "platform/display/render.h"
#include "platform/dos/console.h"
#include "platform/host/end_signals.h"
#include "platform/host/host.h"
#include "platform/host/key_queue.h"
#include "platform/host/sdl/blink.h"
#include "platform/host/sdl/close_grace.h"
#include "platform/host/sdl/gl_drivers.h"
#include "platform/host/sdl/pc_keyboard.h"
#include "platform/host/sdl/shown_state.h"
#include "platform/host/sdl/screen_layout.h"
#include "platform/host/sdl/sharp_scaler.h"
#include "platform/host/sdl/signal_wakeup.h"
#include "platform/host/sdl/x11_wakeups.h"
#include "platform/host/sdl_module.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

using screen::ShownState;

using WallClock = std::chrono::steady_clock;

int64_t WallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               WallClock::now().time_since_epoch())
        .count();
}

// The set-1 make code of a host key, and whether a PC sends it with the E0 prefix. 0: no such key.
struct PcScan {
    uint8_t code = 0;
    bool extended = false;
};

PcScan PcScanOf(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
        // SDL numbers the letters alphabetically; the PC by their place on the keyboard.
        static constexpr uint8_t kLetters[26] = {
            0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {kLetters[s - SDL_SCANCODE_A]};
    }
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0)
        return {static_cast<uint8_t>(0x02 + s - SDL_SCANCODE_1)};
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10)
        return {static_cast<uint8_t>(0x3B + s - SDL_SCANCODE_F1)};
    switch (s) {
        case SDL_SCANCODE_ESCAPE:
            return {0x01};
        case SDL_SCANCODE_MINUS:
            return {0x0C};
        case SDL_SCANCODE_EQUALS:
            return {0x0D};
        case SDL_SCANCODE_BACKSPACE:
            return {0x0E};
        case SDL_SCANCODE_TAB:
            return {0x0F};
        case SDL_SCANCODE_LEFTBRACKET:
            return {0x1A};
        case SDL_SCANCODE_RIGHTBRACKET:
            return {0x1B};
        case SDL_SCANCODE_RETURN:
            return {0x1C};
        case SDL_SCANCODE_LCTRL:
            return {0x1D};
        case SDL_SCANCODE_SEMICOLON:
            return {0x27};
        case SDL_SCANCODE_APOSTROPHE:
            return {0x28};
        case SDL_SCANCODE_GRAVE:
            return {0x29};
        case SDL_SCANCODE_LSHIFT:
            return {0x2A};
        case SDL_SCANCODE_BACKSLASH:
            return {0x2B};
        case SDL_SCANCODE_NONUSHASH:
            return {0x2B};
        case SDL_SCANCODE_COMMA:
            return {0x33};
        case SDL_SCANCODE_PERIOD:
            return {0x34};
        case SDL_SCANCODE_SLASH:
            return {0x35};
        case SDL_SCANCODE_RSHIFT:
            return {0x36};
        case SDL_SCANCODE_KP_MULTIPLY:
            return {0x37};
        case SDL_SCANCODE_LALT:
            return {0x38};
        case SDL_SCANCODE_SPACE:
            return {0x39};
        case SDL_SCANCODE_CAPSLOCK:
            return {0x3A};
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return {0x45};
        case SDL_SCANCODE_SCROLLLOCK:
            return {0x46};
        case SDL_SCANCODE_KP_7:
            return {0x47};
        case SDL_SCANCODE_KP_8:
            return {0x48};
        case SDL_SCANCODE_KP_9:
            return {0x49};
        case SDL_SCANCODE_KP_MINUS:
            return {0x4A};
        case SDL_SCANCODE_KP_4:
            return {0x4B};
        case SDL_SCANCODE_KP_5:
            return {0x4C};
        case SDL_SCANCODE_KP_6:
            return {0x4D};
        case SDL_SCANCODE_KP_PLUS:
            return {0x4E};
        case SDL_SCANCODE_KP_1:
            return {0x4F};
        case SDL_SCANCODE_KP_2:
            return {0x50};
        case SDL_SCANCODE_KP_3:
            return {0x51};
        case SDL_SCANCODE_KP_0:
            return {0x52};
        case SDL_SCANCODE_KP_PERIOD:
            return {0x53};
        case SDL_SCANCODE_NONUSBACKSLASH:
            return {0x56};
        case SDL_SCANCODE_F11:
            return {0x57};
        case SDL_SCANCODE_F12:
            return {0x58};
        case SDL_SCANCODE_KP_ENTER:
            return {0x1C, true};
        case SDL_SCANCODE_RCTRL:
            return {0x1D, true};
        case SDL_SCANCODE_KP_DIVIDE:
            return {0x35, true};
        case SDL_SCANCODE_PRINTSCREEN:
            return {0x37, true};
        case SDL_SCANCODE_RALT:
            return {0x38, true};
        case SDL_SCANCODE_HOME:
            return {0x47, true};
        case SDL_SCANCODE_UP:
            return {0x48, true};
        case SDL_SCANCODE_PAGEUP:
            return {0x49, true};
        case SDL_SCANCODE_LEFT:
            return {0x4B, true};
        case SDL_SCANCODE_RIGHT:
            return {0x4D, true};
        case SDL_SCANCODE_END:
            return {0x4F, true};
        case SDL_SCANCODE_DOWN:
            return {0x50, true};
        case SDL_SCANCODE_PAGEDOWN:
            return {0x51, true};
        case SDL_SCANCODE_INSERT:
            return {0x52, true};
        case SDL_SCANCODE_DELETE:
            return {0x53, true};
        case SDL_SCANCODE_LGUI:
            return {0x5B, true};
        case SDL_SCANCODE_RGUI:
            return {0x5C, true};
        case SDL_SCANCODE_APPLICATION:
            return {0x5D, true};
        default:
            return {};
    }
}

// Decodes one UTF-8 character; returns its length (at least 1, so broken text moves on).
size_t DecodeUtf8(const char* text, char32_t& out) {
    auto b = [&](int i) { return static_cast<uint8_t>(text[i]); };
    uint8_t c = b(0);
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0) {
        out = 0xFFFD;
        return 1;
    }
    char32_t value = length == 1 ? c : c & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            out = 0xFFFD;
            return static_cast<size_t>(i);
        }
        value = value << 6 | (b(i) & 0x3F);
    }
    out = value;
    return static_cast<size_t>(length);
}

class SdlHost final : public Host {
  public:
    explicit SdlHost(const MachineOptions& options) : title_(options.programName) {}
    ~SdlHost() override {
        signalWakeup_.reset();  // before the events it pushes into go
        DestroyWindow();
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Open() {
        // The run's own signal handlers take SIGTERM, SIGHUP and SIGINT (end_signals.h): SDL's
        // would turn only two of them into a quit, and the process would not end by the signal.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // SDL's software renderer draws into the window's surface, which SDL would otherwise
        // make an OpenGL texture: straight to the X server instead.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!InitVideo()) return false;
        const char* chosen = std::getenv("SDL_RENDER_DRIVER");  // the user's choice stands
        if (!OpenWindow(SDL_RENDERER_ACCELERATED)) return false;
        if (!(chosen && *chosen) && OnSoftwareGl()) {
            // OpenGL drawn by the CPU (a virtual machine, a remote or virtual X server) costs
            // several times what SDL's own software renderer does for one small picture. Its
            // driver keeps a thread a core for as long as the connection to the X server it was
            // loaded for: start again on a new connection, without OpenGL.
            DestroyWindow();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            initialised_ = false;
            if (!InitVideo() || !OpenWindow(SDL_RENDERER_SOFTWARE)) return false;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        canTarget_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        cpuScale_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        SDL_ShowWindow(window_);
        SDL_StartTextInput();
        opened_ = WallMicros();
        // A black window until the first frame, so nothing of the desktop shows through.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        signalWakeup_.emplace();
        return true;
    }

    void Pump(Machine& machine) override {
        if (inPump_) return;  // a beep while pushing keys waits, and waits pump
        PumpGuard guard(inPump_);
        int64_t now = WallMicros();
        keys_.Feed(machine, now);  // as the program makes room
        if (window_ && now - lastEvents_ >= 1000) {
            lastEvents_ = now;
            SDL_Event event;
            while (window_ && SDL_PollEvent(&event)) HandleEvent(machine, event);
        }
        if (window_) PresentIfDue(machine, now);
        // A signal that asks the run to end closes the window, as its close button does.
        if (end_signals::Take()) Close(machine, screen::CloseGrace::kSignalBreakGrace);
        AfterClose(machine, now);
    }

    bool Interactive() const override { return true; }

    void WaitForInput(Machine& machine, int64_t maxMicros) override {
        int64_t deadline = WallMicros() + maxMicros;
        Pump(machine);
        while (window_ && machine.keyboard.Empty()) {
            int64_t now = WallMicros();
            if (now >= deadline) break;
            // Wake for the next retrace when a blink could change the picture, else for the
            // deadline; any event wakes sooner.
            int64_t wake = std::min(deadline, NextWake(machine, now));
            int timeoutMs =
                static_cast<int>(std::clamp<int64_t>((wake - now + 999) / 1000, 1, 1000));
            SDL_Event event;
            const bool input = SDL_WaitEventTimeout(&event, timeoutMs);
            if (input) {
                PumpGuard guard(inPump_);
                HandleEvent(machine, event);
            }
            lastEvents_ = 0;  // the rest of the queue at once
            Pump(machine);
            // Back to the program after any input: a key up or down changes port 60h, which a
            // program that polls may be watching.
            if (input) break;
        }
        if (!window_ && machine.keyboard.Empty()) {
            // Closed: the break is in the buffer again at the next pump; no spinning meanwhile.
            SDL_Delay(static_cast<Uint32>(std::clamp<int64_t>(maxMicros / 1000, 1, 20)));
            Pump(machine);
        }
    }

    void Sleep(Machine& machine, int64_t maxMicros) override {
        if (!window_) {
            Host::Sleep(machine, maxMicros);  // closed: the program is on its way out
            return;
        }
        // Until the time is up, or something to show (a blink, a present put off) or an event.
        const int64_t now = WallMicros();
        const int64_t wake =
            std::min(now + std::max<int64_t>(0, maxMicros), NextWake(machine, now));
        // Whole milliseconds: a little past the time is within what the machine then sleeps on its
        // clock.
        const int timeoutMs =
            static_cast<int>(std::clamp<int64_t>((wake - now + 999) / 1000, 1, 1000));
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeoutMs)) {
            PumpGuard guard(inPump_);
            HandleEvent(machine, event);
        }
        lastEvents_ = 0;  // the rest of the queue at once
        Pump(machine);
    }

    void ProgramEnded(Machine& machine) override {
        if (!window_) return;
        // The last screen stays, as it did at the DOS prompt, until a key or the window closes.
        lingering_ = true;
        // Said in the title too: a still screen after Esc looks like a program that hangs.
        SDL_SetWindowTitle(window_, (title_ + " - ended: press a key or close the window").c_str());
        PresentIfDue(machine, WallMicros(), /*force=*/true);
        while (window_ && !lingerDone_ && !end_signals::Take()) {
            int64_t now = WallMicros();
            int64_t wake = NextWake(machine, now);
            int timeoutMs =
                static_cast<int>(std::clamp<int64_t>((wake - now + 999) / 1000, 1, 500));
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, timeoutMs)) {
                do HandleEvent(machine, event);
                while (window_ && !lingerDone_ && SDL_PollEvent(&event));
            }
            if (window_) PresentIfDue(machine, WallMicros());
        }
        DestroyWindow();
    }

  private:
    // A window only where a person can see it: X11 or Wayland when their display is named. SDL
    // would otherwise settle for an invisible off-screen driver (and the program would then
    // wait, unseen, for a key at its end), or try Wayland and complain on standard error.
    bool InitVideo() {
        std::vector<std::string> drivers;
        if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen) {
            drivers.push_back(chosen);  // the user's choice stands
        } else {
            if (const char* x = std::getenv("DISPLAY"); x && *x) drivers.push_back("x11");
            if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w)
                drivers.push_back("wayland");
        }
        for (const std::string& driver : drivers) {
            if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
            if (driver == "x11" && !lateWakeups_) lateWakeups_.emplace();
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
            const char* current = SDL_GetCurrentVideoDriver();
            if (current && std::string(current) != "offscreen" && std::string(current) != "dummy") {
                initialised_ = true;
                return true;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        return false;
    }

    // The window, hidden until it is shown, and a renderer of the kind asked for (the software
    // one when no other can be had).
    bool OpenWindow(Uint32 rendererKind) {
        SDL_DisplayMode desktop{};
        int desktopW = 0, desktopH = 0;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) desktopW = desktop.w, desktopH = desktop.h;
        int width, height;
        screen::DefaultWindowSize(720, 400, desktopW, desktopH, width, height);
        window_ = SDL_CreateWindow(
            title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) return false;
        SDL_SetWindowMinimumSize(window_, 320, 240);
        renderer_ = SDL_CreateRenderer(window_, -1, rendererKind);
        if (!renderer_ && rendererKind != SDL_RENDERER_SOFTWARE)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        gl::KeepDriversLoaded();
        return renderer_ != nullptr;
    }

    // The accelerated renderer is OpenGL carried out in software (llvmpipe and its kin).
    bool OnSoftwareGl() const {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name ||
            std::strncmp(info.name, "opengl", 6) != 0)
            return false;
        using GetString = const unsigned char* (*)(unsigned int);
        auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        if (!getString) return false;
        constexpr unsigned int kGlRenderer = 0x1F01;
        const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
        if (!name) return false;
        const std::string renderer(name);
        for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
            if (renderer.find(soft) != std::string::npos) return true;
        return false;
    }

    struct PumpGuard {
        explicit PumpGuard(bool& flag) : flag_(flag) { flag_ = true; }
        ~PumpGuard() { flag_ = false; }
        bool& flag_;
    };

    void HandleEvent(Machine& machine, const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                Close(machine);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.windowID != SDL_GetWindowID(window_)) break;
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    Close(machine);
                } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    recompose_ = true;
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Keys held while the focus goes never come up here: let them go now.
                    if (heldScan_) machine.keyboard.SetScanCode(heldScan_ | 0x80);
                    heldScan_ = 0;
                    altCode_ = -1;
                }
                break;
            case SDL_KEYDOWN:
                KeyDown(machine, event.key);
                break;
            case SDL_KEYUP:
                KeyUp(machine, event.key);
                break;
            case SDL_TEXTINPUT:
                Text(machine, event.text.text);
                break;
            default:
                break;
        }
    }

    void KeyDown(Machine& machine, const SDL_KeyboardEvent& key) {
        const SDL_Scancode code = key.keysym.scancode;
        const Uint16 mod = key.keysym.mod;
        pendingTextScan_ = -1;
        if (lingering_) {
            if (!key.repeat && !IsModifier(code)) lingerDone_ = true;
            return;
        }
        if (code == SDL_SCANCODE_RETURN && (mod & KMOD_ALT)) {
            if (!key.repeat) ToggleFullscreen();
            return;
        }
        const PcScan pc = PcScanOf(code);
        if (pc.code) {
            machine.keyboard.SetScanCode(pc.code);
            heldScan_ = pc.code;
        }
        pckbd::Modifiers mods;
        mods.shift = (mod & KMOD_SHIFT) != 0;
        mods.ctrl = (mod & KMOD_CTRL) != 0;
        mods.alt = (mod & KMOD_LALT) != 0;  // the right Alt is AltGr: it types text
        const bool numLock = (mod & KMOD_NUM) != 0;

        if (mods.ctrl && (code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_SCROLLLOCK ||
                          code == SDL_SCANCODE_CANCEL)) {
            keys_.Drop();  // the break comes first; nothing typed before it follows
            machine.keyboard.PressBreak();
            return;
        }
        if (!pc.code) return;
        // Alt and keypad digits type a character by its number, given when Alt comes up.
        if (mods.alt && !mods.ctrl) {
            int digit = pckbd::KeypadDigit(pc.code, pc.extended);
            if (digit >= 0) {
                altCode_ = ((altCode_ < 0 ? 0 : altCode_) * 10 + digit) & 0xFF;
                return;
            }
        }
        if (pckbd::TypesText(pc.code, pc.extended, mods, numLock)) {
            pendingTextScan_ = pc.code;  // the text event that follows brings the character
            return;
        }
        uint8_t scanCode = pc.code;
        // Ctrl and Alt with a letter follow the host's layout, as the letter printed on the key.
        if ((mods.ctrl || mods.alt) && key.keysym.sym >= SDLK_a && key.keysym.sym <= SDLK_z &&
            !pc.extended)
            scanCode = pckbd::ScanOfCharacter(static_cast<uint8_t>(key.keysym.sym));
        if (auto bios = pckbd::KeyPress(scanCode, pc.extended, mods, numLock)) Push(machine, *bios);
    }

    void KeyUp(Machine& machine, const SDL_KeyboardEvent& key) {
        if (lingering_) return;
        const PcScan pc = PcScanOf(key.keysym.scancode);
        if (pc.code) {
            machine.keyboard.SetScanCode(pc.code | 0x80);
            if (heldScan_ == pc.code) heldScan_ = 0;
        }
        if (key.keysym.scancode == SDL_SCANCODE_LALT && altCode_ >= 0) {
            Push(machine, {static_cast<uint8_t>(altCode_), 0});
            altCode_ = -1;
        }
    }

    void Text(Machine& machine, const char* text) {
        if (lingering_) return;
        // Ctrl and Alt combinations were taken from the key itself.
        if (SDL_GetModState() & (KMOD_CTRL | KMOD_LALT)) return;
        while (*text) {
            char32_t c;
            text += DecodeUtf8(text, c);
            int ch = c < 0x80 ? static_cast<int>(c) : UnicodeToCp437(c);
            if (ch <= 0 || ch == 0x7F) continue;  // nothing the PC could type
            auto byte = static_cast<uint8_t>(ch);
            uint8_t scanCode = pendingTextScan_ >= 0 ? static_cast<uint8_t>(pendingTextScan_)
                               : byte < 0x80         ? pckbd::ScanOfCharacter(byte)
                                                     : 0;
            pendingTextScan_ = -1;
            Push(machine, {byte, scanCode});
        }
    }

    static bool IsModifier(SDL_Scancode code) {
        return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) ||
               code == SDL_SCANCODE_CAPSLOCK || code == SDL_SCANCODE_NUMLOCKCLEAR ||
               code == SDL_SCANCODE_MODE;
    }

    // A key on its way into the BIOS buffer, behind those still waiting (see key_queue.h).
    void Push(Machine& machine, Key key) { keys_.Type(machine, key, WallMicros()); }

    void ToggleFullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        recompose_ = true;
    }

    // The window closes at once; the program ends through its user break.
    void Close(Machine& machine, int64_t breakGrace = screen::CloseGrace::kBreakGrace) {
        if (!window_) return;
        DestroyWindow();
        keys_.Drop();
        machine.keyboard.PressBreak();
        grace_.Closed(WallMicros(), breakGrace);
    }

    void AfterClose(Machine& machine, int64_t now) {
        if (!grace_.closed()) return;
        Keyboard& keyboard = machine.keyboard;
        // Never from a wait inside a destructor while an exception is on its way.
        const screen::CloseGrace::Step step = grace_.At(
            now, keyboard.BreakPending(), keyboard.Empty(), std::uncaught_exceptions() == 0);
        if (step.pressBreakAgain) keyboard.PressBreak();
        if (step.endProgram) {
            // A program that never looks at the keyboard or the console (or ignores the break):
            // ended the way a break does, from its wait.
            MachineScope scope(machine);
            console::UserBreak();  // "^C", the buffer emptied, FatalError 255
        }
    }

    void DestroyWindow() {
        if (scaledTexture_) SDL_DestroyTexture(scaledTexture_);
        if (prescaled_) SDL_DestroyTexture(prescaled_);
        if (native_) SDL_DestroyTexture(native_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        scaledTexture_ = prescaled_ = native_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
    }

    // When to look again with no event: a blink, a present put off, a full-buffer beep to end.
    int64_t NextWake(const Machine& machine, int64_t now) const {
        int64_t wake = screen::NextBlinkChange(machine.video, opened_, now);
        if (keys_.beepUntil()) wake = std::min(wake, keys_.beepUntil());
        return lookAgainAt_ ? std::min(wake, lookAgainAt_) : wake;
    }

    ShownState StateOf(const Machine& machine, int64_t now) const {
        return screen::ShownStateOf(machine, now - opened_);
    }

    // Programs write video memory directly, so the memory itself is compared too.
    bool MemoryChanged(const Machine& machine) {
        const Video& video = machine.video;
        bool changed = false;
        if (video.info.text) {
            if (shownText_.size() != video.textMemory.size() ||
                std::memcmp(shownText_.data(), video.textMemory.data(), shownText_.size()) != 0) {
                shownText_.assign(video.textMemory.begin(), video.textMemory.end());
                changed = true;
            }
        } else if (shownPixels_ != video.pixels) {
            shownPixels_ = video.pixels;
            changed = true;
        }
        return changed;
    }

    void PresentIfDue(Machine& machine, int64_t now, bool force = false) {
        const int64_t period = std::max<int64_t>(1, machine.video.FramePeriodMicros());
        // At most once a retrace (a little slack for a wait that wakes early).
        if (!force && now - lastPresent_ < period - period / 8) {
            // Too soon: look again at the next retrace, even if the program then just waits.
            lookAgainAt_ = lastPresent_ + period - period / 8;
            return;
        }
        lookAgainAt_ = 0;
        ShownState state = StateOf(machine, now);
        bool memory = MemoryChanged(machine);
        if (force || memory || state != shown_) {
            shown_ = state;
            RenderOptions render;
            render.blinkOn = state.blinkOn;
            render.cursorOn = state.cursorOn;
            render.showCursor = true;
            Frame frame = Render(machine, render);
            if (!Upload(frame)) return;
        } else if (!recompose_) {
            return;
        }
        Compose();
        lastPresent_ = now;
        ++presents_;
    }

    bool Upload(Frame& frame) {
        if (frame.width <= 0 || frame.height <= 0) return false;
        const bool resized = frame.width != nativeW_ || frame.height != nativeH_;
        if (!cpuScale_ && (!native_ || resized)) {
            if (native_) SDL_DestroyTexture(native_);
            // 32 bits a pixel: the renderers' fast paths (three-byte pixels take slow ones).
            native_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                        SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
            if (!native_) return false;
            SDL_SetTextureScaleMode(native_, SDL_ScaleModeNearest);
        }
        nativeW_ = frame.width;
        nativeH_ = frame.height;
        // Only the rows that changed are converted (and, for the CPU scaler, scaled again).
        const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
        const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
        const bool whole = resized || pixels_.size() != pixels || lastRgb_.size() != pixels * 3;
        pixels_.resize(pixels);
        int first = frame.height, last = -1;
        for (int y = 0; y < frame.height; ++y) {
            const uint8_t* rgb = frame.rgb.data() + y * rowBytes;
            if (!whole && std::memcmp(rgb, lastRgb_.data() + y * rowBytes, rowBytes) == 0) continue;
            first = std::min(first, y);
            last = y;
            uint32_t* out = &pixels_[static_cast<size_t>(y) * frame.width];
            for (int x = 0; x < frame.width; ++x, rgb += 3)
                out[x] = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
        }
        lastRgb_ = std::move(frame.rgb);
        if (first > last) return true;
        dirtyFirst_ = std::min(dirtyFirst_, first);
        dirtyLast_ = std::max(dirtyLast_, last);
        if (!cpuScale_) {
            const SDL_Rect rows{0, first, frame.width, last - first + 1};
            SDL_UpdateTexture(native_, &rows, &pixels_[static_cast<size_t>(first) * frame.width],
                              frame.width * 4);
        }
        return true;
    }

    // The native picture into the window, sharply (see screen_layout.h).
    void Compose() {
        recompose_ = false;
        int outW = 0, outH = 0;
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        const screen::Layout layout = screen::Fit(outW, outH, nativeW_, nativeH_);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
        if (cpuScale_) {
            ComposeOnCpu(layout);
            if (scaledTexture_) SDL_RenderCopy(renderer_, scaledTexture_, nullptr, &dest);
            SDL_RenderPresent(renderer_);
            return;
        }
        SDL_Texture* source = native_;
        if (layout.smooth && canTarget_) {
            const int w = nativeW_ * layout.repeatX, h = nativeH_ * layout.repeatY;
            if (!prescaled_ || w != prescaledW_ || h != prescaledH_) {
                if (prescaled_) SDL_DestroyTexture(prescaled_);
                prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                               SDL_TEXTUREACCESS_TARGET, w, h);
                prescaledW_ = w;
                prescaledH_ = h;
                if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
            }
            if (prescaled_ && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
                SDL_RenderCopy(renderer_, native_, nullptr, nullptr);
                SDL_SetRenderTarget(renderer_, nullptr);
                source = prescaled_;
            }
        }
        SDL_RenderCopy(renderer_, source, nullptr, &dest);
        SDL_RenderPresent(renderer_);
    }

    // The software renderer: scaled here, only where the picture changed, then copied 1:1.
    void ComposeOnCpu(const screen::Layout& layout) {
        if (layout.dest.w <= 0 || layout.dest.h <= 0 || pixels_.empty()) return;
        if (!scaledTexture_ || layout != scaledLayout_ || nativeW_ != scaledSourceW_ ||
            nativeH_ != scaledSourceH_) {
            if (scaledTexture_) SDL_DestroyTexture(scaledTexture_);
            scaledTexture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  layout.dest.w, layout.dest.h);
            if (!scaledTexture_) return;
            scaler_.Configure(nativeW_, nativeH_, layout);
            scaled_.assign(static_cast<size_t>(layout.dest.w) * layout.dest.h, 0);
            scaledLayout_ = layout;
            scaledSourceW_ = nativeW_;
            scaledSourceH_ = nativeH_;
            dirtyFirst_ = 0, dirtyLast_ = nativeH_ - 1;
        }
        if (dirtyFirst_ > dirtyLast_) return;
        int first, last;
        scaler_.Scale(pixels_.data(), scaled_.data(), dirtyFirst_, dirtyLast_, first, last);
        dirtyFirst_ = nativeH_, dirtyLast_ = -1;
        if (first > last) return;
        const SDL_Rect rows{0, first, layout.dest.w, last - first + 1};
        SDL_UpdateTexture(scaledTexture_, &rows,
                          &scaled_[static_cast<size_t>(first) * layout.dest.w], layout.dest.w * 4);
    }

    const std::string title_;
    std::optional<sdlx11::LateWakeupsPass> lateWakeups_;  // until SDL's X11 driver has gone
    std::optional<screen::SignalWakeup> signalWakeup_;    // while SDL's events are there
    bool initialised_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* native_ = nullptr;
    SDL_Texture* prescaled_ = nullptr;
    int nativeW_ = 0, nativeH_ = 0, prescaledW_ = 0, prescaledH_ = 0;
    bool canTarget_ = false;
    bool fullscreen_ = false;
    bool recompose_ = false;

    bool inPump_ = false;
    int64_t opened_ = 0;
    int64_t lastEvents_ = 0, lastPresent_ = 0;
    int64_t lookAgainAt_ = 0;  // a present was put off until then (0: none)
    uint64_t presents_ = 0;
    ShownState shown_;
    std::vector<uint8_t> shownText_, shownPixels_;
    std::vector<uint8_t> lastRgb_;         // the last frame rendered
    std::vector<uint32_t> pixels_;         // the same as the textures take it
    int dirtyFirst_ = 0, dirtyLast_ = -1;  // its rows changed since the last compose
    // The software renderer's path: scaled here (see sharp_scaler.h).
    bool cpuScale_ = false;
    screen::SharpScaler scaler_;
    screen::Layout scaledLayout_;
    int scaledSourceW_ = 0, scaledSourceH_ = 0;
    std::vector<uint32_t> scaled_;
    SDL_Texture* scaledTexture_ = nullptr;

    int pendingTextScan_ = -1;  // the key whose text event is expected next
    uint8_t heldScan_ = 0;      // the last key down that has not come up
    int altCode_ = -1;          // Alt + keypad digits so far
    KeyQueue keys_;             // a person's keys on their way into the BIOS buffer

    screen::CloseGrace grace_;
    bool lingering_ = false, lingerDone_ = false;
};

}  // namespace

}  // namespace platform

// The module's entry for the window (platform/host/sdl_module.h).
platform::Host* vlm_sdl_make_host(const platform::MachineOptions& options) {
    auto host = std::make_unique<platform::SdlHost>(options);
    if (!host->Open()) return nullptr;
    return host.release();
}
