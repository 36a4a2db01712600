// The text viewer on any file: ShowTextFile returns once its prompt has a key, in text mode 3
// with the cursor hidden, the key left waiting and nothing taken from the heap. What it showed
// at the prompt is what the ANSI driver draws of the file up to its first Ctrl-Z, with only the
// prompt's letters over it; and after its mode set the driver starts clean. The first byte of
// the input picks the display speed (0-9) and the mode (text or 16-colour graphics); the rest
// is the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/dos/ansi.h"
#include "platform/machine/machine.h"
#include "viewer/content/text_view.h"
#include "viewer/shell/viewer_state.h"

namespace {

constexpr std::string_view kPrompt = "      .. press any key ..       ";
constexpr int kPromptRow = 23;  // from 0

void Check(bool holds) {
    if (!holds) std::abort();
}

struct Screen {
    std::vector<uint8_t> text, pixels;
};

Screen ScreenOf(const platform::Machine& pc) {
    return {{pc.video.textMemory.begin(), pc.video.textMemory.begin() + 80 * 25 * 2},
            pc.video.pixels};
}

// What the driver alone draws of `text` on a fresh screen in `mode`.
Screen DrawnByTheDriver(uint8_t mode, std::string_view text) {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    bios::SetMode(mode);
    for (char ch : text) dos::FastConsoleOutput(static_cast<uint8_t>(ch));
    return ScreenOf(pc);
}

bool PromptCell(int row, int column) {
    const int i = column - 22;  // the prompt's character i sits at column 23 + i, from 1
    return row == kPromptRow && i >= 1 && i <= 32 && kPrompt[i - 1] != ' ';
}

// The screen at the prompt's first look: the driver's drawing, the prompt's letters in dark
// grey, nothing else changed. Compared a run of cells at a time (a row without the prompt's
// letters is one run): a cell or a dot at a time cost more than all the rest of a small file.
void CheckPromptOver(const platform::Machine& pc, const Screen& drawn, uint8_t mode) {
    const bool text = mode == platform::vmode::kText80x25;
    const uint8_t* shownText = pc.video.textMemory.data();
    Check(text || pc.video.pixels.size() == drawn.pixels.size());
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80;) {
            if (PromptCell(row, column)) {
                if (text) {
                    const size_t at = static_cast<size_t>(row * 80 + column) * 2;
                    Check(shownText[at] == static_cast<uint8_t>(kPrompt[column - 23]));
                    Check(shownText[at + 1] == 0x08);
                }
                ++column;
                continue;
            }
            int end = column + 1;
            while (end < 80 && !PromptCell(row, end)) ++end;
            const size_t cells = static_cast<size_t>(end - column);
            if (text) {
                const size_t at = static_cast<size_t>(row * 80 + column) * 2;
                Check(std::memcmp(shownText + at, drawn.text.data() + at, cells * 2) == 0);
            } else {
                for (int y = 0; y < 8; ++y) {
                    const size_t at = static_cast<size_t>((row * 8 + y) * 640 + column * 8);
                    Check(std::memcmp(pc.video.pixels.data() + at, drawn.pixels.data() + at,
                                      cells * 8) == 0);
                }
            }
            column = end;
        }
    }
}

// Types one key once the prompt has looked twice, and checks the screen at its first look.
class PromptKey : public platform::KeyFeed {
  public:
    PromptKey(Screen drawn, uint8_t mode) : drawn_(std::move(drawn)), mode_(mode) {}
    void OnKeyWait(platform::Machine& pc, platform::KeyLook) override {
        Check(!typed_);  // nothing looks after the key
        if (++looks_ == 1) {
            Check(pc.video.info.mode == mode_);
            CheckPromptOver(pc, drawn_, mode_);
        }
        if (looks_ == 2) {
            pc.keyboard.Push({' ', 0x39});
            typed_ = true;
            return;
        }
        pc.WaitMicros(1000);
    }
    bool Done() const override { return false; }
    bool typed() const { return typed_; }

  private:
    Screen drawn_;
    uint8_t mode_;
    int looks_ = 0;
    bool typed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const vlmfuzz::ScratchFolder folder("vlm-text-fuzz");
    const int16_t speed = static_cast<int16_t>(data[0] % 10);
    const bool vg16 = (data[0] / 10) % 2 == 1;
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    std::ofstream(folder.path() + "/ART.ANS", std::ios::binary | std::ios::trunc) << file;

    const uint8_t mode = vg16 ? platform::vmode::kEga640x200 : platform::vmode::kText80x25;
    const std::string_view text = file.substr(0, file.find('\x1A'));
    Screen drawn = DrawnByTheDriver(mode, text);

    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    pc.dos.hostDirectory = folder.path();
    auto feed = std::make_unique<PromptKey>(std::move(drawn), mode);
    PromptKey& key = *feed;
    pc.keyFeed = std::move(feed);
    ViewerState state;
    ViewerScope viewer{state};
    state.displaySpeed = speed;
    state.vg16Mode = vg16;
    const size_t heapBefore = pc.heap.used();
    const int64_t start = pc.clock.Now();

    ShowTextFile("ART.ANS");

    Check(key.typed());
    Check(bios::GetMode() == platform::vmode::kText80x25);
    Check(pc.video.cursorType == 0x2000);
    Check(pc.keyboard.Count() == 1);
    Check(pc.heap.used() == heapBefore);
    // The text's pauses and beeps, and the prompt's two steps: no more.
    const int64_t bells = std::count(text.begin(), text.end(), '\a');
    Check(pc.clock.Now() - start <=
          static_cast<int64_t>(text.size()) * (speed / 2) * 1000 + bells * 125'000 + 100'000);
    // The driver starts clean after the viewer's mode set.
    dos::FastConsoleOutput('Q');
    Check(pc.video.GetCell(0, 0).ch == 'Q');
    return 0;
}
