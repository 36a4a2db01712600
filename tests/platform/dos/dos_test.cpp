#include "platform/dos/dos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"
#include "tests/platform/dos/dos_test_support.h"

namespace {

using platform::IoError;
using ::testing::ElementsAre;

class RecordingHost final : public platform::Host {
  public:
    void Pump(platform::Machine&) override {}
    bool Interactive() const override { return false; }
    void WaitForInput(platform::Machine&, int64_t) override {}
    void Suspend() override { events += "S"; }
    void Resume() override { events += "R"; }
    std::string events;
};

class DosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(dos::ChangeDirectory(dir.Dos()), IoError::None);
        dir.Write("file.txt", "hello");
        dir.MakeDir("subdir");
        dir.MakeDir("full");
        dir.Write("full/inside.txt", "x");
    }
    std::vector<std::string> Names(std::string_view pattern) {
        std::vector<dos::DirEntry> entries;
        EXPECT_EQ(dos::FindAll(pattern, entries), IoError::None) << pattern;
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.name);
        return names;
    }

    // Where the tests were started (any folder, `/` too), which no DOS call may change.
    const std::filesystem::path hostDirectory = std::filesystem::current_path();
    dostest::TempDir dir;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
};

TEST_F(DosTest, FailedOperationsGiveTheDosErrorNumbers) {
    dos::File file;
    const std::string tooLong(300, 'A');
    dir.Write("other.txt", "o");
    struct Case {
        const char* what;
        std::function<IoError()> run;
        int error;
    } cases[] = {
        {"open a missing file", [&] { return dos::Open("MISSING.TXT", dos::OpenMode::Read, file); },
         2},
        {"open in a missing directory",
         [&] { return dos::Open("NODIR\\X.TXT", dos::OpenMode::Read, file); }, 3},
        {"open a file as a directory",
         [&] { return dos::Open("FILE.TXT\\X", dos::OpenMode::Read, file); }, 3},
        {"open a directory", [&] { return dos::Open("SUBDIR", dos::OpenMode::Read, file); }, 5},
        {"open a directory to write",
         [&] { return dos::Open("SUBDIR", dos::OpenMode::Write, file); }, 5},
        {"open a path too long", [&] { return dos::Open(tooLong, dos::OpenMode::Read, file); }, 3},
        {"open on drive D:", [&] { return dos::Open("D:\\FILE.TXT", dos::OpenMode::Read, file); },
         3},
        {"open above the root",
         [&] { return dos::Open("..\\..\\..\\..\\..\\X", dos::OpenMode::Read, file); }, 3},
        {"create a directory's name", [&] { return dos::Create("SUBDIR", file); }, 5},
        {"create in a missing directory", [&] { return dos::Create("NODIR\\X.TXT", file); }, 3},
        {"create a wildcard", [&] { return dos::Create("X*.TXT", file); }, 3},
        {"delete a missing file", [&] { return dos::Delete("MISSING.TXT"); }, 2},
        {"delete a directory", [&] { return dos::Delete("SUBDIR"); }, 5},
        {"rename a missing file", [&] { return dos::Rename("MISSING.TXT", "NEW.TXT"); }, 2},
        {"rename onto a file", [&] { return dos::Rename("FILE.TXT", "OTHER.TXT"); }, 5},
        {"rename into a missing directory", [&] { return dos::Rename("FILE.TXT", "NODIR\\A.TXT"); },
         3},
        {"change to a missing directory", [&] { return dos::ChangeDirectory("NODIR"); }, 3},
        {"change to a file", [&] { return dos::ChangeDirectory("FILE.TXT"); }, 3},
        {"change to drive D:", [&] { return dos::ChangeDirectory("D:\\"); }, 15},
        {"make an existing directory", [&] { return dos::MakeDirectory("SUBDIR"); }, 5},
        {"make over a file", [&] { return dos::MakeDirectory("FILE.TXT"); }, 5},
        {"remove a full directory", [&] { return dos::RemoveDirectory("FULL"); }, 5},
        {"remove a file", [&] { return dos::RemoveDirectory("FILE.TXT"); }, 3},
        {"remove the current directory", [&] { return dos::RemoveDirectory("."); }, 16},
        {"remove a missing directory", [&] { return dos::RemoveDirectory("NODIR"); }, 3},
        {"list a missing directory",
         [&] {
             std::vector<dos::DirEntry> e;
             return dos::FindAll("NODIR\\*.*", e);
         },
         3},
        {"select drive A:", [&] { return dos::SelectDrive(0); }, 15},
        {"run a missing program",
         [&] {
             int code;
             return dos::Exec("NOPROG", {}, code);
         },
         2},
        {"run a directory",
         [&] {
             int code;
             return dos::Exec("SUBDIR", {}, code);
         },
         5},
        {"run a text file",
         [&] {
             int code;
             return dos::Exec("FILE.TXT", {}, code);
         },
         5},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<int>(c.run()), c.error) << c.what;
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(DosTest, FifosSocketsAndDevicesAreNeitherListedNorOpened) {
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0666), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.Path("sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_THAT(Names("*.*"), ElementsAre(".", "..", "FILE.TXT", "FULL", "SUBDIR"));
    dos::File file;
    // Nobody writes to the FIFO: an open that got as far as the FIFO would block here.
    for (const char* name : {"PIPE", "SOCK", "C:\\DEV\\NULL", "C:\\DEV\\FULL", "C:\\DEV\\TTY"}) {
        EXPECT_EQ(dos::Open(name, dos::OpenMode::Read, file), IoError::AccessDenied) << name;
        EXPECT_EQ(dos::Open(name, dos::OpenMode::Write, file), IoError::AccessDenied) << name;
        EXPECT_EQ(dos::Open(name, dos::OpenMode::ReadWrite, file), IoError::AccessDenied) << name;
    }
    EXPECT_EQ(dos::Create("PIPE", file), IoError::AccessDenied);
    EXPECT_EQ(dos::Delete("PIPE"), IoError::AccessDenied);
    EXPECT_EQ(dos::Rename("PIPE", "OTHER"), IoError::AccessDenied);
    dos::TextFile text;
    EXPECT_EQ(text.Reset("PIPE"), IoError::AccessDenied);
    struct stat info;
    EXPECT_EQ(lstat(dir.Path("pipe").c_str(), &info), 0);  // still there
    close(sock);
}

TEST_F(DosTest, HandlesReadWriteSeekAndReportShortBlocks) {
    dos::File file;
    ASSERT_EQ(dos::Create("data.bin", file), IoError::None);
    ASSERT_EQ(dos::BlockWrite(file, "0123456789", 10), IoError::None);
    uint32_t value = 0;
    ASSERT_EQ(file.Size(value), IoError::None);
    EXPECT_EQ(value, 10u);
    ASSERT_EQ(file.Seek(4), IoError::None);
    char buffer[16] = {};
    ASSERT_EQ(dos::BlockRead(file, buffer, 3), IoError::None);
    EXPECT_EQ(std::string(buffer, 3), "456");
    ASSERT_EQ(file.Position(value), IoError::None);
    EXPECT_EQ(value, 7u);
    uint32_t moved = 0;
    EXPECT_EQ(file.Read(buffer, 16, moved), IoError::None);  // the end is no error here
    EXPECT_EQ(moved, 3u);
    ASSERT_EQ(file.Seek(8), IoError::None);
    EXPECT_EQ(dos::BlockRead(file, buffer, 5), IoError::DiskReadError);
    EXPECT_EQ(file.Seek(-1), IoError::AccessDenied);
    ASSERT_EQ(file.Close(), IoError::None);
    EXPECT_EQ(file.Close(), IoError::InvalidHandle);
    EXPECT_EQ(file.Read(buffer, 1, moved), IoError::InvalidHandle);

    // The access a handle was opened with holds.
    ASSERT_EQ(dos::Open("DATA.BIN", dos::OpenMode::Read, file), IoError::None);
    EXPECT_EQ(dos::BlockWrite(file, "x", 1), IoError::AccessDenied);
    ASSERT_EQ(dos::Open("DATA.BIN", dos::OpenMode::Write, file), IoError::None);
    EXPECT_EQ(dos::BlockRead(file, buffer, 1), IoError::AccessDenied);
    ASSERT_EQ(dos::BlockWrite(file, "AB", 2), IoError::None);
    file.Close();
    EXPECT_EQ(dir.Read("data.bin"), "AB23456789");

    // Create truncates; rename and delete find the file by any case.
    ASSERT_EQ(dos::Create("DATA.BIN", file), IoError::None);
    file.Close();
    EXPECT_EQ(dir.Read("data.bin"), "");
    ASSERT_EQ(dos::Rename("Data.Bin", "SUBDIR\\MOVED.BIN"), IoError::None);
    EXPECT_EQ(access(dir.Path("subdir/MOVED.BIN").c_str(), F_OK), 0);
    ASSERT_EQ(dos::Delete("subdir\\moved.bin"), IoError::None);
    EXPECT_NE(access(dir.Path("subdir/MOVED.BIN").c_str(), F_OK), 0);
}

// A read-only file (its owner may not write it: what DIR shows as R) is refused to every writer,
// whoever runs the program; root, whom the host lets write anything, too. It may be read, and
// renamed as DOS renames it, the attribute going with it.
TEST_F(DosTest, AReadOnlyFileIsRefusedToEveryWriterWhoeverRunsTheProgram) {
    struct Case {
        const char* what;
        std::function<IoError()> run;
        IoError want;
    };
    const std::vector<Case> cases = {
        {"open to read",
         [] {
             dos::File file;
             return dos::Open("LOCKED.TXT", dos::OpenMode::Read, file);
         },
         IoError::None},
        {"open to write",
         [] {
             dos::File file;
             return dos::Open("LOCKED.TXT", dos::OpenMode::Write, file);
         },
         IoError::AccessDenied},
        {"open to read and write",
         [] {
             dos::File file;
             return dos::Open("locked.txt", dos::OpenMode::ReadWrite, file);
         },
         IoError::AccessDenied},
        {"create over it",
         [] {
             dos::File file;
             return dos::Create("LOCKED.TXT", file);
         },
         IoError::AccessDenied},
        {"rewrite it as a text file",
         [] {
             dos::TextFile file;
             return file.Rewrite("LOCKED.TXT");
         },
         IoError::AccessDenied},
        {"delete it", [] { return dos::Delete("LOCKED.TXT"); }, IoError::AccessDenied},
        {"rename it", [] { return dos::Rename("LOCKED.TXT", "MOVED.TXT"); }, IoError::None},
        {"delete it renamed", [] { return dos::Delete("MOVED.TXT"); }, IoError::AccessDenied},
        {"rename it back", [] { return dos::Rename("MOVED.TXT", "LOCKED.TXT"); }, IoError::None},
    };
    // The number of the first case that went otherwise, from 1; 0 when all went as they should.
    const auto body = [&] {
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].run() != cases[i].want) return static_cast<int>(i + 1);
        return 0;
    };
    auto explain = [&](int code) {
        return code > 0 && code <= static_cast<int>(cases.size()) ? cases[code - 1].what
                                                                  : "the run itself";
    };
    const std::string refused = vlmtest::UnprivilegedRunRefused();
    for (const bool asNobody : {false, true}) {
        // As nobody only where that is another user than the one running the tests.
        if (asNobody && (geteuid() != 0 || !refused.empty())) continue;
        // Named as DOS names it, so the rename back gives the same host name.
        dir.Write("LOCKED.TXT", "keep");
        chmod(dir.Path("LOCKED.TXT").c_str(), 0444);
        const int code = asNobody ? dostest::Unprivileged(body) : dostest::InChild(body);
        EXPECT_EQ(code, 0) << (asNobody ? "as nobody: " : "as the user running the tests: ")
                           << explain(code);
        EXPECT_EQ(dir.Read("LOCKED.TXT"), "keep");
        struct stat info {};
        ASSERT_EQ(stat(dir.Path("LOCKED.TXT").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0444u);
    }
}

