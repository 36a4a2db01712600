// Exec inside the module, as the web runs the command interpreter: a program on a machine of its
// own in our folder and environment, its output shown on our screen, its exit code ours to read,
// a fatal error in it ending its run and not ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "command/command.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/text_cells.h"

namespace {

using platform::IoError;

// A child on the bare machine, as command's own run builds it.
int RunChild(const platform::ProgramStart& start, const std::function<int()>& body) {
    platform::HeadlessOptions options;
    options.programName = "child";
    options.stdoutRedirected = true;
    options.start = &start;
    return platform::RunProgramOn(options, platform::Fittings{}, body);
}

// Says where it runs, what it was given and what it sees of the environment; exits with 7.
int Reporter(const platform::ProgramStart& start) {
    return RunChild(start, [&] {
        std::string said = "in " + platform::Current().dos.hostDirectory + " args";
        for (const std::string& argument : start.arguments) said += " " + argument;
        said += " FOO=" + dos::GetEnv("FOO").value_or("-");
        said += " VLM_KEYS=" + dos::GetEnv("VLM_KEYS").value_or("-");
        dos::WriteStdoutLine(said);
        dos::WriteStderr("and on error\r\n");
        return 7;
    });
}

// Meets a fatal error half way.
int Failing(const platform::ProgramStart& start) {
    return RunChild(start, [] {
        dos::WriteStdoutLine("before");
        platform::CheckIo(IoError::FileNotFound);
        return 0;
    });
}

class InModuleExec : public ::testing::Test {
  protected:
    InModuleExec() : scope(pc) {
        pc.console.Initialise();
        pc.dos.environment["FOO"] = "bar";
        pc.dos.environment["VLM_KEYS"] = "Esc";
    }
    std::string Screen() const {
        std::string text;
        for (int row = 1; row <= 25; ++row) text += vlmtest::ScreenRow(pc, row) + "\n";
        return text;
    }
    vlmtest::ScratchDir dir;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope;
};

TEST_F(InModuleExec, ChildRunsInOurFolderWithOurEnvironmentLessTheMachineSettings) {
    std::filesystem::create_directory(dir.Path("SUB"));
    ASSERT_EQ(dos::ChangeDirectory("SUB"), IoError::None);
    int exitCode = 0;
    ASSERT_EQ(dos::ExecInModule({"REPORT", Reporter}, {"/C", "X"}, exitCode), IoError::None);
    EXPECT_EQ(exitCode, 7);
    // Our machine is current again, its screen showing both of the child's handles.
    EXPECT_EQ(&platform::Current(), &pc);
    const std::string screen = Screen();
    EXPECT_NE(screen.find("in " + dir.Path("SUB") + " args /C X FOO=bar VLM_KEYS=-"),
              std::string::npos) << screen;
    EXPECT_NE(screen.find("and on error"), std::string::npos) << screen;
}

TEST_F(InModuleExec, FatalErrorEndsTheChildsRunNotOurs) {
    int exitCode = 0;
    ASSERT_EQ(dos::ExecInModule({"FAIL", Failing}, {}, exitCode), IoError::None);
    EXPECT_EQ(exitCode, 2);
    EXPECT_EQ(&platform::Current(), &pc);
    const std::string screen = Screen();
    EXPECT_NE(screen.find("before"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Runtime error 002"), std::string::npos) << screen;
    // We go on: a second run works as the first.
    ASSERT_EQ(dos::ExecInModule({"REPORT", Reporter}, {}, exitCode), IoError::None);
    EXPECT_EQ(exitCode, 7);
}

// The interpreter itself, as the viewer runs it to list a folder.
TEST_F(InModuleExec, CommandListsOurFolderIntoTheFileItWasRedirectedTo) {
    std::filesystem::create_directory(dir.Path("ART"));
    for (const char* name : {"ART/ONE.ANS", "ART/TWO.GIF"}) std::ofstream(dir.Path(name)) << "x";
    ASSERT_EQ(dos::ChangeDirectory("ART"), IoError::None);
    const platform::InModuleProgram command{"COMMAND", command::RunInModule};
    int exitCode = -1;
    ASSERT_EQ(dos::ExecInModule(command, {"/C", "DIR", "/B", ">LIST.TXT"}, exitCode),
              IoError::None);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(dir.Read("ART/LIST.TXT"), "LIST.TXT\r\nONE.ANS\r\nTWO.GIF\r\n");
    ASSERT_EQ(dos::ExecInModule(command, {"/C", "FOO"}, exitCode), IoError::None);
    EXPECT_EQ(exitCode, 2);
    EXPECT_NE(Screen().find("Bad command or file name"), std::string::npos) << Screen();
}

TEST(InModuleProgramNamed, KnowsAProgramByTheLastPartOfItsPathInAnyCase) {
    const platform::InModuleProgram programs[] = {{"COMMAND", command::RunInModule}};
    for (const char* path : {"C:\\COMMAND.COM", "command", "C:\\DOS\\Command.exe", "A:COMMAND"})
        EXPECT_EQ(platform::InModuleProgramNamed(programs, path), &programs[0]) << path;
    for (const char* path : {"C:\\COMMANDS.COM", "C:\\COMMAND\\X.COM", "COMMAN", ""})
        EXPECT_EQ(platform::InModuleProgramNamed(programs, path), nullptr) << path;
}

}  // namespace
