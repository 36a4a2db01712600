#include "platform/dos/dosfs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "platform/dos/directory_cache.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "tests/platform/dos/dos_test_support.h"

namespace dosfs {
namespace {

using platform::IoError;
using ::testing::ElementsAre;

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

// ---- what the machine keeps of directories

// Appended, not joined with +: GCC 12 at -O3 warns falsely about the joined form.
std::string Numbered(const char* before, int number, const char* after = "") {
    std::string name = before;
    name += std::to_string(number);
    name += after;
    return name;
}

TEST(Listing, FindsEveryEntryByEitherNameWhileEntriesComeAndGo) {
    std::vector<NamePair> pairs;
    for (int i = 0; i < 3000; ++i)
        pairs.push_back({Numbered("host name ", i), Numbered("N", i, ".TXT")});
    Listing listing(pairs);
    // Every other one goes (enough to close the gaps on the way), then new ones come.
    for (int i = 0; i < 3000; i += 2) EXPECT_TRUE(listing.Remove(pairs[i].host));
    EXPECT_FALSE(listing.Remove(pairs[0].host));
    for (int i = 3000; i < 3500; ++i)
        listing.Add({Numbered("host name ", i), Numbered("N", i, ".TXT")});
    EXPECT_EQ(listing.Size(), 2000u);
    for (int i = 0; i < 3500; ++i) {
        const std::string host = Numbered("host name ", i);
        const std::string dos = Numbered("N", i, ".TXT");
        const bool there = i >= 3000 || i % 2 == 1;
        const NamePair* byHost = listing.FindHost(host);
        const NamePair* byDos = listing.FindDos(dos);
        ASSERT_EQ(byHost != nullptr, there) << host;
        ASSERT_EQ(byDos != nullptr, there) << dos;
        if (there) {
            EXPECT_EQ(byHost->dos, dos);
            EXPECT_EQ(byDos->host, host);
        }
    }
    // A removed entry's emptied names are never found.
    EXPECT_EQ(listing.FindHost(""), nullptr);
    EXPECT_EQ(listing.FindDos(""), nullptr);
    EXPECT_EQ(listing.Entries().size(), 2000u);
}

TEST(DirectoryCache, KeepsTheDirectoriesUsedLastAndNeverTheWholeTree) {
    DirectoryCache cache;
    auto listingOf = [](size_t entries) {
        std::vector<NamePair> pairs(entries);
        for (size_t i = 0; i < entries; ++i) {
            const int number = static_cast<int>(i);
            pairs[i] = {Numbered("f", number), Numbered("F", number)};
        }
        return Listing(std::move(pairs));
    };
    for (size_t i = 0; i < DirectoryCache::kMaxDirectories + 10; ++i) {
        cache.Keep(Numbered("/walk/", static_cast<int>(i)), listingOf(3));
        ASSERT_NE(cache.Find("/walk/0"), nullptr) << i;  // used all along, so kept
    }
    EXPECT_EQ(cache.DirectoryCount(), DirectoryCache::kMaxDirectories);
    EXPECT_EQ(cache.Find("/walk/1"), nullptr);  // used longest ago
    EXPECT_NE(cache.Find("/walk/73"), nullptr);
    // A folder bigger than the whole allowance stays, alone.
    cache.Keep("/huge", listingOf(DirectoryCache::kMaxEntries + 1));
    EXPECT_EQ(cache.DirectoryCount(), 1u);
    ASSERT_NE(cache.Find("/huge"), nullptr);
    cache.Forget("/huge");
    EXPECT_EQ(cache.DirectoryCount(), 0u);
}

// A machine working in a folder of its own, as a program does: told of changes by the host's
// notifier, or (as where the host has none, or on a network file system) by stamps alone.
class DosfsCache : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        pc.dos.directories.notify = GetParam();
        pc.dos.hostDirectory = dir.path();
    }
    std::map<std::string, std::string> Listed() {
        std::vector<NamePair> entries;
        EXPECT_EQ(ReadDirectory(dir.path(), entries), IoError::None);
        std::map<std::string, std::string> listed;
        for (const NamePair& entry : entries) listed[entry.dos] = entry.host;
        return listed;
    }
    std::vector<std::string> Found() {
        std::vector<dos::DirEntry> entries;
        EXPECT_EQ(dos::FindAll("*.*", entries), IoError::None);
        std::vector<std::string> names;
        for (const dos::DirEntry& entry : entries) names.push_back(entry.name);
        return names;
    }
    std::string Content(std::string_view name) {
        dos::File file;
        if (dos::Open(name, dos::OpenMode::Read, file) != IoError::None) return "(not opened)";
        char buffer[64];
        uint32_t moved = 0;
        file.Read(buffer, sizeof buffer, moved);
        return std::string(buffer, moved);
    }
    // The folder as if nobody had touched it for a long time: what was read of it is believed
    // on its stamp alone.
    void LongQuiet() {
        const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), past, 0), 0);
    }
    dostest::TempDir dir;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
};

