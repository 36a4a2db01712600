// A viewer run on a machine of the test's own, in a scratch folder: the machine, its key script,
// and what the run left on the screen and in the speaker.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"
#include "platform/modkit/modkit.h"
#include "tests/common/scratch_dir.h"
#include "viewer/shell/startup.h"
#include "viewer/shell/viewer_state.h"
#include "tests/common/text_cells.h"

namespace vlmtest {

// The COMSPEC that makes a listing from "listing.src" (tests/viewer/listing_stub.cpp).
inline std::string ListingStubComspec() {
    std::string dos;
    dosfs::ToDos(std::string(VLM_BIN_DIR) + "/listing_stub", dos);
    return dos;
}

// Which interpreter COMSPEC names: the stand-in, or the pack's own built beside the tests.
enum class Interpreter { Stub, Pack };

class ViewerMachine {
  public:
    // `wav`: the run's sound goes to "run.wav" in the folder, and without a card the machine
    // still has its speaker.
    explicit ViewerMachine(const std::string& keys = "Esc", bool soundCard = false,
                           Interpreter interpreter = Interpreter::Stub, bool wav = false)
        : pc_(Options(keys, soundCard, wav ? dir_.Path("run.wav") : "")), scope_(pc_) {
        if (interpreter == Interpreter::Stub) pc_.dos.environment["COMSPEC"] = ListingStubComspec();
        pc_.console.Initialise();
        modkit::KitOf(pc_).observer = [this](const modkit::Call& call) {
            if (call.kind == modkit::Call::Stop) {
                musicCalls.push_back("StopModule");
                return;
            }
            musicCalls.push_back("StartModule " + call.file + " " + std::to_string(call.device) +
                                 " " + std::to_string(call.playMode) + " -> " +
                                 std::to_string(static_cast<int>(call.result)));
        };
    }

    // The whole run; a used-up key script ends it as the program runner does.
    int Run() {
        try {
            return RunViewer(state);
        } catch (const platform::ScriptExhausted&) {
            return 124;
        }
    }

    platform::Machine& pc() { return pc_; }
    const ScratchDir& dir() const { return dir_; }

    // Row `row` (from 1) of the text screen as its bytes.
    std::string Row(int row) const { return vlmtest::ScreenRow(pc_, row); }
    uint8_t Attr(int column, int row) const { return vlmtest::ScreenAttr(pc_, column, row); }
    // Row `row` from `column`, `width` characters.
    std::string Field(int column, int row, int width) const {
        return Row(row).substr(column - 1, width);
    }

    ViewerState state;
    // The module player's calls: "StartModule NAME DEVICE MODE -> RESULT", "StopModule".
    std::vector<std::string> musicCalls;

  private:
    static platform::MachineOptions Options(const std::string& keys, bool soundCard,
                                            const std::string& wavFile) {
        platform::HeadlessOptions options;
        options.keys = keys;
        if (soundCard) options.sound = platform::SoundHardware::SoundBlaster;
        if (!wavFile.empty()) {
            options.audio = platform::AudioKind::Wav;
            options.wavFile = wavFile;
            if (!soundCard) options.sound = platform::SoundHardware::Speaker;
        }
        return options;
    }
    ScratchDir dir_;  // first: the machine starts in it
    platform::Machine pc_;
    platform::MachineScope scope_;
};

// The person at a viewer's key prompt: at every look at an empty keyboard it notes the program
// time, the video mode and the text screen, and lets the millisecond of an empty poll pass. Each
// key waits for `looksBeforeKey` such looks since the last one, then is typed. Once every key is
// typed, the next look ends the run as a used-up key script does.
class PromptWatcher : public platform::KeyFeed {
  public:
    struct Look {
        int64_t when;
        uint8_t mode;
        std::vector<uint8_t> text;    // the first page, character then attribute
        std::vector<uint8_t> pixels;  // graphics modes: the frame
        uint8_t Char(int column, int row) const { return text[((row - 1) * 80 + column - 1) * 2]; }
        uint8_t Attr(int column, int row) const {
            return text[((row - 1) * 80 + column - 1) * 2 + 1];
        }
        std::string Row(int row) const {
            std::string line;
            for (int c = 1; c <= 80; ++c) line += static_cast<char>(Char(c, row));
            return line;
        }
    };

    // Puts a watcher in place of the machine's key feed; it lives as long as the machine.
    static PromptWatcher& On(platform::Machine& pc, std::vector<platform::Key> keys,
                             size_t looksBeforeKey) {
        auto watcher = std::make_unique<PromptWatcher>(std::move(keys), looksBeforeKey);
        PromptWatcher& ref = *watcher;
        pc.keyFeed = std::move(watcher);
        return ref;
    }

    PromptWatcher(std::vector<platform::Key> keys, size_t looksBeforeKey)
        : keys_(keys.begin(), keys.end()), looksBeforeKey_(looksBeforeKey) {}

    void OnKeyWait(platform::Machine& pc, platform::KeyLook) override {
        if (keys_.empty()) throw platform::ScriptExhausted("the watcher has typed every key");
        const auto* text = pc.video.textMemory.data();
        looks.push_back({pc.clock.Now(), pc.video.info.mode,
                         std::vector<uint8_t>(text, text + 80 * 25 * 2), pc.video.pixels});
        if (++sinceKey_ >= looksBeforeKey_) {
            pc.keyboard.Push(keys_.front());
            keys_.pop_front();
            sinceKey_ = 0;
            return;
        }
        pc.WaitMicros(1000);
    }
    bool Done() const override { return false; }

    std::vector<Look> looks;

  private:
    std::deque<platform::Key> keys_;
    size_t looksBeforeKey_;
    size_t sinceKey_ = 0;
};

}  // namespace vlmtest
