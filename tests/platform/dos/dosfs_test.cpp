#include "platform/dos/dosfs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "platform/machine/machine.h"
#include "tests/platform/dos/dos_test_support.h"

namespace dosfs {
namespace {

using platform::IoError;

std::string DosNameOf(const std::vector<NamePair>& pairs, const std::string& host) {
    for (const NamePair& pair : pairs)
        if (pair.host == host) return pair.dos;
    return "(missing)";
}

TEST(Fits83, TakesShortNamesInAnyCaseAndRefusesTheRest) {
    struct Case {
        const char* name;
        bool fits;
    } cases[] = {
        {"README.TXT", true},
        {"readme.txt", true},
        {"A", true},
        {"12345678.123", true},
        {"TEMP.$$$", true},
        {"VLM-VIEW.DAT", true},
        {"~!#%&'()-.@^_", false},
        {"~!#%&'(", true},
        {"123456789", false},
        {"A.1234", false},
        {"A.B.C", false},
        {"NAME.", false},
        {".BASHRC", false},
        {"A B", false},
        {"A+B", false},
        {"caf\xc3\xa9", false},
        {"", false},
        {".", false},
        {"..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Fits83(c.name), c.fits) << c.name;
}

TEST(DosNames, NamesThatDoNotFitGetAliasesFromTheirLetters) {
    struct Case {
        const char* host;
        const char* dos;
    } cases[] = {
        {"readme.txt", "README.TXT"},
        {"LongFileName.txt", "LONGFI~1.TXT"},
        {"index.html", "INDEX~1.HTM"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {".bashrc", "BASHRC~1"},
        {".config.old", "CONFIG~1.OLD"},
        {"a b+c.txt", "ABC~1.TXT"},
        {"name.", "NAME~1"},
        {"caf\xc3\xa9.ans", "CAF~1.ANS"},            // bytes above 127 are left out
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", "~1.TXT"},  // nothing left of the name itself
    };
    for (const Case& c : cases) EXPECT_EQ(DosNames({c.host}).front().dos, c.dos) << c.host;
}

TEST(DosNames, CollisionsAreResolvedByTheSortedNamesWhateverTheDirectoryOrder) {
    std::vector<std::string> names = {
        "LongFileNumber.txt", "LongFileName.txt", "readme.txt",       "README.TXT",
        "ReadMe.txt",         "longfi~1.txt",     "LongFileNote.txt",
    };
    const std::vector<NamePair> first = DosNames(names);
    // Output pairs follow the input order.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(first[i].host, names[i]);
    // A name that fits keeps it, even against an alias that would have wanted it; of names that
    // differ only in case the first in sorted order keeps it.
    EXPECT_EQ(DosNameOf(first, "longfi~1.txt"), "LONGFI~1.TXT");
    EXPECT_EQ(DosNameOf(first, "LongFileName.txt"), "LONGFI~2.TXT");
    EXPECT_EQ(DosNameOf(first, "LongFileNote.txt"), "LONGFI~3.TXT");
    EXPECT_EQ(DosNameOf(first, "LongFileNumber.txt"), "LONGFI~4.TXT");
    EXPECT_EQ(DosNameOf(first, "README.TXT"), "README.TXT");
    EXPECT_EQ(DosNameOf(first, "ReadMe.txt"), "README~1.TXT");
    EXPECT_EQ(DosNameOf(first, "readme.txt"), "README~2.TXT");

    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(names.begin(), names.end(), shuffle);
        for (const NamePair& pair : DosNames(names))
            EXPECT_EQ(pair.dos, DosNameOf(first, pair.host)) << pair.host;
    }
}

TEST(DosNames, ManyCollisionsStayUniqueAndWithinEightCharacters) {
    std::vector<std::string> names;
    for (int i = 0; i < 1200; ++i) names.push_back("Collision" + std::to_string(i) + ".txt");
    const std::vector<NamePair> pairs = DosNames(names);
    std::set<std::string> seen;
    for (const NamePair& pair : pairs) {
        EXPECT_TRUE(Fits83(pair.dos)) << pair.dos;
        EXPECT_TRUE(seen.insert(pair.dos).second) << pair.dos;
    }
    // Sorted: "Collision0.txt", "Collision1.txt", "Collision10.txt", ...
    EXPECT_EQ(DosNameOf(pairs, "Collision0.txt"), "COLLIS~1.TXT");
    EXPECT_EQ(DosNameOf(pairs, "Collision1.txt"), "COLLIS~2.TXT");
    // The tenth takes a shorter prefix to make room for two digits.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(DosNameOf(pairs, sorted[9]), "COLLI~10.TXT");
    EXPECT_EQ(DosNameOf(pairs, sorted[999]), "COL~1000.TXT");
}

TEST(FromErrno, HostErrorsBecomeDosNumbers) {
    struct Case {
        int error;
        int dos;
    } cases[] = {
        {ENOENT, 2},    {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},       {EMFILE, 4},
        {ENFILE, 4},    {EACCES, 5},  {EPERM, 5},        {EISDIR, 5},      {EEXIST, 5},
        {ENOTEMPTY, 5}, {EBADF, 6},   {ENOSPC, 101},     {EFBIG, 101},     {EDQUOT, 101},
        {EPIPE, 101},   {EROFS, 150}, {ENXIO, 152},      {ENOMEDIUM, 152}, {EIO, 162},
        {EXDEV, 17},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(FromErrno(c.error)), c.dos) << strerror(c.error);
}

class DosfsTree : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.MakeDir("Sub Folder");
        dir.Write("Sub Folder/Long Name Here.ans", "x");
        dir.Write("readme.txt", "r");
        dir.Write("plain", "p");
        dir.MakeDir("art");
    }
    IoError Host(std::string_view dos, bool mustExist, std::string& host) {
        return ToHost(dos, dir.Dos(), mustExist, host);
    }
    dostest::TempDir dir;
};

TEST_F(DosfsTree, NamesResolveByDosNameCaseFoldedOrByTheHostNameAsItIs) {
    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {"README.TXT", dir.Path("readme.txt")},
        {"ReadMe.Txt", dir.Path("readme.txt")},
        {"SUBFOL~1\\LONGNA~1.ANS", dir.Path("Sub Folder/Long Name Here.ans")},
        {"subfol~1/longna~1.ans", dir.Path("Sub Folder/Long Name Here.ans")},
        {"Sub Folder\\Long Name Here.ans", dir.Path("Sub Folder/Long Name Here.ans")},
        {"ART\\..\\PLAIN", dir.Path("plain")},
        {".\\ART\\.", dir.Path("art")},
        {"ART\\", dir.Path("art")},
        {"PLAIN.", dir.Path("plain")},
        {"c:ART", dir.Path("art")},
        {dir.Dos() + "\\README.TXT", dir.Path("readme.txt")},
        {"C:\\", "/"},
        {"\\TMP", "/tmp"},
        {"/tmp", "/tmp"},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_EQ(Host(c.dos, true, host), IoError::None) << c.dos;
        EXPECT_EQ(host, c.host) << c.dos;
    }
}

TEST_F(DosfsTree, BadPathsGiveErrorNumbers) {
    const std::string tooLong = "C:\\" + std::string(300, 'A');
    const std::string upAndAway = "..\\..\\..\\..\\..\\..\\..\\..";
    struct Case {
        std::string dos;
        bool mustExist;
        IoError error;
    } cases[] = {
        {"MISSING.TXT", true, IoError::FileNotFound},
        {"NODIR\\X.TXT", true, IoError::PathNotFound},
        {"NODIR\\X.TXT", false, IoError::PathNotFound},
        {"README.TXT\\X", true, IoError::PathNotFound},
        {"README.TXT\\X", false, IoError::PathNotFound},
        {tooLong, true, IoError::PathNotFound},
        {tooLong, false, IoError::PathNotFound},
        {upAndAway, true, IoError::PathNotFound},
        {"D:\\README.TXT", true, IoError::PathNotFound},
        {"", true, IoError::PathNotFound},
        {"NEW*.TXT", false, IoError::PathNotFound},         // not a name a file can have
        {"LONGNEWNAME.TXT", false, IoError::PathNotFound},  // DOS makes 8.3 names only
        {std::string("A\0B", 3), false, IoError::PathNotFound},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_EQ(Host(c.dos, c.mustExist, host), c.error) << c.dos;
    }
}

TEST_F(DosfsTree, ANewNameIsTakenAsTypedButAnExistingOneKeepsItsHostName) {
    std::string host;
    ASSERT_EQ(Host("temp.dat", false, host), IoError::None);
    EXPECT_EQ(host, dir.Path("temp.dat"));
    ASSERT_EQ(Host("ART\\NEW.ANS", false, host), IoError::None);
    EXPECT_EQ(host, dir.Path("art/NEW.ANS"));
    ASSERT_EQ(Host("NOEXT.", false, host), IoError::None);
    EXPECT_EQ(host, dir.Path("NOEXT"));
    ASSERT_EQ(Host("README.TXT", false, host), IoError::None);
    EXPECT_EQ(host, dir.Path("readme.txt"));  // no second "README.TXT" beside it
}

TEST_F(DosfsTree, ToDosGivesTheNamesTheDirectoryIsListedUnderAndRoundTrips) {
    std::string dos;
    ASSERT_EQ(ToDos(dir.Path("Sub Folder"), dos), IoError::None);
    EXPECT_EQ(dos, dir.Dos() + "\\SUBFOL~1");
    std::string host;
    ASSERT_EQ(ToHost(dos, "", true, host), IoError::None);
    EXPECT_EQ(host, dir.Path("Sub Folder"));
    ASSERT_EQ(ToDos("/", dos), IoError::None);
    EXPECT_EQ(dos, "C:\\");
    EXPECT_EQ(ToDos(dir.Path("gone"), dos), IoError::PathNotFound);
    EXPECT_EQ(dos, dir.Dos() + "\\GONE");
}

TEST_F(DosfsTree, AHostPathPastPathMaxIsPathNotFound) {
    // Twenty directories of 240 characters: a DOS path of about 200, a host path of 4,800.
    const std::string longName(240, 'd');
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string dos = dir.Dos();
    for (int depth = 0; depth < 20; ++depth) {
        ASSERT_EQ(mkdirat(fd, longName.c_str(), 0755), 0);
        const int next = openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        dos += "\\DDDDDD~1";
    }
    close(fd);
    ASSERT_LE(dos.size(), kMaxDosPath);
    std::string host;
    EXPECT_EQ(ToHost(dos, "", true, host), IoError::PathNotFound);
    EXPECT_EQ(ToHost(dos + "\\NEW.TXT", "", false, host), IoError::PathNotFound);
}

TEST_F(DosfsTree, AnUnreadableDirectoryIsSearchedAsTheHostWouldSearchIt) {
    if (const std::string refused = vlmtest::UnprivilegedRunRefused(); !refused.empty())
        GTEST_SKIP() << refused;
    dir.MakeDir("locked");
    dir.Write("locked/inside.txt", "i");
    chmod(dir.Path("locked").c_str(), 0311);  // one may pass through, not list
    const std::string locked = dir.Dos() + "\\LOCKED";
    const int code = dostest::Unprivileged([&] {
        std::string host;
        if (ToHost(locked + "\\INSIDE.TXT", "", true, host) != IoError::None) return 1;
        if (host != dir.Path("locked/inside.txt")) return 2;
        if (ToHost(locked + "\\OTHER.TXT", "", true, host) != IoError::AccessDenied) return 3;
        if (ToHost(locked + "\\NEW.TXT", "", false, host) != IoError::None) return 4;
        std::string dos;
        if (ToDos(dir.Path("locked/inside.txt"), dos) != IoError::None) return 5;
        return dos == locked + "\\INSIDE.TXT" ? 0 : 6;
    });
    EXPECT_EQ(code, 0);
}

// A folder's alias stays with it while its neighbours come and go (a folder under /tmp beside
// other programs' folders), so a DOS path a program kept still leads back to the same folder.
TEST_F(DosfsTree, AnAliasHandedOutStaysWithItsEntryWhileNeighboursComeAndGo) {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope(pc);
    dir.MakeDir("Shared Work B");
    std::string kept;
    ASSERT_EQ(ToDos(dir.Path("Shared Work B"), kept), IoError::None);
    EXPECT_EQ(kept, dir.Dos() + "\\SHARED~1");
    // A neighbour that sorts first would take ~1 on a fresh machine.
    dir.MakeDir("Shared Work A");
    std::string host;
    ASSERT_EQ(ToHost(kept, "", true, host), IoError::None);
    EXPECT_EQ(host, dir.Path("Shared Work B"));
    std::string other;
    ASSERT_EQ(ToDos(dir.Path("Shared Work A"), other), IoError::None);
    EXPECT_EQ(other, dir.Dos() + "\\SHARED~2");
    std::vector<NamePair> entries;
    ASSERT_EQ(ReadDirectory(dir.path(), entries), IoError::None);
    std::map<std::string, std::string> listed;
    for (const NamePair& entry : entries) listed[entry.host] = entry.dos;
    EXPECT_EQ(listed["Shared Work A"], "SHARED~2");
    EXPECT_EQ(listed["Shared Work B"], "SHARED~1");
    // Without the machine's memory the set of names alone decides.
    platform::Machine fresh{platform::HeadlessOptions{}};
    platform::MachineScope freshScope(fresh);
    ASSERT_EQ(ToDos(dir.Path("Shared Work A"), other), IoError::None);
    EXPECT_EQ(other, dir.Dos() + "\\SHARED~1");
}

}  // namespace
}  // namespace dosfs
