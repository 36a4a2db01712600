// The terminal front end in a real terminal: the probe program runs in a detached tmux pane of a
// fixed size, and the tests read the pane (characters and colours), type into it, and check that
// the shell gets its terminal back however the program ends. Every wait is for something to be
// seen; the time limit is there only so that a run that hangs ends as a failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/signal_defaults.h"

namespace {

namespace fs = std::filesystem;

const std::string kProbe = std::string(VLM_BIN_DIR) + "/tty_probe";

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a shell command.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool WaitFor(const std::function<bool()>& done, int millis = 120'000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One tmux server of its own (its own socket, no configuration) with one pane running the probe
// from a shell script that notes the terminal's settings before and after.
class Pane {
  public:
    explicit Pane(const std::string& name) {
        char pattern[] = "/tmp/vlm-tty-XXXXXX";
        dir_ = mkdtemp(pattern);
        socket_ = "vlm-" + std::to_string(getpid()) + "-" + name;
    }
    ~Pane() {
        Tmux("kill-server");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts the probe; `environment` goes before it on the env command line. With `gate` the
    // script waits for Open() first, so a recording can start before the first byte.
    void Start(const std::string& environment, int columns = 100, int rows = 30,
               bool gate = false) {
        std::ofstream script(dir_ / "run.sh");
        if (gate) script << "while [ ! -e " << Quote(Path("go")) << " ]; do sleep 0.02; done\n";
        // None of the VLM_ settings of the shell that started the tests reaches the probe.
        script
            << "for v in $(env | sed -n 's/^\\(VLM_[A-Za-z0-9_]*\\)=.*/\\1/p'); do unset \"$v\"; "
               "done\n";
        script << preamble << "\n";
        script << "stty -g > " << Quote(Path("before")) << "\n"
               << "env -u COLORTERM VLM_DISPLAY=tty VLM_CLOCK=real VLM_PROBE_OUT="
               << Quote(Path("log")) << " " << environment << " " << Quote(program) << " 2> "
               << Quote(Path("stderr")) << "\n"
               << "echo $? > " << Quote(Path("status")) << "\n"
               << "stty -g > " << Quote(Path("after")) << "\n"
               << "exec sleep 600\n";
        script.close();
        Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " -s probe " + Quote("sh " + Path("run.sh")));
    }
    void Open() { std::ofstream(dir_ / "go").put('\n'); }
    std::string preamble;          // shell lines run before the probe
    std::string program = kProbe;  // what runs in the pane

    std::string Tmux(const std::string& arguments) const {
        return Shell("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
    }
    void Keys(const std::string& keys) const { Tmux("send-keys -t probe " + keys); }
    std::string Capture() const { return Tmux("capture-pane -e -p -t probe"); }
    std::string Cursor() const {
        std::string s = Tmux("display -p -t probe '#{cursor_x},#{cursor_y},#{cursor_flag}'");
        return s.substr(0, s.find('\n'));
    }

    std::string Path(const std::string& file) const { return (dir_ / file).string(); }
    std::string Read(const std::string& file) const { return Slurp(dir_ / file); }
    std::vector<std::string> Log() const { return Lines(Read("log")); }
    bool Ready() const {
        return WaitFor([&] { return Read("log").find("ready\n") != std::string::npos; });
    }
    bool Ended() const {
        return WaitFor([&] { return !Read("after").empty(); });
    }
    pid_t ProbePid() const {
        for (const std::string& line : Log())
            if (line.rfind("pid ", 0) == 0) return static_cast<pid_t>(std::stoi(line.substr(4)));
        return -1;
    }

  private:
    fs::path dir_;
    std::string socket_;
};

bool TmuxMissing() {
    return Shell("command -v tmux").empty();
}

#define SKIP_WITHOUT_TMUX() \
    if (TmuxMissing()) GTEST_SKIP() << "tmux is not installed"

// A cell of a `capture-pane -e` picture: character, colours as the SGR gave them ("2;R;G;B",
// "5;N", "33" or "104" for the 16 colours, "" for the default), blink.
struct PaneCell {
    char32_t ch = U' ';
    std::string fg, bg;
    bool blink = false;
};

std::vector<std::vector<PaneCell>> ParseCapture(const std::string& capture) {
    std::vector<std::vector<PaneCell>> rows;
    PaneCell pen;
    for (const std::string& line : Lines(capture)) {
        std::vector<PaneCell> row;
        for (size_t i = 0; i < line.size();) {
            const uint8_t b = static_cast<uint8_t>(line[i]);
            if (b == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
                size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
                if (end == std::string::npos) break;
                if (line[end] == 'm') {
                    std::vector<int> params;
                    std::istringstream in(line.substr(i + 2, end - i - 2));
                    for (std::string p; std::getline(in, p, ';');)
                        params.push_back(p.empty() ? 0 : std::stoi(p));
                    if (params.empty()) params.push_back(0);
                    for (size_t k = 0; k < params.size(); ++k) {
                        const int p = params[k];
                        auto colour = [&]() {
                            std::string c;
                            if (k + 1 < params.size() && params[k + 1] == 5 &&
                                k + 2 < params.size()) {
                                c = "5;" + std::to_string(params[k + 2]);
                                k += 2;
                            } else if (k + 4 < params.size() && params[k + 1] == 2) {
                                c = "2;" + std::to_string(params[k + 2]) + ";" +
                                    std::to_string(params[k + 3]) + ";" +
                                    std::to_string(params[k + 4]);
                                k += 4;
                            }
                            return c;
                        };
                        if (p == 0)
                            pen = PaneCell{};
                        else if (p == 5)
                            pen.blink = true;
                        else if (p == 25)
                            pen.blink = false;
                        else if (p == 38)
                            pen.fg = colour();
                        else if (p == 48)
                            pen.bg = colour();
                        else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
                            pen.fg = std::to_string(p);
                        else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107))
                            pen.bg = std::to_string(p);
                        else if (p == 39)
                            pen.fg.clear();
                        else if (p == 49)
                            pen.bg.clear();
                    }
                }
                i = end + 1;
                continue;
            }
            size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
            for (size_t k = 1; k < length && i + k < line.size(); ++k)
                c = (c << 6) | (line[i + k] & 0x3F);
            PaneCell cell = pen;
            cell.ch = c;
            row.push_back(cell);
            i += length;
        }
        rows.push_back(row);
    }
    return rows;
}

std::u32string RowText(const std::vector<std::vector<PaneCell>>& rows, size_t row, size_t from,
                       size_t count) {
    std::u32string text;
    for (size_t c = from; c < from + count; ++c)
        text += row < rows.size() && c < rows[row].size() ? rows[row][c].ch : U' ';
    return text;
}

// What the terminal says it takes: COLORTERM, or TERM and its terminfo entry.
struct ColourCase {
    const char* name;
    const char* environment;
    const char* yellow;
    const char* blue;
    const char* orange;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenInPane : public testing::TestWithParam<ColourCase> {};

TEST_P(ScreenInPane, ShowsCharactersColoursCursorAndStaysAfterTheEnd) {
    SKIP_WITHOUT_TMUX();
    const ColourCase& c = GetParam();
    Pane pane(std::string("screen-") + c.name);
    // A terminal type of its own whose entry has Tc and RGB, as people add them for tmux.
    std::ofstream(pane.Path("vlm.ti"))
        << "vlm-direct|direct colour,\n\tRGB, Tc, use=xterm-256color,\n";
    ASSERT_EQ(Shell("tic -x -o " + Quote(pane.Path("terminfo")) + " " + Quote(pane.Path("vlm.ti")) +
                    " 2>&1 && echo compiled"),
              "compiled\n");
    pane.Start(std::string("VLM_PROBE=screen TERMINFO=") + Quote(pane.Path("terminfo")) + " " +
               c.environment);
    ASSERT_TRUE(pane.Ready());
    std::vector<std::vector<PaneCell>> rows;
    ASSERT_TRUE(WaitFor([&] {
        rows = ParseCapture(pane.Capture());
        return RowText(rows, 0, 0, 5) == U"Hello";
    })) << pane.Capture();

    EXPECT_EQ(rows[0][0].fg, c.yellow);
    EXPECT_EQ(rows[0][0].bg, c.blue);
    EXPECT_EQ(RowText(rows, 1, 0, 12), U"☺☻♥►▲⌂░█ß\u00A0| ");
    EXPECT_TRUE(rows[2][0].blink);
    EXPECT_FALSE(rows[3][0].blink);
    EXPECT_EQ(RowText(rows, 3, 0, 5), U"Brown");
    EXPECT_EQ(rows[4][0].fg, c.orange);
    EXPECT_EQ(pane.Cursor(), "4,6,1");

    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    EXPECT_EQ(pane.Read("status"), "0\n");
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
    // The last screen stays, and the shell goes on below it.
    rows = ParseCapture(pane.Capture());
    EXPECT_EQ(RowText(rows, 0, 0, 5), U"Hello");
    EXPECT_EQ(pane.Cursor(), "0,7,1");
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ScreenInPane,
    testing::Values(
        ColourCase{"colorterm", "COLORTERM=truecolor", "2;255;255;85", "2;0;0;170", "2;255;130;0"},
        ColourCase{"terminfo_rgb", "TERM=vlm-direct", "2;255;255;85", "2;0;0;170", "2;255;130;0"},
        ColourCase{"palette", "TERM=xterm-256color", "5;227", "5;19", "5;208"},
        ColourCase{"linux_console", "TERM=linux", "93", "44", "33"}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// That nothing is written while nothing changes is tested on the virtual clock with a terminal
// of the test's own; here: what a program writes to video memory directly reaches the terminal.
TEST(ScreenInPane, SeesDirectWrites) {
    SKIP_WITHOUT_TMUX();
    Pane pane("direct");
    pane.Start("VLM_PROBE=screen COLORTERM=truecolor");
    ASSERT_TRUE(pane.Ready());
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("Hello") != std::string::npos; }));
    pane.Keys("w");
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("Jello") != std::string::npos; }));
    EXPECT_TRUE(WaitFor([&] { return pane.Cursor() == "12,10,1"; })) << pane.Cursor();
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
}

