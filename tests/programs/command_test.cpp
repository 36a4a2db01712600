// The command interpreter run as the viewer runs it: a child process in a folder of files, the
// command tail as arguments, the listing read back from the file it was redirected into.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/child_output.h"

// Runs the interpreter's program as a child process over a small folder of files, and checks its
// exit code, both its output streams and what it leaves on disk. Most tests go the same way:
// MakeFolder fills a fresh scratch folder, RunCommand starts the child there and gathers its
// result, and Lines builds the listing expected back. The last test starts the child through
// dos::Exec from a machine in the test's own process instead. Outputs are mostly compared whole,
// so the order of names and the line ends count as well.
extern char** environ;

namespace {

using ::testing::HasSubstr;

const std::string kCommand = std::string(VLM_BIN_DIR) + "/command";

// The -1 stays when the pipes cannot be made; no test expects it, so such a run fails its check of
// the exit code.
struct ChildRun {
    int exitCode = -1;
    std::string out, err;
};

// The interpreter in `directory` with none of the shell's VLM_ settings, only those given.
ChildRun RunCommand(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& settings = {}) {
    // These strings own the bytes that envp points into. All of them must be in place before the
    // first pointer is taken, since a growing vector moves its strings and would leave the
    // pointers dangling.
    std::vector<std::string> variables;
    // An entry shorter than four characters is compared whole, as substr stops at the end. The
    // shell's own settings are dropped so that the result does not depend on who runs the tests.
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 4) != "VLM_") variables.emplace_back(*entry);
    for (const auto& [name, value] : settings) variables.push_back(name + "=" + value);
    // The cast is only for execve's signature, which takes pointers to non-const characters but
    // does not write through them.
    std::vector<char*> envp, argv{const_cast<char*>(kCommand.c_str())};
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // A copy, because argv needs writable characters and `arguments` is const; it has to live
    // until execve has been called.
    std::vector<std::string> args(arguments);
    for (std::string& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec drops the child's spare pipe ends at execve. The copies dup2 makes do not
    // inherit the flag, so standard output and standard error stay open in the interpreter.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    // All strings and pointer arrays were built before the fork, so the child makes only system
    // calls here. It leaves by _exit, which neither runs the test program's exit handlers nor
    // flushes its buffered output a second time. 126 and 127 are codes no test expects.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Reading standard input gives end of file at once, so a child that reads it cannot hang
        // on the terminal of the test run.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (chdir(directory.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // A pipe reports end of file only when its last write end is closed; with the parent's copies
    // open, reading to the end would never finish.
    close(out[1]);
    close(err[1]);
    const vlmtest::ChildOutput child = vlmtest::CollectChild(pid, out[0], err[0], -1);
    ChildRun run;
    run.exitCode = child.exitCode;
    run.out = child.out;
    run.err = child.err;
    return run;
}

// Cuts at white space only and knows no quotes: "/C DIR /B *.C >> temp.$$$" gives six arguments,
// the sign and the file name apart.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A folder of art as a user has it: long and mixed-case names, a dotfile, a read-only file,
// folders (one named like art), an extension of one letter.
void MakeFolder(const vlmtest::ScratchDir& dir) {
    // Each of these files holds three bytes, which the sizes and the total in the full DOS listing
    // rely on.
    for (const char* name : {"a.ans", "B.ANS", "Long File Name.ans", "MiXed.Ans", ".hidden",
                             "readme", "notes.txt", "x.c"})
        dir.Write(name, "art");
    chmod(dir.Path("readme").c_str(), 0444);
    mkdir(dir.Path("art").c_str(), 0777);
    mkdir(dir.Path("sub.ans").c_str(), 0777);
    dir.Write("art/logo.ans", "logo");
}

// EXPECT rather than ASSERT, as ASSERT may only stand in a function returning void; on failure the
// test is marked failed and goes on with whatever `dos` holds.
std::string DosPath(const std::string& host) {
    std::string dos;
    EXPECT_EQ(dosfs::ToDos(host, dos), platform::IoError::None) << host;
    return dos;
}

// The last name gets its line end too, and no names give an empty text, which is what a listing
// with nothing found must equal.
std::string Lines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\r\n";
    return text;
}