// Another program's changes, made with host calls between two DOS calls, show at the next one:
// both when the folder had just changed before (its stamp may then hide a change) and when it
// had been quiet for long (the stamp alone tells).
TEST_P(DosfsCache, AnotherProgramsCreateRenameAndRemoveAreSeenAtTheNextLookup) {
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> listed;
        std::map<std::string, std::string> contents;  // DOS name: what it opens
    };
    const std::string missing = "(not opened)";
    const std::vector<Step> steps = {
        {"made", [&] { dir.Write("new.txt", "new"); },
         {".", "..", "GONE.TXT", "NEW.TXT", "OLD.TXT"}, {{"NEW.TXT", "new"}}},
        {"renamed", [&] { std::filesystem::rename(dir.Path("old.txt"), dir.Path("moved.txt")); },
         {".", "..", "GONE.TXT", "MOVED.TXT", "NEW.TXT"},
         {{"OLD.TXT", missing}, {"MOVED.TXT", "old"}}},
        {"removed", [&] { std::filesystem::remove(dir.Path("gone.txt")); },
         {".", "..", "MOVED.TXT", "NEW.TXT"}, {{"GONE.TXT", missing}, {"NEW.TXT", "new"}}},
        {"made with a long name", [&] { dir.Write("A long name.txt", "long"); },
         {".", "..", "ALONGN~1.TXT", "MOVED.TXT", "NEW.TXT"}, {{"ALONGN~1.TXT", "long"}}},
        {"renamed in case alone",
         [&] { std::filesystem::rename(dir.Path("new.txt"), dir.Path("NEW.TXT")); },
         {".", "..", "ALONGN~1.TXT", "MOVED.TXT", "NEW.TXT"}, {{"new.txt", "new"}}},
    };
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet folder" : "folder just changed");
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        dir.Write("old.txt", "old");
        dir.Write("gone.txt", "gone");
        ASSERT_EQ(Content("OLD.TXT"), "old");
        std::vector<std::string> before = {".", "..", "GONE.TXT", "OLD.TXT"};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (quiet) LongQuiet();
            ASSERT_EQ(Found(), before);
            step.change();
            EXPECT_EQ(Found(), step.listed);
            for (const auto& [name, content] : step.contents) EXPECT_EQ(Content(name), content);
            before = step.listed;
        }
        EXPECT_EQ(Listed()["NEW.TXT"], "NEW.TXT");
        dos::File file;
        EXPECT_EQ(dos::Open("GONE.TXT", dos::OpenMode::Read, file), IoError::FileNotFound);
    }
}

// Where timestamps are coarse, a change made in the same tick as the read leaves the folder's
// stamp as it was: made so here by giving what the machine keeps the stamp the folder has now.
TEST_P(DosfsCache, AChangeTheStampDoesNotShowIsSeenAllTheSame) {
    auto hideTheChange = [&] {
        struct stat info;
        ASSERT_EQ(stat(dir.path().c_str(), &info), 0);
        Listing* kept = pc.dos.directories.Find(dir.path());
        ASSERT_NE(kept, nullptr);
        kept->stamp = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                       info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                       info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
    };
    dir.Write("gone.txt", "gone");
    dir.Write("kept.txt", "kept");
    ASSERT_THAT(Found(), ElementsAre(".", "..", "GONE.TXT", "KEPT.TXT"));
    dir.Write("new.txt", "new");  // a name not found is looked for again
    hideTheChange();
    EXPECT_EQ(Content("NEW.TXT"), "new");
    std::filesystem::remove(dir.Path("gone.txt"));  // a name found must still be there
    hideTheChange();
    EXPECT_EQ(Content("GONE.TXT"), "(not opened)");
    dir.Write("other.txt", "other");  // a listing is read again
    hideTheChange();
    EXPECT_THAT(Found(), ElementsAre(".", "..", "KEPT.TXT", "NEW.TXT", "OTHER.TXT"));
}