TEST(GraphicsInPane, HalfBlocksScaledToFit) {
    SKIP_WITHOUT_TMUX();
    Pane pane("graphics");
    pane.Start("VLM_PROBE=graphics COLORTERM=truecolor");
    ASSERT_TRUE(pane.Ready());
    std::vector<std::vector<PaneCell>> rows;
    ASSERT_TRUE(WaitFor([&] {
        rows = ParseCapture(pane.Capture());
        return rows.size() >= 30 && rows[29].size() >= 80 && rows[29][79].ch == U'▀' &&
               rows[0][0].fg != "2;0;0;0";  // the picture, not the cleared screen before it
    })) << pane.Capture();
    EXPECT_EQ(rows[0][0].fg, "2;170;0;0");
    EXPECT_EQ(rows[14][40].bg, "2;170;0;0");
    EXPECT_EQ(rows[15][40].fg, "2;0;0;170");
    EXPECT_EQ(rows[29][79].bg, "2;0;0;170");
    EXPECT_EQ(RowText(rows, 0, 80, 20), std::u32string(20, U' '));  // 4:3 in 100x30: 80 wide
    EXPECT_EQ(pane.Cursor().substr(pane.Cursor().size() - 1), "0");
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
}

// Back from half blocks to the text screen in a terminal larger than both: nothing of the
// picture stays beside or below the text, whether the text is shown during the run or only at
// its end.
class TextAfterGraphicsInPane : public testing::TestWithParam<const char*> {};

