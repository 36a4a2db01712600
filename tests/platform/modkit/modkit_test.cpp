#include "platform/modkit/modkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <iterator>
#include <span>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dosfs.h"
#include "platform/hardware/speaker.h"
#include "platform/machine/machine.h"
#include "platform/modkit/load_worker.h"
#include "platform/modkit/module_check.h"
#include "platform/modkit/module_loader.h"
#include "platform/modkit/module_mix.h"
#include "platform/modkit/player.h"
#include "tests/common/scratch_dir.h"
#include "tests/platform/modkit/mod_fixture.h"
#include "tests/common/text_cells.h"

namespace {

using modkit::Result;
using platform::SoundHardware;
using vlmtest::ModFixture;

// A machine of the test's own in a scratch folder, its sound in a WAV file there when asked.
class KitMachine {
  public:
    explicit KitMachine(SoundHardware sound = SoundHardware::SoundBlaster, bool wav = false)
        : pc_(Options(dir_, sound, wav)), scope_(pc_) {
        pc_.console.Initialise();
    }
    platform::Machine& pc() { return pc_; }
    modkit::Kit& kit() { return modkit::KitOf(pc_); }
    const vlmtest::ScratchDir& dir() const { return dir_; }

    std::string Row(int row) const { return vlmtest::ScreenRow(pc_, row); }
    uint8_t Attr(int column, int row) const { return vlmtest::ScreenAttr(pc_, column, row); }

    // The run's sound so far: the left channel of the WAV file once the machine has finished.
    std::vector<int16_t> FinishAndReadLeft() {
        pc_.Finish();
        const std::string bytes = dir_.Read("run.wav");
        std::vector<int16_t> left;
        for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
            left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                                static_cast<uint8_t>(bytes[at + 1]) << 8));
        return left;
    }

  private:
    static platform::MachineOptions Options(const vlmtest::ScratchDir& dir, SoundHardware sound,
                                            bool wav) {
        platform::HeadlessOptions options;
        options.sound = sound;
        if (wav) {
            options.audio = platform::AudioKind::Wav;
            options.wavFile = dir.Path("run.wav");
        }
        return options;
    }
    vlmtest::ScratchDir dir_;
    platform::Machine pc_;
    platform::MachineScope scope_;
};

std::string DosName(const std::string& host) {
    std::string dos;
    dosfs::ToDos(host, dos);
    return dos;
}

// The largest level of `left` in [from, to) seconds of a 44.1 kHz file.
int Peak(const std::vector<int16_t>& left, double from, double to) {
    int peak = 0;
    const size_t first = static_cast<size_t>(from * 44100);
    const size_t last = std::min(left.size(), static_cast<size_t>(to * 44100));
    for (size_t i = first; i < last; ++i) peak = std::max(peak, std::abs(int{left[i]}));
    return peak;
}

// ---- the calls, their results and their messages