TEST_P(DosfsCache, ThisMachinesOwnChangesAreWhatItListsNext) {
    dir.Write("kept.txt", "k");
    ASSERT_THAT(Found(), ElementsAre(".", "..", "KEPT.TXT"));
    dos::File file;
    ASSERT_EQ(dos::Create("made.txt", file), IoError::None);
    file.Close();
    EXPECT_THAT(Found(), ElementsAre(".", "..", "KEPT.TXT", "MADE.TXT"));
    ASSERT_EQ(dos::Rename("MADE.TXT", "RENAMED.TXT"), IoError::None);
    EXPECT_THAT(Found(), ElementsAre(".", "..", "KEPT.TXT", "RENAMED.TXT"));
    ASSERT_EQ(dos::MakeDirectory("SUB"), IoError::None);
    std::vector<dos::DirEntry> entries;
    ASSERT_EQ(dos::FindAll("SUB", entries, dos::FindDetail::Kinds), IoError::None);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].directory);
    ASSERT_EQ(dos::Create("SUB\\INSIDE.TXT", file), IoError::None);
    file.Close();
    ASSERT_EQ(dos::Delete("SUB\\INSIDE.TXT"), IoError::None);
    ASSERT_EQ(dos::RemoveDirectory("SUB"), IoError::None);
    ASSERT_EQ(dos::Delete("RENAMED.TXT"), IoError::None);
    EXPECT_THAT(Found(), ElementsAre(".", "..", "KEPT.TXT"));
    EXPECT_EQ(dos::Open("RENAMED.TXT", dos::OpenMode::Read, file), IoError::FileNotFound);
    EXPECT_EQ(dos::ChangeDirectory("SUB"), IoError::PathNotFound);
}

// Two long names that shorten alike keep the aliases the machine gave them whatever comes and
// goes beside them, among them an 8.3 name made to look like one of the aliases.
TEST_P(DosfsCache, CollidingAliasesKeepTheirAliases) {
    dir.Write("Long File Name.txt", "name");
    ASSERT_EQ(Content("LONGFI~1.TXT"), "name");
    dir.Write("Long File Another.txt", "another");  // sorts first: ~1 on a fresh machine
    EXPECT_EQ(Content("LONGFI~2.TXT"), "another");
    EXPECT_EQ(Content("LONGFI~1.TXT"), "name");
    dir.Write("longfi~1.txt", "lookalike");
    dir.Write("plain.txt", "plain");
    EXPECT_EQ(Content("LONGFI~1.TXT"), "name");
    EXPECT_EQ(Content("PLAIN.TXT"), "plain");
    const std::map<std::string, std::string> listed = Listed();
    EXPECT_EQ(listed.at("LONGFI~1.TXT"), "Long File Name.txt");
    EXPECT_EQ(listed.at("LONGFI~2.TXT"), "Long File Another.txt");
    EXPECT_EQ(listed.at("LONGFI~3.TXT"), "longfi~1.txt");
    std::filesystem::remove(dir.Path("Long File Another.txt"));
    dir.Write("Long File Third.txt", "third");
    EXPECT_EQ(Content("LONGFI~1.TXT"), "name");
    EXPECT_EQ(Content("LONGFI~3.TXT"), "lookalike");
    EXPECT_EQ(Content("LONGFI~2.TXT"), "third");
}

// What is brought up to date by difference names every entry as naming the whole folder again
// would, with what the machine remembers: after entries went and 8.3 names came (read by
// difference), and after names came that need the whole folder named again.
TEST_P(DosfsCache, AFolderReadByDifferenceIsNamedAsAFullReadNamesIt) {
    for (const char* name : {"README.TXT", "Long One.txt", "Long Two.txt", "a.txt", "b.txt"})
        dir.Write(name, "x");
    Listed();
    struct Round {
        std::vector<const char*> removed, made;
        size_t count;
    } rounds[] = {
        {{"a.txt", "Long One.txt"}, {"c.txt", "D.TXT"}, 5},
        {{"b.txt"}, {"readme.txt", "Long Three.txt", "e~1.txt", "LONGTW~1.TXT"}, 8},
    };
    for (const Round& round : rounds) {
        for (const char* name : round.removed) std::filesystem::remove(dir.Path(name));
        for (const char* name : round.made) dir.Write(name, "y");
        const std::map<std::string, std::string> listed = Listed();
        std::vector<std::string> hosts;
        for (const auto& [dos, host] : listed) hosts.push_back(host);
        std::map<std::string, std::string> named;
        for (const NamePair& pair : DosNamesIn(dir.path(), hosts)) named[pair.dos] = pair.host;
        EXPECT_EQ(listed, named);
        EXPECT_EQ(listed.size(), round.count);
    }
    EXPECT_EQ(Listed()["LONGTW~1.TXT"], "Long Two.txt");
}