TEST_P(TextAfterGraphicsInPane, LeavesNothingOfThePicture) {
    SKIP_WITHOUT_TMUX();
    const std::string key = GetParam();
    Pane pane("text-after-" + key);
    pane.Start("VLM_PROBE=graphics", 120, 40);
    ASSERT_TRUE(pane.Ready());
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::vector<PaneCell>> rows = ParseCapture(pane.Capture());
        return rows.size() >= 40 && rows[39].size() >= 107 && rows[39][106].ch == U'▀';
    })) << pane.Capture();
    pane.Keys(key);
    if (key == "e") {
        ASSERT_TRUE(pane.Ended());
    }
    std::vector<std::vector<PaneCell>> rows;
    ASSERT_TRUE(WaitFor([&] {
        rows = ParseCapture(pane.Capture());
        return RowText(rows, 0, 0, 4) == U"Text";
    })) << pane.Capture();
    for (size_t r = 0; r < 40; ++r) {
        const size_t from = r == 0 ? 4 : 0;
        EXPECT_EQ(RowText(rows, r, from, 120 - from), std::u32string(120 - from, U' '))
            << "row " << r;
    }
    if (key != "e") {
        pane.Keys("q");
        ASSERT_TRUE(pane.Ended());
    }
}

INSTANTIATE_TEST_SUITE_P(RunOrEnd, TextAfterGraphicsInPane, testing::Values("t", "e"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "e" ? "AtTheEnd" : "DuringTheRun";
                         });

