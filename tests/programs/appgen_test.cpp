// The generator run as a person runs it: build/bin/appgen on a headless machine in a directory
// of its own, a key script for what is typed, and the files and screens it leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appgen/generator.h"
#include "platform/machine/machine.h"
#include "tests/programs/program_run.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for one run, gone afterwards.
class RunDir {
  public:
    RunDir() {
        char pattern[] = "/tmp/VLMAPPXXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~RunDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RunDir(const RunDir&) = delete;
    RunDir& operator=(const RunDir&) = delete;

    std::string path() const { return path_.string(); }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    bool Exists(const std::string& name) const { return fs::exists(path_ / name); }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The generator in this directory; `dump` names files the script or the end may write.
    // `unprivileged`: as nobody when the tests run as root, who could write a read-only file.
    vlmtest::ProgramRun Run(const std::string& keys, bool finalDump = false,
                            bool unprivileged = false) const {
        vlmtest::ProgramOptions options;
        options.keys = keys;
        options.directory = path_.string();
        if (finalDump) options.environment["VLM_FINAL_DUMP"] = Path("final.txt");
        if (unprivileged) {
            fs::permissions(path_, fs::perms::all);
            options.unprivileged = true;
        }
        return vlmtest::RunPackProgram("appgen", options);
    }

  private:
    fs::path path_;
};

// One answer as the key script types it: the text, then Enter.
std::string Typed(const std::string& answer) {
    // A quote followed by a blank would be the quote key itself: leading blanks go as Space.
    std::string keys;
    size_t start = 0;
    for (; start < answer.size() && answer[start] == ' '; ++start) keys += " Space";
    if (start == answer.size()) return keys + " Enter";
    std::string quoted = keys + " \"";
    for (char c : answer.substr(start)) {
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\" Enter";
}

std::string TypedAll(const std::vector<std::string>& answers) {
    std::string keys;
    for (const auto& answer : answers) keys += Typed(answer);
    return keys;
}

// A DOS text file of these lines: each ends CR LF, nothing else.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

const std::vector<std::string> kCommonQuestions = {
    "What is Your Handle? ",
    "What is Your Real Name? ",
    "What is Your AC? ",
    "What is Your Phone Number? ",
    "What Are You Applying For? ",
    "What Boards Do You Call Most? ",
    "Do You Run A board?  If So Name/Number/Nup ",
};
const std::vector<std::string> kCommonAnswers = {
    "Zed Quill", "Ada Marsh", "555", "555-0142", "Artist", "Hollowmere, The Vault", "No",
};

// A dump's rows (text) and attribute rows (two hex digits a cell).
struct Dump {
    std::vector<std::string> rows;                 // UTF-8, one a screen row
    std::vector<std::string> attrs;                // 160 hex digits a row
    std::string Attr(int row, int column) const {  // from 1
        return attrs.at(row - 1).substr((column - 1) * 2, 2);
    }
    // The row's text from a column on, as UTF-8, without the blanks at its end.
    std::string Text(int row) const {
        std::string text = rows.at(row - 1);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

Dump ReadDump(const std::string& text) {
    Dump dump;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (lines.size() < 50) return dump;
    dump.rows.assign(lines.begin(), lines.begin() + 25);
    dump.attrs.assign(lines.begin() + 25, lines.begin() + 50);
    return dump;
}

// "Runtime error NNN at SSSS:OOOO." and a line end, as the run-time support reports.
bool IsRuntimeError(const std::string& out, const std::string& number) {
    const std::string start = "Runtime error " + number + " at ";
    if (out.size() != start.size() + 12 || out.compare(0, start.size(), start) != 0) return false;
    const std::string place = out.substr(start.size(), 9);
    for (size_t i = 0; i < place.size(); ++i) {
        const bool hex = std::isdigit(static_cast<unsigned char>(place[i])) ||
                         (place[i] >= 'A' && place[i] <= 'F');
        if (i == 4 ? place[i] != ':' : !hex) return false;
    }
    return out.substr(start.size() + 9) == ".\r\n";
}

// The generator's colouring of a prompt: light cyan, cyan, then dark grey.
void ExpectPromptAt(const Dump& dump, int row, const std::string& question) {
    EXPECT_EQ(dump.rows.at(row - 1).substr(0, question.size()), question) << "row " << row;
    EXPECT_EQ(dump.Attr(row, 1), "0B") << "row " << row;
    EXPECT_EQ(dump.Attr(row, 2), "03") << "row " << row;
    for (int column = 3; column <= static_cast<int>(question.size()); ++column)
        EXPECT_EQ(dump.Attr(row, column), "08") << "row " << row << ", column " << column;
}

struct RoleCase {
    const char* name;
    const char* menuKey;
    const char* fileName;
    int ruleRow;                     // the rule under the header; the first question two below
    std::vector<std::string> asked;  // the role's questions in the order asked
    std::vector<std::string> typed;  // their answers
    std::vector<std::string> file;   // the whole application file, line by line
};

void PrintTo(const RoleCase& role, std::ostream* out) {
    *out << role.name;
}

class RoleApplication : public testing::TestWithParam<RoleCase> {};

// Each role from the menu to its file: the answers, in the order the file keeps them, and the
// screen under the role's header with every question as it was put, the answer echoed after it.
TEST_P(RoleApplication, WritesTheAnswersAndNothingElse) {
    const RoleCase& role = GetParam();
    RunDir dir;
    // The screen is taken just before the last Enter.
    std::string keys =
        std::string("Enter ") + role.menuKey + TypedAll(kCommonAnswers) + TypedAll(role.typed);
    keys.insert(keys.size() - std::string(" Enter").size(), " dump:" + dir.Path("screen.txt"));
    const vlmtest::ProgramRun run = dir.Run(keys);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");

    EXPECT_EQ(dir.Read(role.fileName), Lines(role.file));
    // temp.dat and ansi.ans are gone; the application (and the test's dump) is all there is.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{role.fileName, "screen.txt"}));

    // Under the header: the rule of 80 on its row, one empty row, then the questions.
    const Dump dump = ReadDump(dir.Read("screen.txt"));
    ASSERT_EQ(dump.rows.size(), 25u);
    std::string rule, grey;
    for (int i = 0; i < 80; ++i) rule += "\u2500", grey += "08";
    EXPECT_EQ(dump.rows[role.ruleRow - 1], rule);
    EXPECT_EQ(dump.attrs[role.ruleRow - 1], grey);
    EXPECT_NE(dump.Text(role.ruleRow - 2), "");  // the header's last row
    EXPECT_EQ(dump.Text(role.ruleRow - 1), "");
    EXPECT_EQ(dump.Text(role.ruleRow + 1), "");
    std::vector<std::string> questions(kCommonQuestions.begin(), kCommonQuestions.end());
    questions.insert(questions.end(), role.asked.begin(), role.asked.end());
    std::vector<std::string> answers = kCommonAnswers;
    answers.insert(answers.end(), role.typed.begin(), role.typed.end());
    for (size_t i = 0; i < questions.size(); ++i) {
        const int row = role.ruleRow + 2 + static_cast<int>(i);
        ExpectPromptAt(dump, row, questions[i]);
        EXPECT_EQ(dump.Text(row), questions[i] + answers[i]);
        for (size_t k = 0; k < answers[i].size(); ++k)
            EXPECT_EQ(dump.Attr(row, static_cast<int>(questions[i].size() + k + 1)), "08");
    }
    EXPECT_EQ(dump.Text(role.ruleRow + 2 + static_cast<int>(questions.size())), "");
}

// Lines 1-7 of every application: the common answers.
std::vector<std::string> WithCommon(const std::vector<std::string>& roleLines) {
    std::vector<std::string> lines = kCommonAnswers;
    lines.insert(lines.end(), roleLines.begin(), roleLines.end());
    return lines;
}

// clang-format off
const RoleCase kRoleCases[] = {
    {"Artist", "1", "artist.vlm", 7,
     {"What Art Do You do? [ANSI, RIP, VGA, LIT, ETC.] ",
      "How Long Have You Been Doing This Art? ",
      "Are You In Any Groups Right Now, If So Which Ones? ",
      "Do You Take Any Art Classes? ",
      "What Types Of Pictures/Fonts Do You Do? ",
      "How Much Would You Produce Per Month? "},
     {"ANSI, VGA", "Six years", "None right now", "No", "Logos and fonts", "Ten"},
     WithCommon({"ANSI, VGA", "Six years", "None right now", "No", "Logos and fonts", "Ten"})},
    {"Programmer", "2", "prog.vlm", 7,
     {"What Languages Do You Program In? ",
      "What Type Of Programming Do You Do? [GRAPHICS, UTILS, BBS UTILS, ETC.] ",
      "Are You Willing To Give vLM Your Source Code? ",
      "How Many Programs A Month Will You Produce? "},
     {"C and assembler", "BBS", "Yes", "Two"},
     WithCommon({"C and assembler", "BBS", "Yes", "Two"})},
    {"Courier", "3", "courier.vlm", 7,
     {"How Many Local Boards Do You Call? ",
      "How Many LD Boards Do You Call? ",
      "Are You Willing To Call LD For vLM? "},
     {"Twelve", "Four", "Sure"},
     WithCommon({"Twelve", "Four", "Sure"})},
    // Asked: name, number, elite, software...; kept: name, number, software, elite...
    {"DistributionSite", "4", "distro.vlm", 6,
     {"Board Name ",
      "Board Number ",
      "Is Your Board Elite? ",
      "What BBS System Do You Run? ",
      "What Is The Major Theme Of Your Board? ",
      "How Many Users? ",
      "How Many Calls Per Day? ",
      "Group Affiliations [NETS, MEMBER BOARD, DISTRO SITE, ETC.] ",
      "Are You Willing To Be The Courier, Or Do You Want One? "},
     {"Dark Hollow", "555-0199", "Elite!", "Wildcat 4", "Art", "200", "40", "Member board",
      "Want one"},
     WithCommon({"Dark Hollow", "555-0199", "Wildcat 4", "Elite!", "Art", "200", "40",
                 "Member board", "Want one"})},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Roles, RoleApplication, testing::ValuesIn(kRoleCases),
                         [](const testing::TestParamInfo<RoleCase>& info) {
                             return std::string(info.param.name);
                         });

// Enter alone at every question still gives the role's full number of lines, all empty.
TEST(AppgenRun, EveryAnswerEmptyStillGivesEveryLine) {
    const struct {
        const char* menuKey;
        const char* fileName;
        size_t lines;
    } kRoles[] = {{"1", "artist.vlm", 13},
                  {"2", "prog.vlm", 11},
                  {"3", "courier.vlm", 10},
                  {"4", "distro.vlm", 16}};
    for (const auto& role : kRoles) {
        RunDir dir;
        std::string keys = std::string("Enter ") + role.menuKey;
        for (size_t i = 0; i < role.lines; ++i) keys += " Enter";
        const vlmtest::ProgramRun run = dir.Run(keys);
        ASSERT_EQ(run.exitCode, 0) << role.fileName << ": " << run.err;
        EXPECT_EQ(dir.Read(role.fileName), Lines(std::vector<std::string>(role.lines, "")))
            << role.fileName;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{role.fileName});
    }
}

// What was typed is what is kept: 126 characters at most, blanks at the ends, characters above
// 127 (typed here as UTF-8, kept as code page 437), and what the line editor took back is gone.
TEST(AppgenRun, AnswersAreKeptAsTyped) {
    RunDir dir;
    const std::string longAnswer(130, 'x');
    std::string keys = "Enter 3";
    keys += Typed(longAnswer);
    keys += " dump:" + dir.Path("wrapped.txt");
    keys += Typed("Se\u00f1or \u00c5ngstr\u00f6m \u2591\u2592\u2593");
    keys += " \"5555\" Backspace Backspace \"1\" Enter";  // corrected to "551"
    keys += Typed("  two blanks either side  ");
    keys += Typed("say \"hi\"");
    keys += " Enter Enter";
    keys += " \"Esc wipes this\" Esc \"Kept\" Enter";
    keys += " Enter Enter";
    const vlmtest::ProgramRun run = dir.Run(keys);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.Read("courier.vlm"),
              Lines({std::string(126, 'x'), "Se\xA4or \x8Fngstr\x94m \xB0\xB1\xB2", "551",
                     "  two blanks either side  ", "say \"hi\"", "", "", "Kept", "", ""}));

    // The long answer wrapped onto the next row; the next question starts on the row after it.
    const Dump wrapped = ReadDump(dir.Read("wrapped.txt"));
    ASSERT_EQ(wrapped.rows.size(), 25u);
    EXPECT_EQ(wrapped.Text(9), "What is Your Handle? " + std::string(59, 'x'));
    EXPECT_EQ(wrapped.Text(10), std::string(126 - 59, 'x'));
    ExpectPromptAt(wrapped, 11, "What is Your Real Name? ");
}

// The key that ends the title screen is only looked at: the menu reads it as its first key.
TEST(AppgenRun, TheTitleKeyIsTheMenusFirstKey) {
    RunDir dir;
    // No menu key of its own: if the title swallowed the "2" the run would wait in the menu.
    const vlmtest::ProgramRun run =
        dir.Run("2" + TypedAll(kCommonAnswers) + TypedAll({"Pascal", "Demos", "No", "One"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"prog.vlm"});
    EXPECT_EQ(dir.Read("prog.vlm").substr(0, 11), "Zed Quill\r\n");
}

// The menu under the menu screen, and the keys it passes over without a sound or an echo.
TEST(AppgenRun, MenuTakesOnlyOneToFive) {
    RunDir dir;
    const vlmtest::ProgramRun run =
        dir.Run("x a Esc F1 Up 9 0 Enter Space dump:" + dir.Path("menu.txt") + " 3" +
                TypedAll(kCommonAnswers) + TypedAll({"1", "2", "3"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(dir.Exists("courier.vlm"));

    const Dump menu = ReadDump(dir.Read("menu.txt"));
    ASSERT_EQ(menu.rows.size(), 25u);
    const std::vector<std::string> kMenu = {
        "                             -1. ARTiST-",  "                             -2. PROGRAMMER-",
        "                             -3. COURiER-", "                             -4. DiSTO SiTE",
        "                             -5. Quit-",
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(menu.Text(17 + i), kMenu[i]);
        for (int column = 30; column <= static_cast<int>(kMenu[i].size()); ++column)
            EXPECT_EQ(menu.Attr(17 + i, column), "08") << "row " << 17 + i;
    }
    // The picture above and nothing typed below.
    EXPECT_NE(menu.Text(1), "");
    EXPECT_NE(menu.Text(14), "");
    EXPECT_EQ(menu.Text(15), "");
    EXPECT_EQ(menu.Text(16), "");
    for (int row = 22; row <= 25; ++row) EXPECT_EQ(menu.Text(row), "") << "row " << row;
}

// Quit fades the menu out, thanks the user anyway and leaves the directory as it was. The
// thank-you screen stays: each run of text starts where it should, coloured bright cyan, cyan,
// dark grey..., cyan, bright cyan.
TEST(AppgenRun, QuitShowsOnlyTheThankYouScreen) {
    RunDir dir;
    const vlmtest::ProgramRun run = dir.Run("Enter 5", /*finalDump=*/true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"final.txt"});

    const Dump screen = ReadDump(dir.Read("final.txt"));
    ASSERT_EQ(screen.rows.size(), 25u);
    const struct {
        int row, column;
        std::string start;
    } kRuns[] = {
        {2, 11, "Thanks For Filling Out The vLM Application Generator"},
        {3, 5, "Please Upload Your Application To Hollowmere vLM WHQ "},
        {4, 5, "Or You Can Apply Online On Hollowmere 'VLMAPP' From The Dos Logon"},
        {6, 7, "vLM Application Generator Version 1.0 Written By Marrowfenlake"},
        {8, 28, "Velmora"},
        {9, 27, "\""},
    };
    for (const auto& run : kRuns) {
        const std::string text = screen.Text(run.row);
        ASSERT_GE(text.size(), run.column - 1 + run.start.size()) << "row " << run.row;
        EXPECT_EQ(text.substr(0, run.column - 1), std::string(run.column - 1, ' '));
        EXPECT_EQ(text.substr(run.column - 1, run.start.size()), run.start) << "row " << run.row;
        const int last = static_cast<int>(text.size());
        for (int column = run.column; column <= last; ++column) {
            const int fromStart = column - run.column, fromEnd = last - column;
            const char* want = fromStart == 0 || fromEnd == 0   ? "0B"
                               : fromStart == 1 || fromEnd == 1 ? "03"
                                                                : "08";
            EXPECT_EQ(screen.Attr(run.row, column), want)
                << "row " << run.row << ", column " << column;
        }
    }
    // A phone number on row 3; a motto of four words in quotes on row 9.
    const std::string phone = screen.Text(3).substr(4 + kRuns[1].start.size());
    EXPECT_GE(std::count_if(phone.begin(), phone.end(), ::isdigit), 7) << phone;
    EXPECT_EQ(phone.find_first_not_of("0123456789()- "), std::string::npos) << phone;
    const std::string motto = screen.Text(9).substr(26);
    ASSERT_GE(motto.size(), 9u);
    EXPECT_EQ(motto.front(), '"');
    EXPECT_EQ(motto.back(), '"');
    EXPECT_EQ(std::count(motto.begin(), motto.end(), ' '), 3) << motto;
    EXPECT_EQ(motto.find("  "), std::string::npos) << motto;
    for (int row : {1, 5, 7}) EXPECT_EQ(screen.Text(row), "") << "row " << row;
    for (int row = 10; row <= 25; ++row) EXPECT_EQ(screen.Text(row), "") << "row " << row;
}

// A second application for the same role replaces the first; a "temp.dat" and an "ansi.ans"
// left behind by an interrupted run are replaced too and gone at the end.
TEST(AppgenRun, ASecondRunReplacesTheFirst) {
    RunDir dir;
    ASSERT_EQ(
        dir.Run("Enter 1" + TypedAll(std::vector<std::string>(13, "a longer answer than next")))
            .exitCode,
        0);
    ASSERT_TRUE(dir.Exists("artist.vlm"));
    dir.Write("temp.dat", Lines({"stale 1", "stale 2", "stale 3", "stale 4", "stale 5", "stale 6",
                                 "stale 7", "stale 8"}));
    dir.Write("ansi.ans", "\x1B[2Jleft over\r\n");

    const vlmtest::ProgramRun run =
        dir.Run("Enter 1" + TypedAll(kCommonAnswers) + TypedAll({"RIP", "A year", "", "", "", ""}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> want = kCommonAnswers;
    for (const char* line : {"RIP", "A year", "", "", "", ""}) want.push_back(line);
    EXPECT_EQ(dir.Read("artist.vlm"), Lines(want));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"artist.vlm"});
}

// An application file that cannot be created ends the run with the run-time report and the
// error number; what was written before stays.
TEST(AppgenRun, AnApplicationFileThatCannotBeCreatedIsAnError) {
    RunDir dir;
    fs::create_directory(dir.Path("artist.vlm"));
    const vlmtest::ProgramRun run =
        dir.Run("Enter 1" + TypedAll(kCommonAnswers) + " Enter Enter Enter Enter Enter Enter");
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_TRUE(IsRuntimeError(run.out, "005")) << run.out;
    EXPECT_EQ(dir.Read("temp.dat"), Lines(kCommonAnswers));
    EXPECT_TRUE(dir.Exists("ansi.ans"));
    EXPECT_TRUE(fs::is_directory(dir.Path("artist.vlm")));
}

// The screen file, the answer file and the application file are checked as well: a run that
// cannot write one of them ends there with the report, and nothing after it is written. A
// read-only file is refused to whoever runs the generator, root too, whom the host would let
// replace it.
TEST(AppgenRun, AScreenAnswerOrApplicationFileThatCannotBeWrittenIsAnError) {
    const struct {
        const char* blocked;
        bool directory;  // else a read-only file
        std::string keys;
        std::vector<std::string> left;
    } kCases[] = {
        {"ansi.ans", true, "Enter 5", {"ansi.ans"}},
        {"ansi.ans", false, "Enter 5", {"ansi.ans"}},
        {"temp.dat",
         false,
         "Enter 1 Enter Enter Enter Enter Enter Enter Enter",
         {"ansi.ans", "temp.dat"}},
        {"courier.vlm",
         false,
         "Enter 3" + TypedAll(kCommonAnswers) + TypedAll({"Twelve", "Four", "Sure"}),
         {"ansi.ans", "courier.vlm", "temp.dat"}},
    };
    const std::string refused = vlmtest::UnprivilegedRunRefused();
    for (const auto& c : kCases) {
        for (const bool asNobody : {false, true}) {
            // As nobody too, where that is another user than the one running the tests.
            if (asNobody && (c.directory || geteuid() != 0 || !refused.empty())) continue;
            const std::string what = std::string(c.blocked) +
                                     (c.directory ? " (a folder)" : " (read-only)") +
                                     (asNobody ? " as nobody" : " as the user running the tests");
            RunDir dir;
            if (c.directory) {
                fs::create_directory(dir.Path(c.blocked));
            } else {
                dir.Write(c.blocked, "left\r\n");
                fs::permissions(dir.Path(c.blocked), fs::perms::owner_read | fs::perms::group_read |
                                                         fs::perms::others_read);
            }
            const vlmtest::ProgramRun run = dir.Run(c.keys, false, asNobody);
            EXPECT_EQ(run.exitCode, 5) << what << ": " << run.err;
            EXPECT_TRUE(IsRuntimeError(run.out, "005")) << what << ": " << run.out;
            EXPECT_EQ(dir.Names(), c.left) << what;
            if (!c.directory) {
                EXPECT_EQ(dir.Read(c.blocked), "left\r\n") << what;
            }
        }
    }
}

// Ctrl-Break at a key read: "^C" on the screen, exit code 255, and the files written so far stay.
TEST(AppgenRun, CtrlBreakAtAKeyReadEndsWith255) {
    RunDir dir;
    const vlmtest::ProgramRun run =
        dir.Run("Enter 2" + TypedAll(kCommonAnswers) + " \"Pas\" CtrlBreak", /*finalDump=*/true);
    EXPECT_EQ(run.exitCode, 255) << run.err;
    EXPECT_EQ(dir.Read("temp.dat"), Lines(kCommonAnswers));
    EXPECT_TRUE(dir.Exists("ansi.ans"));
    EXPECT_FALSE(dir.Exists("prog.vlm"));

    const Dump screen = ReadDump(dir.Read("final.txt"));
    ASSERT_EQ(screen.rows.size(), 25u);
    // The first programmer question is on row 16: "Pas" echoed, then "^C" and a line end.
    EXPECT_EQ(screen.Text(16), "What Languages Do You Program In? Pas^C");
    EXPECT_EQ(screen.Text(17), "");
}

// On a machine of the test's own: every screen but the thank-you screen ends with a fade of
// 101 steps of 30 ms (title and menu for Quit, the role's header as well for a role), and the
// thank-you screen is left in the text mode's own colours.
TEST(AppgenFlow, EveryScreenButTheLastFadesOut) {
    constexpr int64_t kFadeMicros = 101 * 30'000;
    const struct {
        const char* keys;
        int fades;
    } kCases[] = {{"Enter 5", 2},
                  {"Enter 3 Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter", 3}};
    for (const auto& c : kCases) {
        RunDir dir;
        platform::HeadlessOptions options;
        options.keys = c.keys;
        platform::Machine pc(options);
        platform::MachineScope scope(pc);
        pc.dos.hostDirectory = dir.path();
        pc.console.Initialise();
        ASSERT_EQ(AppgenMain(), 0) << c.keys;
        EXPECT_GE(pc.clock.Now(), c.fades * kFadeMicros) << c.keys;
        EXPECT_LT(pc.clock.Now(), (c.fades + 1) * kFadeMicros) << c.keys;
        // Bright cyan (DAC entry 3Bh) shows as the EGA set has it.
        EXPECT_EQ(pc.dac.Get(0x3B), (platform::Rgb{21, 63, 63})) << c.keys;
    }
}

}  // namespace
