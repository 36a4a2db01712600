// The terminal front end: the emulated screen drawn into the terminal the program runs in, keys
// read from it in raw mode. Local or over SSH, in any terminal that speaks xterm's sequences.
//
// The terminal sees nothing but what this front end composes from the cell buffer; no byte a
// program or a file produces is passed through. No alternate screen: the last screen stays in
// the terminal when the program ends, as it stayed on the screen at the DOS prompt.
#include "platform/host/tty/tty_host.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/display/render.h"
#include "platform/host/end_signals.h"
#include "platform/host/host.h"
#include "platform/host/key_queue.h"
#include "platform/host/tty/colour.h"
#include "platform/host/tty/key_decoder.h"
#include "platform/host/tty/painter.h"
#include "platform/host/tty/screen_cells.h"
#include "platform/host/tty/terminal.h"
#include "platform/host/tty/viewport.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// A terminal sends no key-up, so a key counts as held while its repeats keep coming.
constexpr int64_t kHeldMicros = 100'000;
// Keys whose BIOS scan code is also the make code port 60h shows (unshifted keys up to Del).
constexpr uint8_t kLastPlainScan = 0x53;
// A text screen larger than the terminal is shown through a window down to this size; a smaller
// terminal is asked to grow.
constexpr int kFewestColumns = 40, kFewestRows = 12;

void AppendMove(std::string& out, int row, int column) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
}

// What the screen is made from when it was last drawn: the front end looks at the machine 70
// times a second, and while a program waits nothing changes, so that look must cost next to
// nothing. Programs write video memory and the BIOS cursor directly, so those are compared, not
// trusted to a change counter.
struct ScreenSource {
    bool valid = false;
    uint8_t mode = 0, page = 0, cursorStart = 0, cursorEnd = 0;
    Video::Cursor cursor;
    bool blink = false;
    std::array<uint8_t, 16> attributePalette{};
    uint64_t dacGeneration = 0, videoGeneration = 0;
    int columns = 0, rows = 0;  // the terminal's
    std::vector<uint8_t> memory;

    static std::span<const uint8_t> Memory(const Video& video) {
        if (!video.info.text) return video.pixels;
        const size_t start = static_cast<size_t>(video.activePage) * video.PageBytes();
        const size_t bytes = static_cast<size_t>(video.info.columns) * video.info.rows * 2;
        if (start >= video.textMemory.size()) return {};
        return std::span<const uint8_t>(video.textMemory)
            .subspan(start, std::min(bytes, video.textMemory.size() - start));
    }

    bool Matches(const Machine& machine, int termColumns, int termRows) const {
        const Video& video = machine.video;
        if (!valid || mode != video.info.mode || page != video.activePage ||
            cursorStart != video.cursorStart || cursorEnd != video.cursorEnd ||
            blink != video.blinkEnabled || attributePalette != video.attributePalette ||
            dacGeneration != machine.dac.generation() || videoGeneration != video.generation ||
            columns != termColumns || rows != termRows)
            return false;
        const Video::Cursor now = video.cursor[video.activePage % Video::kPages];
        if (now.row != cursor.row || now.column != cursor.column) return false;
        const std::span<const uint8_t> bytes = Memory(video);
        return bytes.size() == memory.size() &&
               std::equal(bytes.begin(), bytes.end(), memory.begin());
    }

    void Record(const Machine& machine, int termColumns, int termRows) {
        const Video& video = machine.video;
        valid = true;
        mode = video.info.mode;
        page = video.activePage;
        cursorStart = video.cursorStart;
        cursorEnd = video.cursorEnd;
        cursor = video.cursor[video.activePage % Video::kPages];
        blink = video.blinkEnabled;
        attributePalette = video.attributePalette;
        dacGeneration = machine.dac.generation();
        videoGeneration = video.generation;
        columns = termColumns;
        rows = termRows;
        const std::span<const uint8_t> bytes = Memory(video);
        memory.assign(bytes.begin(), bytes.end());
    }
};

class TtyHost final : public Host {
  public:
    TtyHost(std::unique_ptr<tty::TerminalPort> terminal, tty::ColourDepth depth)
        : terminal_(std::move(terminal)), painter_(depth) {
        QuerySize();
        // What the terminal showed before goes up into its scrollback, not away.
        std::string out;
        AppendMove(out, rows_ - 1, 0);
        out.append(static_cast<size_t>(rows_), '\n');
        out += "\x1b[H";
        terminal_->Write(out);
    }

    ~TtyHost() override {
        if (ended_) return;
        std::string out;
        painter_.AppendReset(out);
        out += "\r\n";
        terminal_->Release(out);
    }

    bool Interactive() const override { return true; }