TEST(KeysInPane, ArriveAsBiosKeys) {
    SKIP_WITHOUT_TMUX();
    Pane pane("keys");
    pane.Start("VLM_PROBE=keys");
    ASSERT_TRUE(pane.Ready());
    // Batches no bigger than the BIOS buffer; each waits for its keys to be read.
    struct Batch {
        std::string keys;
        std::vector<std::string> expected;  // "CH SCAN" of each key
    };
    const Batch batches[] = {
        {"Up Down Left Right", {"00 48", "00 50", "00 4B", "00 4D"}},
        {"Home End PPage NPage IC DC", {"00 47", "00 4F", "00 49", "00 51", "00 52", "00 53"}},
        {"F1 F2 F3 F4 F5 F6", {"00 3B", "00 3C", "00 3D", "00 3E", "00 3F", "00 40"}},
        {"F7 F8 F9 F10 F11 F12", {"00 41", "00 42", "00 43", "00 44", "00 85", "00 86"}},
        {"-H 1b 5b 31 31 7e 1b 4f 41", {"00 3B", "00 48"}},  // F1 as CSI 11~, Up as SS3
        {"-H 7f 08", {"08 0E", "08 0E"}},                    // Backspace either way
        {"Enter Tab C-a C-z", {"0D 1C", "09 0F", "01 1E", "1A 2C"}},
        {"M-x b Z", {"00 2D", "62 30", "5A 2C"}},
        {"-l 'é░'", {"82 00", "B0 00"}},
        {"Escape", {"1B 01"}},
    };
    size_t seen = 2;  // "pid", "ready"
    for (const Batch& batch : batches) {
        pane.Keys(batch.keys);
        size_t want = seen + batch.expected.size();
        ASSERT_TRUE(WaitFor([&] { return pane.Log().size() >= want; })) << batch.keys;
        std::vector<std::string> log = pane.Log();
        for (size_t i = 0; i < batch.expected.size(); ++i)
            EXPECT_EQ(log[seen + i].substr(0, 5), batch.expected[i]) << batch.keys;
        seen = want;
        if (batch.keys == "Escape") {
            // Port 60h: Esc down while it is read, let go a while after its last repeat.
            EXPECT_EQ(log[seen - 1], "1B 01 01");
            ASSERT_TRUE(WaitFor([&] { return pane.Log().size() > seen; }));
            EXPECT_EQ(pane.Log()[seen], "later 81");
            ++seen;
        }
    }
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    EXPECT_EQ(pane.Log().size(), seen + 1) << "no key came twice or from nowhere";
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
}