TEST(Kit, StartsStartsAgainStopsAndStopsAgain) {
    KitMachine run;
    run.dir().Write("SONG.MOD", vlmtest::LoudModule().Bytes());
    run.dir().Write("OTHER.MOD", vlmtest::LoudModule().Bytes());
    std::vector<modkit::Call> calls;
    run.kit().observer = [&](const modkit::Call& call) { calls.push_back(call); };
    console::TextColor(14);

    EXPECT_EQ(modkit::StartModule("song.mod", 7, 4), 0);
    EXPECT_TRUE(run.kit().playing());
    EXPECT_EQ(run.kit().file(), "song.mod");
    EXPECT_EQ(run.kit().device(), 7);
    EXPECT_EQ(run.kit().playMode(), 4);
    EXPECT_EQ(run.kit().channels(), 4);
    EXPECT_EQ(console::WhereY(), 1) << "a start that plays writes nothing";
    const size_t memory = run.pc().dosMemory.used();
    EXPECT_EQ(memory, run.dir().Read("SONG.MOD").size());

    // Already playing: the first module goes on, nothing more is taken.
    EXPECT_EQ(modkit::StartModule("OTHER.MOD", 7, 4), 2);
    EXPECT_TRUE(run.kit().playing());
    EXPECT_EQ(run.kit().file(), "song.mod");
    EXPECT_EQ(run.pc().dosMemory.used(), memory);
    EXPECT_EQ(run.Row(1).substr(0, 16), "Already playing ");
    EXPECT_EQ(run.Attr(1, 1), 0x0E);
    EXPECT_EQ(console::WhereX(), 1);
    EXPECT_EQ(console::WhereY(), 2);

    modkit::StopModule();
    EXPECT_FALSE(run.kit().playing());
    EXPECT_EQ(run.pc().dosMemory.used(), 0u);
    modkit::StopModule();
    EXPECT_FALSE(run.kit().playing());
    EXPECT_EQ(console::WhereY(), 2) << "a stop writes nothing";

    EXPECT_EQ(modkit::StartModule("OTHER.MOD", 0, 4), 0);
    EXPECT_EQ(run.kit().file(), "OTHER.MOD");
    EXPECT_EQ(run.kit().device(), 0);

    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].result, Result::AlreadyPlaying);
    EXPECT_EQ(calls[2].kind, modkit::Call::Stop);
    EXPECT_EQ(calls[3].kind, modkit::Call::Stop);
    EXPECT_EQ(calls[4].result, Result::Playing);
}

struct FailureCase {
    const char* what;
    std::string name;   // as given to the kit
    std::string bytes;  // the file's contents; "" : no file of that name
    uint16_t result;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }
};