TEST(Command, DirListsWhatTheMaskAndTheAttributesTake) {
    struct Case {
        const char* what;
        std::string tail;  // "@" stands for the scratch folder's DOS path
        std::vector<std::string> names;
        int exitCode = 0;
        const char* folder = "";  // where it runs, inside the scratch folder
    };
    // The blank at the end lets a mask or the redirection follow as a word of its own; with
    // ">temp.$$$" put right after it, the mask is left out altogether.
    const std::string viewer = "/C DIR /B /A:-D-S-H ";
    const Case cases[] = {
        {"every file, the listing file itself among them",
         viewer + "*.* >temp.$$$",
         {"A.ANS", "B.ANS", "LONGFI~1.ANS", "MIXED.ANS", "NOTES.TXT", "README", "TEMP.$$$", "X.C"}},
        {"one extension, a folder named like it left out",
         viewer + "*.ANS >temp.$$$",
         {"A.ANS", "B.ANS", "LONGFI~1.ANS", "MIXED.ANS"}},
        {"a lower-case mask",
         viewer + "*.ans >temp.$$$",
         {"A.ANS", "B.ANS", "LONGFI~1.ANS", "MIXED.ANS"}},
        {"the empty mask: everything",
         viewer + ">temp.$$$",
         {"A.ANS", "B.ANS", "LONGFI~1.ANS", "MIXED.ANS", "NOTES.TXT", "README", "TEMP.$$$", "X.C"}},
        {"a name without a dot is every extension", viewer + "NOTES >temp.$$$", {"NOTES.TXT"}},
        {"a name without a dot and without an extension", viewer + "readme >temp.$$$", {"README"}},
        {"? is one character", viewer + "?.ANS >temp.$$$", {"A.ANS", "B.ANS"}},
        {"? at the end is one or none", viewer + "*.? >temp.$$$", {"README", "X.C"}},
        {"* ends its part: what follows is passed over",
         viewer + "M*XX.A*Q >temp.$$$",
         {"MIXED.ANS"}},
        {"an alias typed as a mask", viewer + "longfi~1.* >temp.$$$", {"LONGFI~1.ANS"}},
        {"a full path", viewer + "@\\ART\\*.ANS >temp.$$$", {"LOGO.ANS"}},
        {"a path relative to the folder", viewer + "art\\*.* >temp.$$$", {"LOGO.ANS"}},
        {"a path up and back", viewer + "..\\*.TXT >temp.$$$", {"NOTES.TXT"}, 0, "art"},
        {"a folder's name lists what is in it", viewer + "ART >temp.$$$", {"LOGO.ANS"}},
        {"the drive alone is the current folder", viewer + "C:*.C >temp.$$$", {"X.C"}},
        {"without -H the dotfile comes too",
         "/C DIR /B /A:-D *.* >temp.$$$",
         {"A.ANS", "B.ANS", "HIDDEN~1", "LONGFI~1.ANS", "MIXED.ANS", "NOTES.TXT", "README",
          "TEMP.$$$", "X.C"}},
        {"hidden files only, no colon", "/C DIR /B /AH >temp.$$$", {"HIDDEN~1"}},
        {"folders only, without . and ..", "/C DIR /B /A:D >temp.$$$", {"ART", "SUB.ANS"}},
        {"DIR without /A leaves hidden files out, not folders",
         "/C DIR /B *.ANS >temp.$$$",
         {"A.ANS", "B.ANS", "LONGFI~1.ANS", "MIXED.ANS", "SUB.ANS"}},
        {"read-only files", "/C DIR /B /A:R-D >temp.$$$", {"README"}},
        {"not read-only, switches glued", "/C DIR/B/A-R-D-H *.? >temp.$$$", {"X.C"}},
        {"every file is an archive", "/C DIR /B /A:-A >temp.$$$", {"ART", "SUB.ANS"}},
        {"nothing found: the file is there, empty", viewer + "*.XYZ >temp.$$$", {}, 1},
        {"a folder that is not there", viewer + "NOPE\\*.* >temp.$$$", {}, 1},
        {"another drive", viewer + "D:\\*.* >temp.$$$", {}, 1},
        {"a blank after the sign and >> on a new file", viewer + "*.C >> temp.$$$", {"X.C"}},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case: a listing left by the case before would show up among the
        // files, and the >> case needs one that does not exist yet.
        vlmtest::ScratchDir dir;
        MakeFolder(dir);
        std::string tail = c.tail;
        if (const size_t at = tail.find('@'); at != std::string::npos)
            tail.replace(at, 1, DosPath(dir.path()));
        // The redirection names no folder, so the listing is looked for where the child ran:
        // inside "art" for the case that goes up by "..\".
        const std::string folder = c.folder[0] ? dir.Path(c.folder) : dir.path();
        const ChildRun run = RunCommand(folder, Split(tail));
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
        const std::string listing = folder + "/temp.$$$";
        // A missing file would read as empty text, and the cases that find nothing would pass on
        // it; hence the check before reading.
        ASSERT_TRUE(std::filesystem::exists(listing)) << c.what;
        std::ifstream in(listing, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text, Lines(c.names)) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        // The cases that find nothing put a message on standard error, so only successful ones
        // must be silent there.
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "") << c.what;
        }
    }
}