// A paste of 200 characters (two lines) into line reads: every key arrives, in order, though the
// BIOS buffer holds 15, and the program goes on at once (no full-buffer beeps to wait out).
TEST(KeysInPane, APasteArrivesWholeInLineReads) {
    SKIP_WITHOUT_TMUX();
    Pane pane("paste");
    pane.Start("VLM_PROBE=screen");
    ASSERT_TRUE(pane.Ready());
    std::string first, second;
    for (int i = 0; i < 99; ++i) {
        first += static_cast<char>('a' + i % 26);
        second += static_cast<char>('A' + i % 26);
    }
    pane.Keys("l");
    ASSERT_TRUE(WaitFor([&] { return pane.Log().size() >= 3; }, 30'000));
    // paste-buffer types the buffer as a terminal paste does, each line feed as a carriage return.
    pane.Tmux("set-buffer -b paste " + Quote(first + "\n" + second + "\n"));
    pane.Tmux("paste-buffer -b paste -t probe");
    pane.Keys("Enter");
    ASSERT_TRUE(
        WaitFor([&] { return pane.Read("log").find("lines end") != std::string::npos; }, 30'000))
        << pane.Read("log");
    const std::vector<std::string> log = pane.Log();
    ASSERT_EQ(log.size(), 6u) << pane.Read("log");
    EXPECT_EQ(log[2].substr(0, 2), "6C");
    EXPECT_EQ(log[3], "line " + first);
    EXPECT_EQ(log[4], "line " + second);
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    EXPECT_EQ(pane.Read("status"), "0\n");
}

// Every way a run can end gives the shell its terminal back as it was, cursor shown.
struct EndCase {
    const char* name;
    const char* keys;  // typed into the probe; empty: a signal instead
    int signal;
    const char* status;  // the exit status the shell sees; empty: any but 0
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndInPane : public testing::TestWithParam<EndCase> {};

TEST_P(EndInPane, RestoresTheTerminal) {
    SKIP_WITHOUT_TMUX();
    const EndCase& c = GetParam();
    Pane pane(std::string("end-") + c.name);
    pane.Start("VLM_PROBE=screen");
    ASSERT_TRUE(pane.Ready());
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("Hello") != std::string::npos; }));
    const std::string rawSettings =
        Shell("stty -g < " + pane.Tmux("display -p -t probe '#{pane_tty}'"));
    if (*c.keys)
        pane.Keys(c.keys);
    else
        kill(pane.ProbePid(), c.signal);
    ASSERT_TRUE(pane.Ended()) << pane.Capture();
    if (*c.status) {
        EXPECT_EQ(pane.Read("status"), std::string(c.status) + "\n");
    } else {
        EXPECT_NE(pane.Read("status"), "0\n");
    }
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
    EXPECT_NE(pane.Read("before"), "");
    EXPECT_NE(rawSettings, pane.Read("before")) << "the probe had the terminal in raw mode";
    const std::string cursor = pane.Cursor();
    EXPECT_EQ(cursor.substr(cursor.size() - 1), "1") << "cursor shown";
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, EndInPane,
    testing::Values(EndCase{"normal", "q", 0, "0"}, EndCase{"fatal_error", "f", 0, "2"},
                    EndCase{"user_break", "C-c", 0, "255"}, EndCase{"segfault", "s", 0, ""},
                    EndCase{"abort", "a", 0, ""}, EndCase{"sigterm", "", SIGTERM, "143"},
                    EndCase{"sighup", "", SIGHUP, "129"}, EndCase{"sigint", "", SIGINT, "130"}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The viewer ended by a signal in the terminal: it ends through its exit routine, so neither its
// driver file nor a listing stays behind, and the process still ends by the signal.
class ViewerEndInPane : public testing::TestWithParam<int> {};

TEST_P(ViewerEndInPane, LeavesNothingBehindAndEndsByTheSignal) {
    SKIP_WITHOUT_TMUX();
    const int signal = GetParam();
    Pane pane("viewer-" + std::to_string(signal));
    pane.program = std::string(VLM_BIN_DIR) + "/viewer";
    pane.preamble = "cd " + Quote(pane.Path("")) + "; echo $$ > shell.pid";
    pane.Start("VLM_AUDIO=none", 80, 25);
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("FILEMAME") != std::string::npos; }))
        << pane.Capture();
    ASSERT_TRUE(fs::exists(pane.Path("svga256.bgi")));
    // The shell's one child is the viewer.
    const std::string shell = pane.Read("shell.pid");
    ASSERT_FALSE(shell.empty());
    const std::string pid = Shell("pgrep -P " + shell.substr(0, shell.find('\n')) + " | head -n 1");
    ASSERT_FALSE(pid.empty());
    kill(static_cast<pid_t>(std::stoi(pid)), signal);
    ASSERT_TRUE(pane.Ended()) << pane.Capture();
    EXPECT_EQ(pane.Read("status"), std::to_string(128 + signal) + "\n");
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
    EXPECT_FALSE(fs::exists(pane.Path("svga256.bgi")));
    EXPECT_FALSE(fs::exists(pane.Path("temp.$$$")));
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerEndInPane, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

using vlmtest::SignalPending;

// A second ending signal, while the program has not yet taken the break that the first pressed,
// ends the process at once; the terminal goes back to the user all the same.
TEST(SecondSignalInPane, EndsAtOnceAndGivesTheTerminalBack) {
    SKIP_WITHOUT_TMUX();
    Pane pane("end-twice");
    pane.Start("VLM_PROBE=screen");
    ASSERT_TRUE(pane.Ready());
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("Hello") != std::string::npos; }));
    pane.Keys("i");
    ASSERT_TRUE(WaitFor([&] { return pane.Read("log").find("idle\n") != std::string::npos; }));
    const pid_t pid = pane.ProbePid();
    kill(pid, SIGTERM);
    // The second only once the first is taken: two sent together would be one.
    ASSERT_TRUE(WaitFor([&] { return !SignalPending(pid, SIGTERM); }));
    kill(pid, SIGTERM);
    ASSERT_TRUE(pane.Ended()) << pane.Capture();
    EXPECT_EQ(pane.Read("status"), "143\n");
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
    const std::string cursor = pane.Cursor();
    EXPECT_EQ(cursor.substr(cursor.size() - 1), "1") << "cursor shown";
}