std::string ExtendedModule() {
    // An XM with one empty pattern and no instruments: a module, but not of the MOD family.
    std::string xm = "Extended Module: fixture            ";
    xm.resize(37, ' ');
    xm += '\x1A';
    xm += std::string("tracker").append(13, ' ');
    auto put16 = [&](int v) { xm += static_cast<char>(v & 0xFF), xm += static_cast<char>(v >> 8); };
    auto put32 = [&](int v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(0x0104);
    put32(276);
    for (int v : {1, 0, 4, 1, 0, 1, 6, 125}) put16(v);  // length, restart, channels, patterns...
    xm += std::string(256, '\0');
    put32(9);
    xm += '\0';
    put16(64);
    put16(0);
    return xm;
}

ModFixture ZeroLengthSong() {
    ModFixture m = vlmtest::LoudModule();
    m.orders = {0xFF};
    return m;
}

ModFixture HeaderOnly() {
    ModFixture m = vlmtest::LoudModule();
    m.fifteenSamples = true;
    return m;
}

class KitFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(KitFailure, LeavesTheKitIdleWithItsMessage) {
    const FailureCase& c = GetParam();
    KitMachine run;
    if (!c.bytes.empty()) run.dir().Write(c.name, c.bytes);
    EXPECT_EQ(modkit::StartModule(c.name, 7, 4), c.result);
    EXPECT_FALSE(run.kit().playing());
    EXPECT_EQ(run.pc().dosMemory.used(), 0u);
    const std::string message = c.result == 4 ? "Out of memory" : "Not a mod";
    EXPECT_EQ(run.Row(1), message + std::string(80 - message.size(), ' '));
    EXPECT_EQ(console::WhereY(), 2);
    // The kit takes a good module afterwards all the same.
    run.dir().Write("GOOD.MOD", vlmtest::LoudModule().Bytes());
    EXPECT_EQ(modkit::StartModule("GOOD.MOD", 7, 4), 0);
}

std::string HeaderOnlyBytes() {
    std::string bytes = HeaderOnly().Bytes();
    bytes.resize(600);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, KitFailure,
    testing::Values(FailureCase{"Missing", "NOSUCH.MOD", "", 1},
                    FailureCase{"Text", "README.MOD", "just some words\r\n", 1},
                    FailureCase{"ExtendedModule", "SONG.XM", ExtendedModule(), 1},
                    FailureCase{"ZeroLengthSong", "ZERO.MOD", ZeroLengthSong().Bytes(), 1},
                    FailureCase{"HeaderOnly", "HEADER.MOD", HeaderOnlyBytes(), 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Kit, AnEmptyFileAFolderAndAPipeAreNotModules) {
    KitMachine run;
    run.dir().Write("EMPTY.MOD", "");
    std::filesystem::create_directory(run.dir().Path("FOLDER.MOD"));
    ASSERT_EQ(mkfifo(run.dir().Path("PIPE.MOD").c_str(), 0600), 0);
    for (const char* name : {"EMPTY.MOD", "FOLDER.MOD", "PIPE.MOD"}) {
        EXPECT_EQ(modkit::StartModule(name, 7, 4), 1) << name;
        EXPECT_FALSE(run.kit().playing());
    }
}

TEST(Kit, AFileLargerThanDosMemoryIsRefusedUnread) {
    KitMachine run;
    run.pc().heap.SetCeiling(195360);
    const size_t free = platform::DosMemory::kFreeAtStart - 195360;
    EXPECT_EQ(dos::MaxMemoryBlock(), free);
    // Sparse: a read of it would be slow and huge; the kit does not read it.
    {
        std::ofstream(run.dir().Path("HUGE.MOD"), std::ios::binary)
            << vlmtest::LoudModule().Bytes();
    }
    std::filesystem::resize_file(run.dir().Path("HUGE.MOD"), 1ull << 32);
    EXPECT_EQ(modkit::StartModule("HUGE.MOD", 7, 4), 4);
    std::filesystem::resize_file(run.dir().Path("HUGE.MOD"), free + 1);
    EXPECT_EQ(modkit::StartModule("HUGE.MOD", 7, 4), 4);
    EXPECT_EQ(run.Row(2).substr(0, 14), "Out of memory ");
    EXPECT_EQ(run.pc().dosMemory.used(), 0u);
}

TEST(Kit, OpensByTheShortNameAndLeavesTheFileClosedAndUnchanged) {
    KitMachine run;
    const std::string bytes = vlmtest::LoudModule().Bytes();
    run.dir().Write("a long module name.mod", bytes);
    chmod(run.dir().Path("a long module name.mod").c_str(), 0444);
    EXPECT_EQ(modkit::StartModule("ALONGM~1.MOD", 7, 4), 0);
    EXPECT_EQ(run.dir().Read("a long module name.mod"), bytes);
    // No handle of the kit's is left open on it.
    int open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.string().find("a long module name") != std::string::npos) ++open;
    }
    EXPECT_EQ(open, 0);
}

TEST(Kit, FindsTheSoundBlasterAtItsPortAndTheSpeaker) {
    struct Case {
        SoundHardware sound;
        uint16_t base;
        bool speaker;
    };
    for (const Case c :
         {Case{SoundHardware::SoundBlaster, 0x220, true}, Case{SoundHardware::Speaker, 0, true},
          Case{SoundHardware::None, 0, false}}) {
        KitMachine run(c.sound);
        run.dir().Write("SONG.MOD", vlmtest::LoudModule().Bytes());
        EXPECT_EQ(modkit::StartModule("SONG.MOD", 7, 4), 0);
        EXPECT_EQ(run.kit().hardware().soundBlaster, c.base);
        EXPECT_EQ(run.kit().hardware().speaker, c.speaker);
        EXPECT_EQ(run.kit().hardware().printerPorts, (std::array<uint16_t, 3>{}));
        EXPECT_EQ(run.kit().channelVolumes(), (std::array<uint8_t, 4>{255, 255, 255, 255}));
        EXPECT_EQ(modkit::DeviceName(7, run.kit().hardware()),
                  c.base ? "Sound Blaster   (220)" : "Sound Blaster   (2?0)");
    }
    EXPECT_EQ(modkit::DeviceName(0, {}), "PC Speaker           ");
    EXPECT_EQ(modkit::DeviceName(15, {}).size(), 21u);
}

// ---- what is a module

struct CorpusCase {
    const char* file;
    uint16_t result;
    int channels;
    friend void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.file; }
};

class Corpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, PlaysOrIsNotAMod) {
    const std::string path = std::string(VLM_CORPUS) + "/mod/" + GetParam().file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << path;
    KitMachine run(SoundHardware::SoundBlaster, true);
    EXPECT_EQ(modkit::StartModule(DosName(path), 7, 4), GetParam().result);
    if (GetParam().result == 0) {
        EXPECT_EQ(run.kit().channels(), GetParam().channels);
        run.pc().WaitMicros(500'000);
        modkit::StopModule();
        EXPECT_GT(Peak(run.FinishAndReadLeft(), 0.1, 0.5), 0) << "heard nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Corpus,
    testing::Values(CorpusCase{"test.mod", 0, 4}, CorpusCase{"ode2ptk.mod", 0, 4},
                    CorpusCase{"flowerpw.mod", 0, 4}, CorpusCase{"reborn.mod", 0, 4},
                    CorpusCase{"fairli.mod", 0, 4}, CorpusCase{"crystals.mod", 0, 8},
                    CorpusCase{"cant.mod", 0, 4}, CorpusCase{"lepelthm.mod", 0, 4},
                    CorpusCase{"gamemus.mod", 0, 4}, CorpusCase{"pennylan.mod", 0, 4},
                    CorpusCase{"sll7.mod", 0, 4}, CorpusCase{"gidion.mod", 0, 8},
                    CorpusCase{"2chn.mod", 0, 2}, CorpusCase{"TDZ3.MOD", 0, 3},
                    CorpusCase{"invloop.mod", 0, 4}, CorpusCase{"sttrunc.mod", 1, 0},
                    CorpusCase{"noorders.mod", 1, 0}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.file; *p && *p != '.'; ++p) name += *p;
        return name;
    });

TEST(ModuleLoader, TakesTheUntaggedFifteenSampleKind) {
    ModFixture m = vlmtest::LoudModule();
    m.fifteenSamples = true;
    const std::string bytes = m.Bytes();
    const modkit::LoadedModule loaded =
        modkit::LoadModule({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(loaded.song);
    EXPECT_EQ(loaded.type, "stk");
    EXPECT_EQ(loaded.channels, 4);
}

// The quick look at a header answers a start before the library has loaded anything; where it is
// sure, it must say what the library's load says: playable or not, the format and the channels.
struct CheckCase {
    std::string what;
    std::string bytes;       // "": a file of the corpus or the build that is not there
    bool mustBeSure = false;  // the start of one of these must not wait for the library
    friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.what; }
};

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

std::vector<CheckCase> CheckCases() {
    std::vector<CheckCase> cases = {
        {"LoudModule", vlmtest::LoudModule().Bytes(), true},
        {"OneRowOrders", vlmtest::OneRowOrders(3, 1).Bytes(), true},
        {"FifteenSamples", HeaderOnly().Bytes()},
        {"HeaderOnly", HeaderOnlyBytes(), true},
        {"ZeroLengthSong", ZeroLengthSong().Bytes()},
        {"ExtendedModule", ExtendedModule()},
        {"Text", "just some words\r\n", true},
        {"BackgroundTune", FileBytes(VLM_BACKGROUND_TUNE), true},
    };
    for (const char* name : {"LANTERN.MOD", "TIDEPOOL.MOD", "COGWORK.MOD"})
        cases.push_back({name, FileBytes(std::string(VLM_SAMPLE_PACK_DIR) + "/" + name), true});
    for (const char* name : {"test.mod", "ode2ptk.mod", "flowerpw.mod", "reborn.mod", "fairli.mod",
                             "crystals.mod", "cant.mod", "lepelthm.mod", "gamemus.mod",
                             "pennylan.mod", "sll7.mod", "gidion.mod", "2chn.mod", "TDZ3.MOD",
                             "invloop.mod", "sttrunc.mod", "noorders.mod"})
        cases.push_back({name, FileBytes(std::string(VLM_CORPUS) + "/mod/" + name)});
    // A good module cut short inside its patterns, and one with another format's mark.
    std::string cut = vlmtest::LoudModule().Bytes();
    cut.resize(1500);
    cases.push_back({"CutInItsPatterns", cut});
    std::string marked = vlmtest::LoudModule().Bytes();
    marked.replace(0, 4, "IMPM");
    cases.push_back({"AnotherFormatsMark", marked});
    return cases;
}

class CheckAgreement : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckAgreement, IsSureOnlyWhereTheLibraryAgrees) {
    const CheckCase& c = GetParam();
    if (c.bytes.empty()) GTEST_SKIP() << "not there: " << c.what;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                         c.bytes.size());
    const modkit::ModuleCheck check = modkit::CheckModule(bytes);
    if (c.mustBeSure) {
        EXPECT_NE(check.verdict, modkit::ModuleCheck::Unsure);
    }
    if (check.verdict == modkit::ModuleCheck::Unsure) return;
    modkit::LoadedModule loaded = modkit::LoadModule(bytes);
    const std::string type = loaded.type;
    const int channels = loaded.channels;
    bool plays = false;
    if (loaded.song) {
        modkit::Player player(std::move(loaded.song), modkit::Output::Card, true, 48000);
        plays = player.Prime();
    }
    ASSERT_EQ(check.verdict == modkit::ModuleCheck::Playable, plays);
    if (plays) {
        EXPECT_EQ(check.type, type);
        EXPECT_EQ(check.channels, channels);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CheckAgreement, testing::ValuesIn(CheckCases()),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : info.param.what) {
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             }
                             return name;
                         });