    void Pump(Machine& machine) override {
        // A full keyboard buffer beeps, and the beep waits, and waiting pumps: not again.
        if (ended_ || suspended_ || pumping_) return;
        pumping_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{pumping_};
        TakeSignalNews();
        ReadInput(machine);
        const int64_t frame = machine.clock.Now() / machine.video.FramePeriodMicros();
        // At most once a retrace; WaitForInput comes back for what changed meanwhile.
        if (frame == lastFrame_) return;
        lastFrame_ = frame;
        std::string out;
        Present(machine, out);
        if (!out.empty()) terminal_->Write(out);
    }

    void WaitForInput(Machine& machine, int64_t maxMicros) override {
        Pump(machine);
        if (ended_ || suspended_ || !machine.keyboard.Empty()) return;
        WaitForSomethingToDo(machine, maxMicros);
    }

    void Sleep(Machine& machine, int64_t maxMicros) override {
        if (ended_ || suspended_) {
            // Nobody to show anything to (a child has the terminal): the time passes all the same.
            Host::Sleep(machine, maxMicros);
            return;
        }
        WaitForSomethingToDo(machine, maxMicros);
    }

    void Suspend() override {
        if (ended_ || suspended_) return;
        // The child writes where the program's cursor is, in the user's own terminal settings.
        std::string out;
        painter_.AppendReset(out);
        const tty::TermScreen& shown = painter_.shown();
        AppendMove(out, shown.cursorRow, shown.cursorColumn);
        terminal_->HandBack(out);
        suspended_ = true;
    }

    void Resume() override {
        if (ended_ || !suspended_) return;
        suspended_ = false;
        terminal_->TakeAgain();
        Redraw();
    }

    void ProgramEnded(Machine& machine) override {
        if (ended_) return;
        ended_ = true;
        if (suspended_) {
            terminal_->Release("");
            return;
        }
        TakeSignalNews();
        // The final screen, then the shell's prompt below what the program left. Only what
        // changed is drawn: a message someone wrote to standard error meanwhile stays readable.
        std::string out;
        source_.valid = false;
        Present(machine, out, true);
        painter_.AppendReset(out);
        if (noticeShown_) {
            out += "\r\n";
        } else {
            const int next = LastUsedRow(painter_.shown()) + 1;
            if (next < rows_) {
                AppendMove(out, next, 0);
            } else {
                AppendMove(out, rows_ - 1, 0);
                out += "\r\n";
            }
        }
        terminal_->Release(out);
    }

  private:
    // Sleeps in poll() for at most `maxMicros` until a key comes, a signal, or there is something
    // to do: a frame not yet shown, an Esc waiting for the rest of its sequence, a held key to let
    // go, the end of a beep, an ending signal's grace run out.
    void WaitForSomethingToDo(Machine& machine, int64_t maxMicros) {
        const int64_t now = WallMicros();
        int64_t wake = now + std::max<int64_t>(0, maxMicros);
        if (!source_.Matches(machine, columns_, rows_)) {
            // Drawn since the last frame was shown: show it at the next retrace.
            const int64_t period = machine.video.FramePeriodMicros();
            wake = std::min(wake, now + period - machine.clock.Now() % period);
        }
        if (decoder_.Deadline() >= 0) wake = std::min(wake, decoder_.Deadline());
        if (keys_.beepUntil()) wake = std::min(wake, keys_.beepUntil());
        if (heldScan_) wake = std::min(wake, heldSeen_ + kHeldMicros);
        if (endOnSignal_.forceAt()) wake = std::min(wake, endOnSignal_.forceAt());
        terminal_->WaitReadable(wake - now);
        Pump(machine);
    }

    static int64_t WallMicros() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void QuerySize() {
        if (!terminal_->Size(columns_, rows_)) {
            columns_ = 80;
            rows_ = 25;
        }
    }

    void TakeSignalNews() {
        if (terminal_->TakeContinued()) {
            // Stopped from outside and continued: the shell had the terminal meanwhile.
            terminal_->TakeAgain();
            QuerySize();
            Redraw();
        }
        if (terminal_->TakeResized()) {
            QuerySize();
            Redraw();
        }
    }

    void Redraw() {
        painter_.Forget(true);
        noticeShown_ = false;
        source_.valid = false;
        lastFrame_ = -1;
    }

