// Our music as libopenmpt plays it: the background tune and the sample pack's modules the build
// made, the cells and sounds of a small source read back from the module made of it, and the
// faults of a source told by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The library's log (it warns on odd files) stays out of the test's output.
std::unique_ptr<openmpt::module> Load(const std::vector<std::uint8_t>& bytes) {
    static std::ostringstream quiet;
    return std::make_unique<openmpt::module>(bytes, quiet);
}

// Mono samples from where the module is now, `seconds` long or up to the song's end.
std::vector<float> Render(openmpt::module& module, double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    size_t done = 0;
    while (done < out.size()) {
        const size_t got =
            module.read(kRate, std::min<size_t>(4096, out.size() - done), out.data() + done);
        if (got == 0) break;
        done += got;
    }
    out.resize(done);
    return out;
}

double Rms(const std::vector<float>& audio, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(audio[i]) * audio[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

double Decibels(double level) {
    return 20 * std::log10(std::max(level, 1e-9));
}

struct Piece {
    const char* path;
    double shortest, longest;  // seconds
};

class BuiltModule : public testing::TestWithParam<Piece> {};

TEST_P(BuiltModule, IsAFourChannelModThatSoundsFromTheStartAtASensibleLevel) {
    const Piece& piece = GetParam();
    const std::vector<std::uint8_t> bytes = ReadBytes(piece.path);
    ASSERT_FALSE(bytes.empty()) << piece.path << " was not made by the build";
    EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
    const auto module = Load(bytes);
    EXPECT_EQ(module->get_metadata("type"), "mod");
    EXPECT_EQ(module->get_num_channels(), 4);
    EXPECT_EQ(module->get_num_samples(), 31);
    EXPECT_GE(module->get_duration_seconds(), piece.shortest);
    EXPECT_LE(module->get_duration_seconds(), piece.longest);

    const std::vector<float> audio = Render(*module, piece.longest + 1);
    ASSERT_GE(audio.size(), static_cast<size_t>(piece.shortest * kRate));
    // Heard from its first second, then never a silent stretch of two seconds on the way.
    EXPECT_GT(Decibels(Rms(audio, 0, kRate)), -35) << "the first second is silent";
    for (size_t from = 0; from + 2 * kRate <= audio.size() - kRate; from += kRate)
        EXPECT_GT(Decibels(Rms(audio, from, from + 2 * kRate)), -40)
            << "silence at " << from / kRate << " s";
    // Loud enough to hear beside the speaker's tones, with room left before it clips.
    const double level = Decibels(Rms(audio, 0, audio.size()));
    EXPECT_GT(level, -28);
    EXPECT_LT(level, -12);
    float peak = 0;
    for (float sample : audio) peak = std::max(peak, std::fabs(sample));
    EXPECT_LT(Decibels(peak), -1);
}

INSTANTIATE_TEST_SUITE_P(Music, BuiltModule,
                         testing::Values(Piece{VLM_BACKGROUND_TUNE, 60, 180},
                                         Piece{VLM_SAMPLE_PACK_DIR "/LANTERN.MOD", 15, 40},
                                         Piece{VLM_SAMPLE_PACK_DIR "/TIDEPOOL.MOD", 15, 40},
                                         Piece{VLM_SAMPLE_PACK_DIR "/COGWORK.MOD", 15, 40}));

struct ToolRun {
    int exitCode = -1;
    std::string err;
};

ToolRun MakeModule(const vlmtest::ScratchDir& dir, const std::string& source,
                   const std::string& out) {
    const std::string errPath = dir.Path("make_module.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string tool = VLM_MAKE_MODULE;
    std::vector<char*> argv = {tool.data(), const_cast<char*>(source.c_str()),
                               const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.err = dir.Read("make_module.err");
    return run;
}

// Two instruments: a looped sine that holds, a plucked one that dies away.
const std::string kSmallSong = R"(# a test song
title "Test Song"
order 00 01 00
instrument 01 "held sine"
    wave sine
    cycle 32
    volume 64
    attack 2
    loop yes
instrument 1F "plucked"   # the last sample there is
    wave pulse
    duty 0.25
    volume 40
    finetune -1
    decay 80
    sustain 0
pattern 00
00 | C-2 01 F06 | --- .. ... | --- .. ... | --- .. F7D |
01 | --- .. ... | C#1 1F 047 | --- .. ... | --- .. ... |
3F | --- .. ... | --- .. ... | B-3 1F C20 | --- .. D10 |
pattern 01
00 | ... .. C00 | --- .. ... | --- .. ... | --- .. ... |
)";

TEST(MakeModule, WritesTheCellsTheSourceHas) {
    vlmtest::ScratchDir dir;
    dir.Write("song.txt", kSmallSong);
    const ToolRun run = MakeModule(dir, dir.Path("song.txt"), dir.Path("SONG.MOD"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::uint8_t> bytes = ReadBytes(dir.Path("SONG.MOD"));
    const auto module = Load(bytes);
    EXPECT_EQ(module->get_metadata("title"), "Test Song");
    EXPECT_EQ(module->get_num_orders(), 3);
    EXPECT_EQ(module->get_num_patterns(), 2);
    const std::vector<std::string> names = module->get_sample_names();
    ASSERT_EQ(names.size(), 31u);
    EXPECT_EQ(names[0], "held sine");
    EXPECT_EQ(names[30], "plucked");

    struct Expected {
        int row, channel;
        int note;  // libopenmpt's numbering: our C-1 is its C-4, 49
        int instrument;
        const char* effect;  // as the library shows it: a break's row in hex, D10 as D0A
    };
    const Expected cells[] = {
        {0x00, 0, 61, 1, "F06"},  {0x00, 3, 0, 0, "F7D"}, {0x01, 1, 50, 31, "047"},
        {0x3F, 2, 84, 31, "C20"}, {0x3F, 3, 0, 0, "D0A"}, {0x02, 0, 0, 0, ""},
    };
    using M = openmpt::module;
    for (const Expected& cell : cells) {
        SCOPED_TRACE(testing::Message() << "row " << cell.row << " channel " << cell.channel);
        EXPECT_EQ(
            module->get_pattern_row_channel_command(0, cell.row, cell.channel, M::command_note),
            cell.note);
        EXPECT_EQ(module->get_pattern_row_channel_command(0, cell.row, cell.channel,
                                                          M::command_instrument),
                  cell.instrument);
        const std::string effect = module->format_pattern_row_channel_command(
                                       0, cell.row, cell.channel, M::command_effect) +
                                   module->format_pattern_row_channel_command(
                                       0, cell.row, cell.channel, M::command_parameter);
        if (*cell.effect) {
            EXPECT_EQ(effect, cell.effect);
        }
    }
}

// Zero crossings upward per second over a stretch of the audio.
double Frequency(const std::vector<float>& audio, size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += audio[i - 1] < 0 && audio[i] >= 0;
    return crossings * double(kRate) / double(to - from);
}

TEST(MakeModule, LoopedInstrumentsHoldAndUnloopedOnesDieAway) {
    vlmtest::ScratchDir dir;
    // Speed 31 at 32 BPM: a row lasts 2.4 s, so each note is heard on its own.
    dir.Write("song.txt", R"(title "Notes"
order 00
instrument 01 "held"
    wave sine
    cycle 32
    attack 5
    decay 100
    sustain 0.5
    loop yes
instrument 02 "short"
    wave sine
    cycle 32
    decay 100
    sustain 0
pattern 00
00 | C-2 01 F1F | --- .. F20 | --- .. ... | --- .. ... |
01 | --- .. C00 | C-2 02 ... | --- .. ... | --- .. ... |
02 | --- .. ... | --- .. ... | --- .. ... | --- .. F00 |
)");
    ASSERT_EQ(MakeModule(dir, dir.Path("song.txt"), dir.Path("N.MOD")).exitCode, 0);
    const auto module = Load(ReadBytes(dir.Path("N.MOD")));
    const double row = 31 * 2.5 / 32;
    const std::vector<float> audio = Render(*module, 2 * row);
    ASSERT_GE(audio.size(), static_cast<size_t>(1.9 * row * kRate));
    auto at = [&](double seconds) { return static_cast<size_t>(seconds * kRate); };
    // The held note sounds to the end of its row at the sustain level, at C-2's pitch: one
    // cycle of 32 samples at Paula's 8287 Hz.
    EXPECT_GT(Decibels(Rms(audio, at(row - 0.5), at(row - 0.1))), -30);
    EXPECT_NEAR(Frequency(audio, at(0.5), at(row - 0.1)), 8287.1 / 32, 3);
    // The short one is gone long before its row ends.
    EXPECT_GT(Decibels(Rms(audio, at(row), at(row + 0.05))), -40);
    EXPECT_LT(Decibels(Rms(audio, at(row + 1), at(row + 2))), -80);
}

TEST(MakeModule, ASustainLoopRepeatsWithoutASeam) {
    vlmtest::ScratchDir dir;
    // A chorused, filtered square: its loop must span whole beats of the two voices.
    dir.Write("song.txt", R"(title "Seam"
order 00
instrument 01 "chorus"
    wave square
    cycle 32
    attack 30
    decay 200
    sustain 0.6
    detune 7
    filter 1200
    loop yes
pattern 00
00 | C-2 01 ... | --- .. ... | --- .. ... | --- .. ... |
)");
    ASSERT_EQ(MakeModule(dir, dir.Path("song.txt"), dir.Path("S.MOD")).exitCode, 0);
    const std::vector<std::uint8_t> bytes = ReadBytes(dir.Path("S.MOD"));
    auto word = [&](size_t at) { return size_t(bytes[at] << 8 | bytes[at + 1]) * 2; };
    const size_t length = word(42), loopStart = word(46), loopLength = word(48);
    const size_t data = 1084 + 1024;  // after the header and the one pattern
    ASSERT_EQ(bytes.size(), data + length);
    ASSERT_GT(loopLength, 2u);
    ASSERT_EQ(loopStart + loopLength, length);
    auto at = [&](size_t i) { return int(static_cast<int8_t>(bytes[data + i])); };
    int steepest = 0;
    for (size_t i = loopStart + 1; i < length; ++i)
        steepest = std::max(steepest, std::abs(at(i) - at(i - 1)));
    EXPECT_LE(std::abs(at(loopStart) - at(length - 1)), steepest);
}

struct BadSource {
    const char* name;
    const char* text;
    const char* where;  // "file:line" as the message starts, or "file:" for the whole source
    const char* what;
};

const std::string kGood = "title \"t\"\norder 00\ninstrument 01 \"i\"\nwave sine\npattern 00\n";
const std::string kRow = "00 | C-2 01 ... | --- .. ... | --- .. ... | --- .. ... |\n";

void PrintTo(const BadSource& bad, std::ostream* out) {
    *out << bad.name;
}

class MalformedSource : public testing::TestWithParam<BadSource> {};

TEST_P(MalformedSource, IsRefusedWithItsLineAndNothingIsWritten) {
    const BadSource& bad = GetParam();
    vlmtest::ScratchDir dir;
    dir.Write("bad.txt", bad.text);
    const ToolRun run = MakeModule(dir, "bad.txt", dir.Path("BAD.MOD"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind(bad.where, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(bad.what), std::string::npos) << run.err;
    EXPECT_FALSE(dir.Exists("BAD.MOD"));
    EXPECT_FALSE(dir.Exists("BAD.MOD.part"));
}

const std::string kCases[][4] = {
    {"NoteOutOfRange", kGood + "00 | C-4 01 ... | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "note 'C-4'"},
    {"NotANote", kGood + "00 | H-2 01 ... | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "note 'H-2'"},
    {"ThreeChannels", kGood + "00 | C-2 01 ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "3 channels"},
    {"CellMissingItsEffect", kGood + "00 | C-2 01 | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "channel 1 needs"},
    {"BadEffect", kGood + "00 | C-2 01 G00 | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "effect 'G00'"},
    {"BreakToNoRow", kGood + "00 | C-2 01 D70 | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "breaks to no row"},
    {"JumpPastTheOrder", kGood + "00 | C-2 01 B05 | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "past the end of the order"},
    {"RowsOutOfOrder", kGood + "01 | --- .. ... | --- .. ... | --- .. ... | --- .. ... |\n" + kRow,
     "bad.txt:7:", "comes after a later row"},
    {"RowPastTheEnd", kGood + "40 | --- .. ... | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "row '40'"},
    {"UnknownSample", kGood + "00 | C-2 02 ... | --- .. ... | --- .. ... | --- .. ... |\n",
     "bad.txt:6:", "sample 02 is not an instrument"},
    {"UnknownSetting", "title \"t\"\norder 00\ninstrument 01 \"i\"\nwave sine\nwobble 3\n",
     "bad.txt:5:", "'wobble'"},
    {"VolumeOutOfRange", "title \"t\"\norder 00\ninstrument 01 \"i\"\nwave sine\nvolume 65\n",
     "bad.txt:5:", "volume 65"},
    {"OddCycle", "title \"t\"\norder 00\ninstrument 01 \"i\"\nwave sine\ncycle 33\n",
     "bad.txt:5:", "not even"},
    {"UnknownWave", "title \"t\"\norder 00\ninstrument 01 \"i\"\nwave organ\n",
     "bad.txt:4:", "wave 'organ'"},
    {"NoWave", "title \"t\"\norder 00\ninstrument 01 \"i\"\nvolume 3\npattern 00\n" + kRow,
     "bad.txt:3:", "no wave"},
    {"LoopedWithRelease",
     "title \"t\"\norder 00\ninstrument 01 \"i\"\nwave sine\nloop yes\nrelease 9\npattern 00\n" +
         kRow,
     "bad.txt:3:", "no release"},
    {"TooLongASound",
     "title \"t\"\norder 00\ninstrument 01 \"i\"\nwave sine\ncycle 1024\ndetune 1\nloop yes\n"
     "pattern 00\n" +
         kRow,
     "bad.txt:3:", "more than a MOD sample's"},
    {"InstrumentTwice", kGood + kRow + "instrument 01 \"again\"\n", "bad.txt:7:", "twice"},
    {"OrderOfAMissingPattern", "title \"t\"\norder 00 02\npattern 00\n" + kRow,
     "bad.txt:2:", "pattern 02, which is not written"},
    {"PatternNotPlayed", kGood + kRow + "pattern 01\n", "bad.txt:7:", "not in the order"},
    {"TitleTooLong", "title \"a title of more than twenty\"\n", "bad.txt:1:", "longer than 20"},
    {"QuoteNotClosed", "title \"open\n", "bad.txt:1:", "quote is not closed"},
    {"StrayWord", "tempo 6\n", "bad.txt:1:", "'tempo'"},
    {"NoOrder", "title \"t\"\n", "bad.txt:", "no order"},
};

std::vector<BadSource> BadSources() {
    std::vector<BadSource> list;
    for (const auto& c : kCases)
        list.push_back({c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str()});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Faults, MalformedSource, testing::ValuesIn(BadSources()),
                         [](const testing::TestParamInfo<BadSource>& info) {
                             return std::string(info.param.name);
                         });

TEST(MakeModule, SaysWhenTheSourceCannotBeRead) {
    vlmtest::ScratchDir dir;
    const ToolRun run = MakeModule(dir, dir.Path("missing.txt"), dir.Path("OUT.MOD"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.Exists("OUT.MOD"));
}

}  // namespace