TEST(LoadWorker, LoadsInOrderAndSkipsALoadGivenUpBeforeItBegan) {
    modkit::LoadWorker worker;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    const std::string bytes = vlmtest::LoudModule().Bytes();
    auto load = [&bytes] {
        modkit::LoadedModule loaded = modkit::LoadModule(
            {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        return std::make_unique<modkit::Player>(std::move(loaded.song), modkit::Output::Card,
                                                true, 48000);
    };
    // The first holds the worker until released; the second is given up meanwhile.
    modkit::LoadWorker::Ticket first = worker.Submit([&] {
        gate.wait();
        return load();
    });
    bool secondRan = false;
    modkit::LoadWorker::Ticket second = worker.Submit([&] {
        secondRan = true;
        return load();
    });
    modkit::LoadWorker::Ticket third = worker.Submit(load);
    second.givenUp->store(true);
    release.set_value();
    EXPECT_NE(first.player.get(), nullptr);
    EXPECT_EQ(second.player.get(), nullptr);
    EXPECT_FALSE(secondRan);
    EXPECT_NE(third.player.get(), nullptr);
}

// The load's own copy of the module is gone by the time the program has its player, however
// slowly it goes: what the process holds once a start is answered does not depend on when the
// worker thread gets round to it.
TEST(LoadWorker, WhatALoadHeldIsGoneOnceItsPlayerIsThere) {
    struct SlowToGo {
        explicit SlowToGo(std::atomic<bool>& flag) : gone(flag) {}
        ~SlowToGo() {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gone.store(true);
        }
        std::atomic<bool>& gone;
    };
    std::atomic<bool> gone{false};
    modkit::LoadWorker worker;
    modkit::LoadWorker::Ticket ticket =
        worker.Submit([held = std::make_shared<SlowToGo>(gone)]() -> std::unique_ptr<modkit::Player> {
            return nullptr;
        });
    EXPECT_EQ(ticket.player.get(), nullptr);
    EXPECT_TRUE(gone.load());
}

// ---- play mode 4 and the mix

// The position the kit reports after `seconds` of program time, for a song of three one-row
// orders whose module names order 1 as its restart position.
TEST(Kit, AtTheEndStartsAgainAtTheFirstOrderNotTheRestartPosition) {
    KitMachine run(SoundHardware::SoundBlaster, true);
    run.dir().Write("LOOP.MOD", vlmtest::OneRowOrders(3, 1).Bytes());
    ASSERT_EQ(modkit::StartModule("LOOP.MOD", 7, 4), 0);
    // Each order lasts 0.12 s; the kit reads a little ahead of what has been heard.
    const struct {
        int64_t at;
        int order;
    } expected[] = {{60'000, 0},  {180'000, 1}, {300'000, 2}, {420'000, 0},
                    {540'000, 1}, {660'000, 2}, {780'000, 0}};
    for (const auto& e : expected) {
        run.pc().WaitUntil(e.at);
        EXPECT_EQ(run.kit().order(), e.order) << "at " << e.at << " us";
    }
    EXPECT_EQ(run.kit().restarts(), 2u);
    EXPECT_LE(run.kit().row(), 1);
}

TEST(ModuleMix, RestartsOfASongOfOneTickAreBoundedInARender) {
    ModFixture m = vlmtest::LoudModule();
    m.patterns = {{{0, 0, 428, 1, 0xF, 0x01}, {0, 1, 428, 1, 0xB, 0x00}}};  // speed 1, jump to 0
    const std::string bytes = m.Bytes();
    modkit::LoadedModule loaded =
        modkit::LoadModule({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(loaded.song);
    modkit::ModuleMix mix(std::move(loaded.song), true);
    ASSERT_TRUE(mix.Prime());
    // Ten seconds of samples in one render: a few restarts, then silence until the next.
    mix.BeginRender();
    for (int i = 0; i < 10 * modkit::kMixRate; ++i) mix.Next();
    EXPECT_EQ(mix.restarts(), static_cast<uint64_t>(modkit::ModuleMix::kRestartsPerRender));
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(mix.Next(), modkit::kSilence);
    mix.BeginRender();
    bool sound = false;
    for (int i = 0; i < 1000; ++i) sound = sound || mix.Next() != modkit::kSilence;
    EXPECT_TRUE(sound);
}

// ---- devices, the WAV file and program time

struct DeviceCase {
    const char* what;
    SoundHardware sound;
    uint16_t device;
    bool heard;
    friend void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.what; }
};

class Devices : public testing::TestWithParam<DeviceCase> {};

TEST_P(Devices, PlayFromStartToStopInProgramTime) {
    const DeviceCase& c = GetParam();
    KitMachine run(c.sound, true);
    run.dir().Write("SONG.MOD", vlmtest::LoudModule().Bytes());
    run.pc().WaitMicros(250'000);
    ASSERT_EQ(modkit::StartModule("SONG.MOD", c.device, 4), 0);
    EXPECT_EQ(run.kit().audible(), c.heard);
    run.pc().WaitMicros(1'000'000);
    modkit::StopModule();
    run.pc().WaitMicros(500'000);
    const int64_t end = run.pc().clock.Now();
    const std::vector<int16_t> left = run.FinishAndReadLeft();
    // As long as the program ran, to the frame.
    EXPECT_EQ(left.size(), static_cast<size_t>(end * 44100 / 1'000'000));
    EXPECT_EQ(Peak(left, 0, 0.25), 0);
    if (c.heard) {
        // Heard from its first moments to its stop, and loud enough.
        for (double from = 0.26; from < 1.2; from += 0.1)
            EXPECT_GT(Peak(left, from, from + 0.1), 2000) << "at " << from << " s";
    } else {
        EXPECT_EQ(Peak(left, 0, 1.25), 0);
    }
    EXPECT_EQ(Peak(left, 1.26, 1.75), 0) << "sound after the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Hardware, Devices,
    testing::Values(DeviceCase{"SoundBlaster", SoundHardware::SoundBlaster, 7, true},
                    DeviceCase{"SpeakerWithACard", SoundHardware::SoundBlaster, 0, true},
                    DeviceCase{"SpeakerAlone", SoundHardware::Speaker, 0, true},
                    DeviceCase{"CardMissing", SoundHardware::Speaker, 7, false},
                    DeviceCase{"NoSoundAtAll", SoundHardware::None, 0, false},
                    DeviceCase{"AnotherDevice", SoundHardware::SoundBlaster, 3, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Kit, BothDevicesPlayTheTuneAndItSurvivesTheSpeakersSilence) {
    for (const uint16_t device : {0, 7}) {
        KitMachine run(SoundHardware::SoundBlaster, true);
        run.dir().Write("SONG.MOD", vlmtest::LoudModule().Bytes());
        ASSERT_EQ(modkit::StartModule("SONG.MOD", device, 4), 0);
        run.pc().WaitMicros(200'000);
        speaker::Sound(440);
        run.pc().WaitMicros(200'000);
        speaker::NoSound();
        run.pc().WaitMicros(600'000);
        const std::vector<int16_t> left = run.FinishAndReadLeft();
        EXPECT_GT(Peak(left, 0.45, 1.0), 2000) << device;
        // The fixture's note: C-2 of a 32-byte square, 7,093,789 / (2 * 428) / 32 = 259 Hz. The
        // card's resampler and the speaker's pulses and cone both keep it: count the crossings
        // over half a second.
        int crossings = 0;
        for (size_t i = static_cast<size_t>(0.5 * 44100); i < static_cast<size_t>(1.0 * 44100); ++i)
            if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
        EXPECT_NEAR(crossings, 259, 25) << device;
    }
}

TEST(Kit, MusicAndSpeakerTonesTogetherDoNotClip) {
    for (const uint16_t device : {0, 7}) {
        KitMachine run(SoundHardware::SoundBlaster, true);
        ModFixture m = vlmtest::LoudModule();
        m.amplitude = 127;
        run.dir().Write("LOUD.MOD", m.Bytes());
        ASSERT_EQ(modkit::StartModule("LOUD.MOD", device, 4), 0);
        speaker::Sound(300);
        run.pc().WaitMicros(1'000'000);
        const std::vector<int16_t> left = run.FinishAndReadLeft();
        const int peak = Peak(left, 0, 1);
        EXPECT_GT(peak, platform::AudioMixer::kMusicLevel / 2) << device;
        EXPECT_LT(peak, 32767) << device;
    }
}

TEST(Kit, TheEndOfTheRunStopsTheMusicAndNothingIsLeft) {
    KitMachine run(SoundHardware::SoundBlaster, true);
    run.dir().Write("SONG.MOD", vlmtest::LoudModule().Bytes());
    ASSERT_EQ(modkit::StartModule("SONG.MOD", 7, 4), 0);
    run.pc().WaitMicros(300'000);
    const std::vector<int16_t> left = run.FinishAndReadLeft();
    EXPECT_FALSE(run.kit().playing());
    EXPECT_GT(Peak(left, 0.1, 0.3), 0);
    // A device that goes on pulling after the end (the window keeps the last screen) hears
    // nothing more.
    std::vector<int16_t> after(4800 * 2, 1);
    run.pc().audio.mixer.Render(after.data(), 4800, 48000, run.pc().clock.Now());
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0);
    EXPECT_EQ(*std::min_element(after.begin(), after.end()), 0);
}

TEST(Kit, WithNothingToRenderItStillStartsAndStopsSilently) {
    KitMachine run(SoundHardware::SoundBlaster, false);
    run.dir().Write("SONG.MOD", vlmtest::LoudModule().Bytes());
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(modkit::StartModule("SONG.MOD", 7, 4), 0);
        EXPECT_FALSE(run.kit().audible());
        modkit::StopModule();
    }
    EXPECT_EQ(run.kit().order(), -1);
}

TEST(Kit, ManyStartsAndStopsBetweenRendersNeitherLeakNorStall) {
    KitMachine run(SoundHardware::SoundBlaster, true);
    run.dir().Write("SONG.MOD", vlmtest::LoudModule().Bytes());
    // No wait in between: the audio side hears of none of it until the next render.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(modkit::StartModule("SONG.MOD", 7, 4), 0);
        modkit::StopModule();
    }
    ASSERT_EQ(modkit::StartModule("SONG.MOD", 7, 4), 0);
    run.pc().WaitMicros(300'000);
    EXPECT_GT(Peak(run.FinishAndReadLeft(), 0.1, 0.3), 2000);
}

}  // namespace