TEST(StopInPane, GivesTheTerminalBackAndTakesItAgain) {
    SKIP_WITHOUT_TMUX();
    Pane pane("stop");
    pane.Start("VLM_PROBE=screen");
    ASSERT_TRUE(pane.Ready());
    const pid_t pid = pane.ProbePid();
    kill(pid, SIGTSTP);
    // A continue sent while the stop still waits would take it away unseen.
    ASSERT_TRUE(WaitFor([&] { return !SignalPending(pid, SIGTSTP); }));
    kill(pid, SIGCONT);
    // Raw again: a Ctrl-A arrives as a key, not as a line still being edited.
    pane.Keys("C-a");
    ASSERT_TRUE(WaitFor([&] { return pane.Read("log").find("01 1E") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("Hello") != std::string::npos; }));
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
}

TEST(HangUpInPane, EndsTheRunAsAUserBreakWhenTheHangUpIsIgnored) {
    SKIP_WITHOUT_TMUX();
    Pane pane("hangup");
    pane.preamble = "trap '' HUP";  // as nohup would: the run must not wait for keys forever
    pane.Start("VLM_PROBE=screen");
    ASSERT_TRUE(pane.Ready());
    pane.Tmux("kill-pane -t probe");
    ASSERT_TRUE(WaitFor([&] { return !pane.Read("status").empty(); })) << pane.Read("log");
    EXPECT_EQ(pane.Read("status"), "255\n");
}

TEST(ChildInPane, GetsTheUserSettingsAndTheScreenComesBack) {
    SKIP_WITHOUT_TMUX();
    Pane pane("child");
    pane.Start("VLM_PROBE=screen");
    ASSERT_TRUE(pane.Ready());
    pane.Keys("x");
    ASSERT_TRUE(WaitFor([&] { return pane.Read("log").find("child 0") != std::string::npos; }));
    EXPECT_EQ(pane.Read("log.child"), pane.Read("before"));
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("Hello") != std::string::npos; }));
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
}

// A terminal smaller than the text screen shows a window of it that follows the program, with a
// mark where more is hidden, and all of it as soon as it is large enough.
struct WindowCase {
    const char* name;
    int columns, rows;
    std::vector<std::pair<int, int>> marks;  // (row, column) at the start
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowInPane : public testing::TestWithParam<WindowCase> {};

bool IsMark(char32_t c) {
    return c == U'▲' || c == U'▼' || c == U'◄' || c == U'►';
}

// The character of a captured cell (a capture leaves out the blanks at the end of a line).
char32_t CharAt(const std::vector<std::vector<PaneCell>>& rows, int row, int column) {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= rows.size()) return U' ';
    const std::vector<PaneCell>& line = rows[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < line.size() ? line[static_cast<size_t>(column)].ch : U' ';
}

// Where the marks are on the edges of a `columns` x `height` pane, (row, column) in reading
// order. (The screen itself has the same glyphs inside.)
std::vector<std::pair<int, int>> MarksOf(const std::vector<std::vector<PaneCell>>& rows,
                                         int columns, int height) {
    std::vector<std::pair<int, int>> marks;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < columns; ++c)
            if ((r == 0 || r == height - 1 || c == 0 || c == columns - 1) &&
                IsMark(CharAt(rows, r, c)))
                marks.emplace_back(r, c);
    return marks;
}