// A file the program makes is not read-only whatever the umask takes away, so that it can be
// written again and deleted, as every file DOS makes can.
TEST_F(DosTest, AFileTheProgramMakesStaysItsOwnToWriteAndDeleteWhateverTheUmask) {
    const int code = dostest::InChild([] {
        umask(0277);
        dos::File file;
        if (dos::Create("NEW.TXT", file) != IoError::None) return 1;
        if (dos::BlockWrite(file, "new", 3) != IoError::None) return 2;
        file.Close();
        if (dos::Open("NEW.TXT", dos::OpenMode::Write, file) != IoError::None) return 3;
        file.Close();
        std::vector<dos::DirEntry> entries;
        if (dos::FindAll("NEW.TXT", entries) != IoError::None || entries.size() != 1 ||
            entries[0].readOnly)
            return 4;
        return dos::Delete("NEW.TXT") == IoError::None ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
}

// Who may make or remove entries in a folder is the host's to say: a folder the user may not
// write refuses them (root may).
TEST_F(DosTest, AFolderTheUserMayNotWriteRefusesNewAndRemovedEntries) {
    if (const std::string refused = vlmtest::UnprivilegedRunRefused(); !refused.empty())
        GTEST_SKIP() << refused;
    dir.MakeDir("ro");
    dir.Write("ro/in.txt", "in");
    chmod(dir.Path("ro").c_str(), 0555);
    const int code = dostest::Unprivileged([] {
        dos::File file;
        if (dos::Create("RO\\NEW.TXT", file) != IoError::AccessDenied) return 5;
        if (dos::Delete("RO\\IN.TXT") != IoError::AccessDenied) return 6;
        if (dos::MakeDirectory("RO\\NEW") != IoError::AccessDenied) return 7;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("ro/in.txt"), "in");
}

TEST_F(DosTest, AnUnreadableDirectoryGivesAnErrorNumber) {
    if (const std::string refused = vlmtest::UnprivilegedRunRefused(); !refused.empty())
        GTEST_SKIP() << refused;
    // Made unreadable for the owner too, for runs that are not root.
    dir.MakeDir("secret");
    dir.Write("secret/known.txt", "k");
    chmod(dir.Path("secret").c_str(), 0311);
    dir.MakeDir("closed", 0000);
    const int code = dostest::Unprivileged([] {
        std::vector<dos::DirEntry> entries;
        if (dos::FindAll("SECRET\\*.*", entries) != IoError::AccessDenied) return 1;
        dos::File file;
        if (dos::Open("SECRET\\KNOWN.TXT", dos::OpenMode::Read, file) != IoError::None) return 2;
        if (dos::Open("CLOSED\\ANY.TXT", dos::OpenMode::Read, file) != IoError::AccessDenied)
            return 3;
        if (dos::ChangeDirectory("CLOSED") != IoError::AccessDenied) return 4;
        if (dos::ChangeDirectory("SECRET") != IoError::None) return 5;
        if (dos::CurrentDirectory().ends_with("\\SECRET") == false) return 6;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(DosTest, AWriteThatDoesNotFitIs101) {
    // A file size limit gives the same short write as a full disk, on a real file.
    const int code = dostest::InChild([] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        dos::File file;
        if (dos::Create("BIG.BIN", file) != IoError::None) return 2;
        std::vector<uint8_t> block(4000, 'x');
        uint32_t moved = 0;
        if (file.Write(block.data(), 4000, moved) != IoError::DiskWriteError) return 3;
        if (moved != 1000) return 4;
        if (dos::BlockWrite(file, block.data(), 10) != IoError::DiskWriteError) return 5;
        dos::TextFile text;
        if (text.Rewrite("BIG.TXT") != IoError::None) return 6;
        for (int line = 0; line < 100; ++line) text.WriteLine(std::string(60, 'y'));
        return text.Close() == IoError::DiskWriteError ? 0 : 7;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(DosTest, RunningOutOfHandlesIs4) {
    const int code = dostest::InChild([] {
        const rlimit limit{16, 16};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
        std::vector<dos::File> files(20);
        for (dos::File& file : files) {
            const IoError error = dos::Open("FILE.TXT", dos::OpenMode::Read, file);
            if (error == IoError::TooManyOpenFiles) return 0;
            if (error != IoError::None) return 2;
        }
        return 3;
    });
    EXPECT_EQ(code, 0);
}

// Standard output redirected to `fd` for the length of `body`.
IoError WithStdout(int fd, const std::function<IoError()>& body) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    const IoError result = body();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return result;
}

TEST_F(DosTest, RedirectedStandardOutputGoesToTheHostAndAFullDeviceIs101) {
    pc.dos.stdoutRedirected = true;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(WithStdout(pipeFds[1], [] { return dos::WriteStdoutLine("credits \x1B[1m"); }),
              IoError::None);
    close(pipeFds[1]);
    char got[64] = {};
    EXPECT_EQ(read(pipeFds[0], got, sizeof got), 14);
    EXPECT_STREQ(got, "credits \x1B[1m\r\n");
    close(pipeFds[0]);
    EXPECT_EQ(pc.video.GetCell(0, 0).ch, ' ');  // nothing reached the screen

    // A full disk: a file that may not grow at all.
    const std::string disk = dir.Path("disk.out");
    const int code = dostest::InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{0, 0};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        const int full = open(disk.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (full < 0) return 2;
        const IoError error = WithStdout(full, [] { return dos::WriteStdout("x"); });
        return error == IoError::DiskWriteError ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(DosTest, StandardOutputOnTheScreenGoesThroughTheAnsiDriverAndChecksForABreak) {
    ASSERT_EQ(dos::WriteStdout("A\x1B[1;31mB"), IoError::None);
    EXPECT_EQ(pc.video.GetCell(0, 0).ch, 'A');
    EXPECT_EQ(pc.video.GetCell(0, 1).ch, 'B');
    EXPECT_EQ(pc.video.GetCell(0, 1).attr, 0x0C);
    pc.keyboard.Push({3, 0x2E});  // Ctrl-C
    try {
        dos::WriteStdout("C");
        ADD_FAILURE() << "no user break";
    } catch (const platform::FatalError& error) {
        EXPECT_EQ(error.code(), 255);
    }
}

TEST_F(DosTest, TextFilesWriteCrLfLinesAndReadUpToCtrlZ) {
    dos::TextFile text;
    ASSERT_EQ(text.Rewrite("temp.dat"), IoError::None);
    ASSERT_EQ(text.WriteLine("first"), IoError::None);
    ASSERT_EQ(text.WriteLine(""), IoError::None);
    ASSERT_EQ(text.Write("last"), IoError::None);
    ASSERT_EQ(text.WriteLine(" line \xC4"), IoError::None);
    std::string unread;
    EXPECT_EQ(text.ReadLine(unread), IoError::FileNotOpenForInput);
    ASSERT_EQ(text.Close(), IoError::None);
    EXPECT_EQ(dir.Read("temp.dat"), "first\r\n\r\nlast line \xC4\r\n");  // no Ctrl-Z after

    // Line ends of every kind, a line longer than a string holds, and the Ctrl-Z end.
    dir.Write("mixed.txt", "one\r\ntwo\nthree\rfour\r\n" + std::string(300, 'w') +
                               "\r\nlast\x1A"
                               "after\r\n");
    ASSERT_EQ(text.Reset("MIXED.TXT"), IoError::None);
    EXPECT_EQ(text.Write("x"), IoError::FileNotOpenForOutput);
    std::vector<std::string> lines;
    while (!text.Eof()) {
        std::string line;
        ASSERT_EQ(text.ReadLine(line), IoError::None);
        lines.push_back(line);
    }
    EXPECT_THAT(lines, ElementsAre("one", "two", "three", "four", std::string(255, 'w'), "last"));
    uint8_t ch = 0;
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(text.ReadChar(ch), IoError::None);
        EXPECT_EQ(ch, 0x1A);
    }
    ASSERT_EQ(text.Close(), IoError::None);
    EXPECT_EQ(text.Close(), IoError::FileNotOpen);

    // An empty file is at its end at once; a missing one is 2.
    dir.Write("empty.txt", "");
    ASSERT_EQ(text.Reset("EMPTY.TXT"), IoError::None);
    EXPECT_TRUE(text.Eof());
    EXPECT_EQ(text.Reset("NONE.TXT"), IoError::FileNotFound);
    EXPECT_FALSE(text.IsOpen());
}

TEST_F(DosTest, ATextFileStillOpenIsFlushedWhenItGoes) {
    {
        dos::TextFile text;
        ASSERT_EQ(text.Rewrite("answers.vlm"), IoError::None);
        text.WriteLine("kept");
    }
    EXPECT_EQ(dir.Read("answers.vlm"), "kept\r\n");
}

TEST_F(DosTest, TheCurrentDirectoryIsKeptInDosForm) {
    EXPECT_EQ(dos::CurrentDirectory(), dir.Dos());
    EXPECT_EQ(dos::CurrentDrive(), 2);
    EXPECT_EQ(dos::SelectDrive(2), IoError::None);
    dir.MakeDir("A Long Directory");
    ASSERT_EQ(dos::ChangeDirectory("alongd~1"), IoError::None);
    EXPECT_EQ(dos::CurrentDirectory(), dir.Dos() + "\\ALONGD~1");
    ASSERT_EQ(dos::MakeDirectory("art"), IoError::None);
    ASSERT_EQ(dos::ChangeDirectory("ART"), IoError::None);
    EXPECT_EQ(dos::CurrentDirectory(), dir.Dos() + "\\ALONGD~1\\ART");
    ASSERT_EQ(dos::ChangeDirectory("..\\.."), IoError::None);
    EXPECT_EQ(dos::CurrentDirectory(), dir.Dos());
    EXPECT_EQ(dos::ChangeDirectory("C:"), IoError::None);  // the drive alone changes nothing
    EXPECT_EQ(dos::CurrentDirectory(), dir.Dos());
    ASSERT_EQ(dos::RemoveDirectory("ALONGD~1\\ART"), IoError::None);
    EXPECT_EQ(dos::RemoveDirectory("C:\\"), dosfs::kRemoveCurrentDirectory);
    ASSERT_EQ(dos::ChangeDirectory("C:\\"), IoError::None);
    EXPECT_EQ(dos::CurrentDirectory(), "C:\\");
    // The host process's own directory is left alone.
    EXPECT_EQ(std::filesystem::current_path(), hostDirectory);
}

// The current directory's full DOS form is at most 255 characters, as a program must be able to
// pass it back: a change past that is 3 and leaves the current directory where it was. What
// counts is the DOS form, aliases and all, not the host's path.
TEST_F(DosTest, ADirectoryWhoseFullPathWouldNotFitIsNotEntered) {
    std::string host = dir.path(), dos = dir.Dos();
    auto down = [&](const std::string& name) {
        host += "/" + name;
        dos += "\\" + name;
        mkdir(host.c_str(), 0777);
    };
    // Folders of eight letters, then one whose 8.3 name takes the path to exactly 255 characters
    // (no 8.3 name has 9: then one of seven first).
    while (dosfs::kMaxDosPath - dos.size() > 13) down("DEEPNAME");
    if (dosfs::kMaxDosPath - dos.size() == 10) down("DEEPNAM");
    const size_t room = dosfs::kMaxDosPath - dos.size() - 1;
    down(room <= 8 ? std::string(room, 'L')
                   : std::string(8, 'L') + "." + std::string(room - 9, 'E'));
    ASSERT_EQ(dos.size(), dosfs::kMaxDosPath);
    mkdir((host + "/X").c_str(), 0777);

    ASSERT_EQ(dos::ChangeDirectory(dos), IoError::None);
    EXPECT_EQ(dos::CurrentDirectory(), dos);
    EXPECT_EQ(dos::ChangeDirectory("X"), IoError::PathNotFound);
    EXPECT_EQ(dos::CurrentDirectory(), dos);
    ASSERT_EQ(dos::ChangeDirectory(".."), IoError::None);
    EXPECT_EQ(dos::CurrentDirectory(), dos.substr(0, dos.rfind('\\')));

    // Two folders of 200-character names: a host path past 400, a DOS path of two aliases.
    const std::string longName(200, 'n');
    dir.MakeDir(longName);
    dir.MakeDir(longName + "/" + longName);
    const std::string aliases = dir.Dos() + "\\NNNNNN~1\\NNNNNN~1";
    ASSERT_EQ(dos::ChangeDirectory(aliases), IoError::None);
    EXPECT_EQ(dos::CurrentDirectory(), aliases);
}

TEST_F(DosTest, ListingsGiveTheNamesThatOpenTheFiles) {
    dir.Write("Long File Name.ans", "1234567");
    dir.Write("caf\xc3\xa9.txt", "utf");
    dir.Write(".hidden", "h");
    dir.Write("README", "r");
    symlink("file.txt", dir.Path("link.txt").c_str());
    symlink("nowhere", dir.Path("dangle.txt").c_str());

    std::vector<dos::DirEntry> entries;
    ASSERT_EQ(dos::FindAll("*.*", entries), IoError::None);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
        if (entry.name == "LONGFI~1.ANS") {
            EXPECT_EQ(entry.size, 7u);
        } else if (entry.name == "HIDDEN~1") {
            EXPECT_TRUE(entry.hidden);
        } else if (entry.name == "SUBDIR") {
            EXPECT_TRUE(entry.directory);
        } else if (entry.name == "FILE.TXT") {
            EXPECT_FALSE(entry.directory || entry.hidden);
        }
    }
    EXPECT_THAT(names, ElementsAre(".", "..", "CAF~1.TXT", "FILE.TXT", "FULL", "HIDDEN~1",
                                   "LINK.TXT", "LONGFI~1.ANS", "README", "SUBDIR"));
    for (const std::string& name : names) {
        if (name == "." || name == ".." || name == "FULL" || name == "SUBDIR") continue;
        dos::File file;
        EXPECT_EQ(dos::Open(name, dos::OpenMode::Read, file), IoError::None) << name;
    }
    dos::TextFile text;
    ASSERT_EQ(text.Reset("caf~1.txt"), IoError::None);
    std::string line;
    text.ReadLine(line);
    EXPECT_EQ(line, "utf");

    EXPECT_THAT(Names("*.TXT"), ElementsAre("CAF~1.TXT", "FILE.TXT", "LINK.TXT"));
    EXPECT_THAT(Names("*"), ElementsAre(".", "..", "FULL", "HIDDEN~1", "README", "SUBDIR"));
    EXPECT_THAT(Names("?ULL"), ElementsAre("FULL"));
    EXPECT_THAT(Names("f*.t?t"), ElementsAre("FILE.TXT"));
    EXPECT_THAT(Names("FULL\\*.*"), ElementsAre(".", "..", "INSIDE.TXT"));
    EXPECT_THAT(Names(dir.Dos() + "\\FULL\\I*"), ElementsAre());  // "I*" wants no extension
    EXPECT_THAT(Names("NOTHING.*"), ElementsAre());
}

// A copy of this test program at `path`, for a run with nothing of the build beside it.
void CopyThisProgram(const std::string& path) {
    {
        std::ifstream self("/proc/self/exe", std::ios::binary);
        std::ofstream copy(path, std::ios::binary);
        copy << self.rdbuf();
    }
    chmod(path.c_str(), 0755);
}

// Run by the next test in a copy of this program: writes what the DOS environment holds.
TEST(DosChild, WritesTheEnvironment) {
    if (!getenv("VLMTEST_DOS_CHILD")) GTEST_SKIP() << "only run as the child of the next test";
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    dos::TextFile text;
    ASSERT_EQ(text.Rewrite("environ.txt"), IoError::None);
    for (const char* name :
         {"VLM_PROBE_LOWER", "Vlm_Probe_Lower", "path", "comspec", "VLM_NOT_THERE"})
        text.WriteLine(std::string(name) + "=" + dos::GetEnv(name).value_or("(none)"));
}

TEST_F(DosTest, TheEnvironmentComesFromTheHostWithUpperCaseNames) {
    // A copy of the program in a folder of its own, where no command interpreter is beside it,
    // and a host environment of the test's own.
    dir.MakeDir("bin");
    const std::string program = dir.Path("bin/program");
    CopyThisProgram(program);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const char* argv[] = {program.c_str(), "--gtest_filter=DosChild.WritesTheEnvironment",
                              nullptr};
        // Of "PATH" and "path", the one in upper case wins, whichever comes first.
        const char* envp[] = {"VLMTEST_DOS_CHILD=1", "vlm_probe_lower=small",        "PATH=/upper",
                              "path=/lower",         "Comspec=C:\\DOS\\COMMAND.COM", nullptr};
        execve(program.c_str(), const_cast<char**>(argv), const_cast<char**>(envp));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("environ.txt"),
              "VLM_PROBE_LOWER=small\r\n"
              "Vlm_Probe_Lower=small\r\n"
              "path=/upper\r\n"
              // No command interpreter beside the program: the host's COMSPEC stays.
              "comspec=C:\\DOS\\COMMAND.COM\r\n"
              "VLM_NOT_THERE=(none)\r\n");
}

// Run by the next test in a copy of this program: writes what COMSPEC is there.
TEST(DosChild, WritesComspec) {
    if (!getenv("VLMTEST_DOS_CHILD")) GTEST_SKIP() << "only run as the child of the next test";
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    dos::TextFile text;
    ASSERT_EQ(text.Rewrite("comspec.txt"), IoError::None);
    text.Write(dos::GetEnv("COMSPEC").value_or("(none)"));
}

TEST_F(DosTest, ComspecNamesTheCommandInterpreterBesideTheProgram) {
    dir.MakeDir("Pack Bin");
    CopyThisProgram(dir.Path("Pack Bin/program"));
    pc.dos.environment["VLMTEST_DOS_CHILD"] = "1";
    pc.dos.environment["COMSPEC"] = "C:\\HOST\\SHELL";
    int code = -1;
    // No interpreter beside the program: the COMSPEC it was given stays.
    ASSERT_EQ(dos::Exec("PACKBI~1\\PROGRAM", {"--gtest_filter=DosChild.WritesComspec"}, code),
              IoError::None);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("comspec.txt"), "C:\\HOST\\SHELL");

    dir.Write("Pack Bin/command", "#!/bin/sh\n");
    chmod(dir.Path("Pack Bin/command").c_str(), 0755);
    ASSERT_EQ(dos::Exec("PACKBI~1\\PROGRAM", {"--gtest_filter=DosChild.WritesComspec"}, code),
              IoError::None);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("comspec.txt"), dir.Dos() + "\\PACKBI~1\\COMMAND");
}

TEST_F(DosTest, ExecRunsAProgramWithItsArgumentsAsTheyAre) {
    auto* host = new RecordingHost;
    pc.host.reset(host);
    int code = -1;
    ASSERT_EQ(dos::Exec("C:\\BIN\\TRUE", {}, code), IoError::None);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(dos::Exec("/bin/false", {}, code), IoError::None);
    EXPECT_EQ(code, 1);
    // With the screen as the console the front end keeps the terminal: the child writes to us.
    EXPECT_EQ(host->events, "");

    pc.dos.environment["VLMTEST_PROBE"] = "a b";
    ASSERT_EQ(dos::ChangeDirectory("SUBDIR"), IoError::None);
    const std::vector<std::string> arguments = {
        "-c",
        "printf '%s\\n' \"$@\" > args.txt; pwd > cwd.txt; printf %s \"$VLMTEST_PROBE\" > env.txt; "
        "exit 7",
        "sh",
        "two words",
        "\"quoted\"",
        "it's",
        "",
        "*",
        "$HOME",
        "a\\b > c | d; e",
    };
    ASSERT_EQ(dos::Exec("C:\\BIN\\SH", arguments, code), IoError::None);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(dir.Read("subdir/args.txt"),
              "two words\n\"quoted\"\nit's\n\n*\n$HOME\na\\b > c | d; e\n");
    EXPECT_EQ(dir.Read("subdir/cwd.txt"), dir.Path("subdir") + "\n");
    EXPECT_EQ(dir.Read("subdir/env.txt"), "a b");

    ASSERT_EQ(dos::Exec("C:\\BIN\\SH", {"-c", "kill -9 $$"}, code), IoError::None);
    EXPECT_EQ(code, 128 + 9);
    dir.Write("noformat", "just words\n");
    chmod(dir.Path("noformat").c_str(), 0755);
    EXPECT_EQ(dos::Exec("..\\NOFORMAT", {}, code), dosfs::kInvalidFormat);
    EXPECT_EQ(host->events, "");
}

TEST_F(DosTest, AChildsConsoleOutputIsShownOnTheScreen) {
    int code = -1;
    ASSERT_EQ(
        dos::Exec("C:\\BIN\\SH",
                  {"-c", "printf 'File not found\\r\\n'; printf 'err\\r\\n' >&2; read x; exit 3"},
                  code),
        IoError::None);
    EXPECT_EQ(code, 3);  // its input is empty: the read ends at once
    auto row = [&](int r) {
        std::string text;
        for (int c = 0; c < 14; ++c)
            text += static_cast<char>(pc.video.textMemory[(r * 80 + c) * 2]);
        return text;
    };
    EXPECT_EQ(row(0), "File not found");
    EXPECT_EQ(row(1).substr(0, 4), "err ");
}

TEST_F(DosTest, WithStandardOutputRedirectedTheChildGetsTheTerminal) {
    auto* host = new RecordingHost;
    pc.host.reset(host);
    pc.dos.stdoutRedirected = true;
    int code = -1;
    ASSERT_EQ(dos::Exec("C:\\BIN\\TRUE", {}, code), IoError::None);
    EXPECT_EQ(host->events, "SR");
}

TEST_F(DosTest, ExecHandsTheChildNoneOfTheMachinesSettings) {
    // As the machine took them from the host: names in upper case, whatever case they came in.
    for (const char* name :
         {"VLM_DISPLAY", "VLM_KEYS", "VLM_FINAL_SNAP", "VLM_AUDIO", "VLM_LOWER_CASE_ONCE"})
        pc.dos.environment[name] = "x";
    pc.dos.environment["VLMTEST_KEPT"] = "kept";
    pc.dos.environment["MY_VLM_KEPT"] = "kept";
    int code = -1;
    ASSERT_EQ(dos::Exec("C:\\BIN\\SH", {"-c", "env > env.txt"}, code), IoError::None);
    EXPECT_EQ(code, 0);
    const std::string env = "\n" + dir.Read("env.txt");
    EXPECT_EQ(env.find("\nVLM_"), std::string::npos) << env;
    EXPECT_NE(env.find("\nVLMTEST_KEPT=kept\n"), std::string::npos);
    EXPECT_NE(env.find("\nMY_VLM_KEPT=kept\n"), std::string::npos);
    // The machine's own environment keeps them.
    EXPECT_EQ(dos::GetEnv("VLM_KEYS"), "x");
}

TEST_F(DosTest, InputStatusLooksAndNoticesABreak) {
    EXPECT_FALSE(dos::InputStatus());
    pc.keyboard.Push({'a', 0x1E});
    EXPECT_TRUE(dos::InputStatus());
    EXPECT_EQ(pc.keyboard.Count(), 1u);  // nothing taken
    pc.keyboard.Clear();
    for (auto press : {+[](platform::Machine& m) {
                           m.keyboard.Push({3, 0x2E});
                       },
                       +[](platform::Machine& m) { m.keyboard.PressBreak(); }}) {
        press(pc);
        try {
            dos::InputStatus();
            ADD_FAILURE() << "no user break";
        } catch (const platform::FatalError& error) {
            EXPECT_EQ(error.code(), 255);
        }
        EXPECT_TRUE(pc.keyboard.Empty());
        pc.keyboard.ClearBreak();
    }
}

TEST_F(DosTest, RawReadGivesExtendedKeysAsZeroThenTheScanCodeAndNoBreak) {
    pc.keyboard.Push({0, 0x48});  // Up
    pc.keyboard.Push({3, 0x2E});  // Ctrl-C is only a character here
    pc.keyboard.Push({'x', 0x2D});
    EXPECT_EQ(dos::RawRead(), 0);
    EXPECT_TRUE(dos::InputStatus());  // the scan code waits
    EXPECT_EQ(dos::RawRead(), 0x48);
    EXPECT_EQ(dos::RawRead(), 3);
    EXPECT_EQ(dos::RawRead(), 'x');
    EXPECT_THROW(dos::RawRead(), platform::ScriptExhausted);
}

}  // namespace