// The viewer's listing file, written by the interpreter (another process) in a folder the
// machine has already read, is there at once.
TEST_P(DosfsCache, TheListingFileTheInterpreterWritesIsFoundAtOnce) {
    dir.Write("art.ans", "a");
    ASSERT_THAT(Found(), ElementsAre(".", "..", "ART.ANS"));
    std::string interpreter;
    ASSERT_EQ(ToDos(std::string(VLM_BIN_DIR) + "/command", interpreter), IoError::None);
    int code = -1;
    ASSERT_EQ(dos::Exec(interpreter, {"/C", "DIR", "/B", "/A:-D-S-H", "*.*", ">TEMP.$$$"}, code),
              IoError::None);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Content("TEMP.$$$"), "ART.ANS\r\nTEMP.$$$\r\n");
    EXPECT_EQ(dos::Delete("TEMP.$$$"), IoError::None);
    EXPECT_THAT(Found(), ElementsAre(".", "..", "ART.ANS"));
}

// A folder above a kept one renamed, and another folder put at the old path: the path leads to
// the new folder's entries.
TEST_P(DosfsCache, AFolderPutWhereAKeptOneWasIsReadAfresh) {
    dir.MakeDir("up");
    dir.MakeDir("up/sub");
    dir.Write("up/sub/first.txt", "1");
    ASSERT_EQ(Content("UP\\SUB\\FIRST.TXT"), "1");
    std::filesystem::rename(dir.Path("up"), dir.Path("moved"));
    dir.MakeDir("up");
    dir.MakeDir("up/sub");
    dir.Write("up/sub/second.txt", "2");
    EXPECT_EQ(Content("UP\\SUB\\SECOND.TXT"), "2");
    EXPECT_EQ(Content("UP\\SUB\\FIRST.TXT"), "(not opened)");
    EXPECT_EQ(Content("MOVED\\SUB\\FIRST.TXT"), "1");
}

// What an entry is can change under its name: a FIFO renamed over a file is no file any more,
// even to a bare search that takes kinds from the host's listing.
TEST_P(DosfsCache, AFifoRenamedOverAFileIsNotListed) {
    dir.Write("thing.txt", "t");
    dir.Write("other.txt", "o");
    auto bare = [] {
        std::vector<dos::DirEntry> entries;
        EXPECT_EQ(dos::FindAll("*.TXT", entries, dos::FindDetail::Kinds), IoError::None);
        std::vector<std::string> names;
        for (const dos::DirEntry& entry : entries) names.push_back(entry.name);
        return names;
    };
    ASSERT_THAT(bare(), ElementsAre("OTHER.TXT", "THING.TXT"));
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0666), 0);
    std::filesystem::rename(dir.Path("pipe"), dir.Path("thing.txt"));
    EXPECT_THAT(bare(), ElementsAre("OTHER.TXT"));
    dos::File file;
    EXPECT_EQ(dos::Open("THING.TXT", dos::OpenMode::Read, file), IoError::AccessDenied);
}

// A forked copy of the machine (as the tests' children are) must not take the reports meant for
// the parent: what it changes is still seen by the parent afterwards.
TEST_P(DosfsCache, AForkedCopyOfTheMachineLeavesTheParentItsReports) {
    dir.Write("first.txt", "1");
    ASSERT_EQ(Content("FIRST.TXT"), "1");
    const int code = dostest::InChild([&] {
        dir.Write("second.txt", "2");
        return Content("SECOND.TXT") == "2" ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Content("SECOND.TXT"), "2");
    EXPECT_THAT(Found(), ElementsAre(".", "..", "FIRST.TXT", "SECOND.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Both, DosfsCache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Notified" : "Stamped";
                         });

}  // namespace
}  // namespace dosfs