TEST_P(WindowInPane, FollowsTheProgramAndShowsAllOnceLargeEnough) {
    SKIP_WITHOUT_TMUX();
    const WindowCase& c = GetParam();
    const int last = c.rows - 1;
    Pane pane(std::string("window-") + c.name);
    pane.Start("VLM_PROBE=screen", c.columns, c.rows);
    ASSERT_TRUE(pane.Ready());
    std::vector<std::vector<PaneCell>> rows;
    ASSERT_TRUE(WaitFor([&] {
        rows = ParseCapture(pane.Capture());
        return RowText(rows, 0, 0, 5) == U"Hello";
    })) << pane.Capture();
    EXPECT_EQ(MarksOf(rows, c.columns, c.rows), c.marks) << pane.Capture();
    EXPECT_EQ(RowText(rows, 3, 0, 5), U"Brown");
    EXPECT_EQ(pane.Cursor(), "4,6,1");

    // Lines written down to the screen's last row: the window goes with the cursor.
    pane.Keys("d");
    ASSERT_TRUE(WaitFor([&] {
        rows = ParseCapture(pane.Capture());
        return RowText(rows, static_cast<size_t>(last), 0, 7) == U"Line 25";
    })) << pane.Capture();
    EXPECT_EQ(RowText(rows, static_cast<size_t>(last - 1), 0, 7), U"Line 24");
    EXPECT_TRUE(WaitFor([&] { return pane.Cursor() == "7," + std::to_string(last) + ",1"; }))
        << pane.Cursor();
    if (c.rows < 25) {
        EXPECT_EQ(CharAt(rows, 0, c.columns - 1), U'▲') << "rows hidden above";
        EXPECT_FALSE(IsMark(CharAt(rows, last, c.columns - 1))) << "nothing hidden below";
    }
    if (c.columns < 80) {
        // Typed far to the right: the window goes across with the cursor, which stands after
        // the word on the window's last column.
        pane.Keys("r");
        ASSERT_TRUE(WaitFor([&] {
            rows = ParseCapture(pane.Capture());
            return RowText(rows, 3, static_cast<size_t>(c.columns - 6), 5) == U"typed";
        })) << pane.Capture();
        EXPECT_TRUE(WaitFor([&] {
            return pane.Cursor() == std::to_string(c.columns - 1) + ",3,1";
        })) << pane.Cursor();
        EXPECT_EQ(CharAt(rows, last, 0), U'◄') << "columns hidden to the left";
    }

    pane.Tmux("resize-window -t probe -x 80 -y 25");
    ASSERT_TRUE(WaitFor([&] {
        rows = ParseCapture(pane.Capture());
        return RowText(rows, 0, 0, 5) == U"Hello" && RowText(rows, 24, 0, 7) == U"Line 25" &&
               MarksOf(rows, 80, 25).empty();
    })) << pane.Capture();
    EXPECT_EQ(RowText(rows, 7, 0, 6), U"Line 8");
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    EXPECT_EQ(pane.Read("status"), "0\n");
    EXPECT_EQ(pane.Read("after"), pane.Read("before"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowInPane,
                         testing::Values(WindowCase{"80x24", 80, 24, {{23, 79}}},
                                         WindowCase{"80x20", 80, 20, {{19, 79}}},
                                         WindowCase{"60x25", 60, 25, {{24, 59}}}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TinyPane, AsksForRoomAndGoesOnWhenItGrows) {
    SKIP_WITHOUT_TMUX();
    Pane pane("tiny");
    pane.Start("VLM_PROBE=screen", 36, 10);
    ASSERT_TRUE(pane.Ready());
    // The notice, in lines of the pane's width, and nothing else.
    const std::string notice =
        "Please make the terminal at least 40x12, 80x25 for the whole screen (it is 36x10).";
    auto words = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string word; in >> word;) all.push_back(word);
        return all;
    };
    ASSERT_TRUE(WaitFor([&] { return words(pane.Capture()) == words(notice); })) << pane.Capture();
    for (const std::string& line : Lines(pane.Capture())) EXPECT_LE(line.size(), 36u) << line;
    pane.Tmux("resize-window -t probe -x 100 -y 30");
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("Hello") != std::string::npos; }))
        << pane.Capture();
    EXPECT_EQ(pane.Capture().find("at least"), std::string::npos);
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
}