    void ReadInput(Machine& machine) {
        const int64_t now = WallMicros();
        keys_.Feed(machine, now);  // as the program makes room
        std::string bytes;
        if (!terminal_->Read(bytes) && !hangUpSeen_) {
            // The terminal is gone and no key will ever come: end as a user break would.
            hangUpSeen_ = true;
            keys_.Drop();
            machine.keyboard.PressBreak();
        }
        // An ending signal: the program ends through its user break (its exit routine cleans up).
        if (endOnSignal_.Look(machine, now)) keys_.Drop();
        std::vector<Key> keys;
        decoder_.Feed(bytes, now, keys);
        decoder_.Expire(now, keys);
        for (const Key& key : keys) {
            keys_.Type(machine, key, now);
            if (key.scan != 0 && key.scan <= kLastPlainScan) {
                machine.keyboard.SetScanCode(key.scan);
                heldScan_ = key.scan;
                heldSeen_ = now;
            }
        }
        if (heldScan_ && now - heldSeen_ >= kHeldMicros) {
            machine.keyboard.SetScanCode(static_cast<uint8_t>(heldScan_ | 0x80));
            heldScan_ = 0;
        }
    }

    // Appends what brings the terminal up to the machine's screen. The `final` screen stays in
    // the terminal with the shell's prompt below it: no marks of a window that can move no more.
    void Present(const Machine& machine, std::string& out, bool final = false) {
        // Nothing the screen is made from changed: nothing to build, nothing to compare.
        if (source_.Matches(machine, columns_, rows_)) return;
        source_.Record(machine, columns_, rows_);
        const ModeInfo& info = machine.video.info;
        if (info.text && (columns_ < std::min(info.columns, kFewestColumns) ||
                          rows_ < std::min(info.rows, kFewestRows))) {
            if (!noticeShown_) {
                auto size = [](int columns, int rows) {
                    return std::to_string(columns) + "x" + std::to_string(rows);
                };
                const std::string notice =
                    "Please make the terminal at least " +
                    size(std::min(info.columns, kFewestColumns), std::min(info.rows, kFewestRows)) +
                    ", " + size(info.columns, info.rows) + " for the whole screen (it is " +
                    size(columns_, rows_) + ").";
                painter_.Notice(notice, columns_, rows_, out);
                noticeShown_ = true;
            }
            return;
        }
        noticeShown_ = false;
        const int shownRows = painter_.shown().rows;
        if (info.text) {
            const tty::TermScreen screen = tty::TextCells(machine);
            const Video& video = machine.video;
            view_.Follow(ScreenSource::Memory(video), screen, info.mode << 8 | video.activePage,
                         rows_, columns_);
            painter_.Paint(view_.Show(screen, !final), out);
        } else {
            painter_.Paint(tty::HalfBlockCells(Render(machine), columns_, rows_), out);
        }
        if (painter_.shown().rows != shownRows) {
            // A crash leaves the shell's message below the screen too.
            std::string farewell = "\x1b[0m\x1b[?25h";
            AppendMove(farewell, std::max(0, std::min(painter_.shown().rows, rows_) - 1), 0);
            farewell += "\r\n";
            terminal_->SetEmergencyFarewell(farewell);
        }
    }

    // The last row with something on it, or the cursor's row when that is lower.
    static int LastUsedRow(const tty::TermScreen& screen) {
        int last = screen.cursorVisible ? screen.cursorRow : 0;
        for (int r = screen.rows - 1; r > last; --r) {
            for (int c = 0; c < screen.columns; ++c) {
                const tty::TermCell& cell = screen.at(r, c);
                if ((cell.ch != U' ' && cell.ch != U'\u00A0') || cell.bg != 0) return r;
            }
        }
        return std::min(last, std::max(0, screen.rows - 1));
    }

    std::unique_ptr<tty::TerminalPort> terminal_;
    tty::Painter painter_;
    tty::Viewport view_;  // the part of a text screen larger than the terminal that it shows
    tty::KeyDecoder decoder_;
    EndOnSignal endOnSignal_;
    KeyQueue keys_;                 // keys on their way into the BIOS buffer: a paste comes whole
    int columns_ = 80, rows_ = 25;  // the terminal's size
    int64_t lastFrame_ = -1;        // the retrace period presented in last
    bool noticeShown_ = false;
    bool suspended_ = false, ended_ = false;
    bool pumping_ = false;
    bool hangUpSeen_ = false;
    // Port 60h: the key last seen down and when (wall clock).
    uint8_t heldScan_ = 0;
    int64_t heldSeen_ = 0;

    ScreenSource source_;
};

}  // namespace

std::unique_ptr<Host> MakeTtyHost(std::unique_ptr<tty::TerminalPort> terminal,
                                  tty::ColourDepth depth) {
    return std::make_unique<TtyHost>(std::move(terminal), depth);
}

std::unique_ptr<Host> MakeTtyHost(const MachineOptions&) {
    auto terminal = tty::Terminal::Take(STDIN_FILENO, STDOUT_FILENO);
    if (!terminal) return nullptr;
    const char* term = std::getenv("TERM");
    return MakeTtyHost(std::move(terminal),
                       tty::ChooseDepth(std::getenv("COLORTERM"), term, tty::LookUpTerminfo(term)));
}

}  // namespace platform