TEST(Command, NothingFoundSaysSoOnStandardError) {
    vlmtest::ScratchDir dir;
    MakeFolder(dir);
    const ChildRun run = RunCommand(dir.path(), Split("/C DIR /B /A:-D-S-H *.XYZ >temp.$$$"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "File not found\r\n");
    // The message went to standard error alone: the redirected file is made, but stays empty.
    EXPECT_EQ(dir.Read("temp.$$$"), "");
}

TEST(Command, OutputGoesToStandardOutputOrWhereItIsSent) {
    vlmtest::ScratchDir dir;
    MakeFolder(dir);
    // One argument holding the whole command, as a command tail is one string.
    ChildRun run = RunCommand(dir.path(), {"/c", "dir /b *.ans"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // SUB.ANS is a folder; it is listed here because no /A switch leaves folders out.
    EXPECT_EQ(run.out, Lines({"A.ANS", "B.ANS", "LONGFI~1.ANS", "MIXED.ANS", "SUB.ANS"}));

    // "nul.txt" is still the null device in spite of its extension, while CON leads back to
    // standard output.
    for (const char* device : {">NUL", ">nul.txt", ">CON"}) {
        run = RunCommand(dir.path(), {"/C", "DIR", "/B", "*.C", device});
        EXPECT_EQ(run.exitCode, 0) << device;
        EXPECT_EQ(run.out, std::string(device) == ">CON" ? "X.C\r\n" : "") << device;
    }
    EXPECT_FALSE(dir.Exists("nul")) << "the device is not a file";
    EXPECT_FALSE(dir.Exists("nul.txt"));

    // >> goes on at the end of a DOS text file, over its Ctrl-Z.
    dir.Write("log.txt", "OLD\r\n\x1A");
    run = RunCommand(dir.path(), Split("/C DIR /B *.C >>LOG.TXT"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // "OLD" and its line end take five bytes, so the new text starts at offset 5, right where the
    // Ctrl-Z stood.
    EXPECT_EQ(dir.Read("log.txt"), "OLD\r\nX.C\r\n");
    // > starts it afresh.
    run = RunCommand(dir.path(), Split("/C DIR /B NOTES.* > log.txt"));
    EXPECT_EQ(dir.Read("log.txt"), "NOTES.TXT\r\n");
}

TEST(Command, DirWithoutBareGivesTheDosListing) {
    vlmtest::ScratchDir dir;
    MakeFolder(dir);
    const ChildRun run = RunCommand(dir.path(), Split("/C DIR *.ANS"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Only parts of the output are compared, since the free space differs from one run to the
    // next.
    EXPECT_THAT(run.out, HasSubstr(" Directory of " + DosPath(dir.path()) + "\r\n\r\n"));
    EXPECT_THAT(run.out, HasSubstr("\r\nA        ANS             3 "));
    EXPECT_THAT(run.out, HasSubstr("\r\nLONGFI~1 ANS             3 "));
    EXPECT_THAT(run.out, HasSubstr("\r\nSUB      ANS    <DIR>      "));
    // The folder SUB.ANS counts as one of the five but adds no bytes: four files of three bytes
    // make 12.
    EXPECT_THAT(run.out, HasSubstr("         5 file(s)             12 bytes\r\n"));
    EXPECT_THAT(run.out, HasSubstr(" bytes free\r\n"));
}

TEST(Command, WhatItDoesNotKnowIsRefusedTheDosWay) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
        int exitCode;
        bool listingMade;  // the output is redirected before the command is looked at
    };
    // The cases also fix the order of the checks. A missing /C stops the run before the output
    // file is made, while an unknown command, switch or parameter is found only afterwards and
    // leaves an empty one. Refusals give 2, an output file that cannot be created gives 3.
    const Case cases[] = {
        {{"/C", "TYPE", "README", ">temp.$$$"}, "Bad command or file name", 2, true},
        {{"/C", "echo", "hello;", "touch", "PWNED"}, "Bad command or file name", 2, false},
        {{"/C", "DIR", "/B", "|", "MORE"}, "Pipe not supported", 2, false},
        {{"/C", "DIR", "/B", "<", "README"}, "Input redirection not supported", 2, false},
        {{"DIR", "/B", ">temp.$$$"}, "Required parameter missing - /C", 2, false},
        {{}, "Required parameter missing - /C", 2, false},
        {{"/K", "DIR"}, "Invalid switch - /K", 2, false},
        {{"/C", "DIR", "/X", ">temp.$$$"}, "Invalid switch - /X", 2, true},
        {{"/C", "DIR", "/A:-Q", ">temp.$$$"}, "Parameter format not correct - :-Q", 2, true},
        {{"/C", "DIR", "*.*;touch", "PWNED", ">temp.$$$"}, "Too many parameters - touch", 2, true},
        {{"/C", "DIR", "/B", ">"}, "Syntax error", 2, false},
        {{"/C", "DIR", "/B", ">NOPE\\temp.$$$"}, "File creation error", 3, false},
    };
    for (const Case& c : cases) {
        vlmtest::ScratchDir dir;
        MakeFolder(dir);
        const std::string what = testing::PrintToString(c.arguments);
        const ChildRun run = RunCommand(dir.path(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        EXPECT_EQ(run.err, std::string(c.message) + "\r\n") << what;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_EQ(dir.Exists("temp.$$$"), c.listingMade) << what;
        if (c.listingMade) {
            EXPECT_EQ(dir.Read("temp.$$$"), "") << what;
        }
        // A shell given the same words would run the touch and make this file.
        EXPECT_FALSE(dir.Exists("PWNED")) << what;
    }
    // A mask is only ever matched, never run or expanded.
    vlmtest::ScratchDir dir;
    MakeFolder(dir);
    const ChildRun run =
        RunCommand(dir.path(), {"/C", "DIR", "/B", "$(mkdir${IFS}PWNED)*", ">temp.$$$"});
    // 1 is the code for nothing found: the text was taken as an ordinary mask that matches no
    // file.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(dir.Read("temp.$$$"), "");
    EXPECT_FALSE(dir.Exists("PWNED"));
}

TEST(Command, StaysHeadlessWhateverTheMachineSettingsSay) {
    vlmtest::ScratchDir dir;
    MakeFolder(dir);
    const std::map<std::string, std::string> settings[] = {
        {{"VLM_DISPLAY", "sdl"},
         {"VLM_KEYS", "x"},
         {"VLM_FINAL_SNAP", dir.Path("snap.png")},
         {"VLM_FINAL_DUMP", dir.Path("dump.txt")},
         {"VLM_AUDIO", "wav:" + dir.Path("sound.wav")},
         {"VLM_SOUND", "sb"},
         {"VLM_CLOCK", "real"}},
        {{"VLM_DISPLAY", "tty"}, {"VLM_KEYS", "Esc snap:" + dir.Path("key.png")}},
        // Values the machine would refuse to start with: the interpreter never reads them.
        {{"VLM_DISPLAY", "bogus"}, {"VLM_AUDIO", "bogus"}},
    };
    // The three runs share one folder; > starts the listing afresh each time, so an earlier run's
    // text cannot pass for a later one's.
    for (const auto& environment : settings) {
        const ChildRun run =
            RunCommand(dir.path(), Split("/C DIR /B /A:-D-S-H *.C >temp.$$$"), environment);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.Read("temp.$$$"), "X.C\r\n");
        // These are the files the settings above name for snaps, the dump and the sound.
        for (const char* made : {"snap.png", "dump.txt", "sound.wav", "key.png"})
            EXPECT_FALSE(dir.Exists(made)) << made;
    }
}

// The way the viewer reaches it: COMSPEC on a machine whose own settings are not headless.
TEST(Command, RunsThroughComspecFromAMachine) {
    vlmtest::ScratchDir dir;
    MakeFolder(dir);
    platform::Machine pc{platform::HeadlessOptions{}};
    // Declared after the machine, so it is destroyed before it.
    platform::MachineScope scope{pc};
    pc.dos.environment["COMSPEC"] = DosPath(kCommand);
    pc.dos.environment["VLM_DISPLAY"] = "sdl";
    pc.dos.environment["VLM_FINAL_SNAP"] = dir.Path("snap.png");
    // The listing's name in the command below is relative, so this is what puts it into the
    // scratch folder.
    ASSERT_EQ(dos::ChangeDirectory(DosPath(dir.path())), platform::IoError::None);
    // A value the interpreter is not expected to return, so the check for 0 shows that Exec really
    // set it.
    int code = -1;
    ASSERT_EQ(dos::Exec(*dos::GetEnv("COMSPEC"),
                        {"/C", "DIR", "/B", "/A:-D-S-H", "*.ANS", ">temp.$$$"}, code),
              platform::IoError::None);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("temp.$$$"), Lines({"A.ANS", "B.ANS", "LONGFI~1.ANS", "MIXED.ANS"}));
    EXPECT_FALSE(dir.Exists("snap.png"));
}

}  // namespace