// An ANSI file may carry sequences aimed at the terminal that shows it: window title, clipboard,
// device control strings, reports. Drawn through the ANSI driver, none of it may reach the
// terminal: the front end writes only its own cursor moves and colours, and printable cells.
TEST(HostileFileInPane, NoSequenceOfTheFileReachesTheTerminal) {
    SKIP_WITHOUT_TMUX();
    Pane pane("hostile");
    const std::string file = pane.Path("hostile.ans");
    std::ofstream(file, std::ios::binary) << "\x1b[1;33mvisible\x1b[0m\r\n"
                                          << "\x1b]0;PWNED-TITLE\x07"
                                          << "\x1b]2;PWNED-TITLE2\x1b\\"
                                          << "\x1b]52;c;UFdORUQ=\x07"
                                          << "\x1bP+q544e\x1b\\"
                                          << "\x1b_apc\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\"
                                          << "\x9b"
                                             "31m\x9d"
                                             "0;C1-TITLE\x9c"
                                          << "\x1b[21t\x1b[6n\x1b[c\x1b[>c\x1b[?1049h\x1b[?1000h"
                                          << "\a\a bell\r\nend\r\n";
    pane.Start("VLM_PROBE=ansi VLM_PROBE_FILE=" + Quote(file) + " COLORTERM=truecolor", 100, 30,
               true);
    pane.Tmux("pipe-pane -t probe -o " + Quote("cat > " + Quote(pane.Path("stream"))));
    pane.Open();
    ASSERT_TRUE(pane.Ready());
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find("visible") != std::string::npos; }));
    pane.Keys("q");
    ASSERT_TRUE(pane.Ended());
    pane.Tmux("pipe-pane -t probe");  // stop recording

    // The recording comes through a pipe: wait until the file's last line is in it.
    ASSERT_TRUE(WaitFor([&] {
        const std::string stream = pane.Read("stream");
        return stream.find("visible") != std::string::npos &&
               stream.find("end") != std::string::npos;
    })) << "the recording works";
    const std::string stream = pane.Read("stream");
    EXPECT_EQ(stream.find('\a'), std::string::npos);
    // Every escape the front end wrote is a CSI sequence of its own kinds.
    const std::string ours = "HJmhl";
    for (size_t i = stream.find('\x1b'); i != std::string::npos; i = stream.find('\x1b', i + 1)) {
        ASSERT_LT(i + 1, stream.size());
        ASSERT_EQ(stream[i + 1], '[') << "at byte " << i;
        size_t end = i + 2;
        while (end < stream.size() && stream[end] >= 0x20 && stream[end] <= 0x3F) ++end;
        ASSERT_LT(end, stream.size());
        const std::string sequence = stream.substr(i, end + 1 - i);
        EXPECT_NE(ours.find(stream[end]), std::string::npos) << sequence.substr(1);
        if (stream[end] == 'h' || stream[end] == 'l') {
            EXPECT_EQ(sequence.substr(1), "[?25" + std::string(1, stream[end]));
        }
    }
    // No C1 control as a character either (U+0080-U+009F are C2 80-9F in UTF-8).
    for (size_t i = 0; i + 1 < stream.size(); ++i) {
        if (static_cast<uint8_t>(stream[i]) != 0xC2) continue;
        const uint8_t next = static_cast<uint8_t>(stream[i + 1]);
        EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "at byte " << i;
    }
    EXPECT_EQ(pane.Tmux("display -p -t probe '#{pane_title}'").find("PWNED"), std::string::npos);
    EXPECT_EQ(pane.Tmux("show-buffer"), "") << "the clipboard was not written";
}

}  // namespace
