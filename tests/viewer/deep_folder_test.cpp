// F4 step by step down a chain of folders deeper than a DOS path can name, with the pack's own
// interpreter making every listing: each step whose full path fits is taken, the first one past
// it is refused as a missing folder is, and browsing goes on from the last folder that fits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dosfs.h"
#include "tests/programs/program_run.h"
#include "tests/viewer/viewer_test_support.h"

namespace {

using vlmtest::ViewerMachine;

constexpr int kDepth = 30;

std::string TwoDigits(int n) {
    std::string text = n < 10 ? "0" : "";
    text += std::to_string(n);
    return text;
}

struct ChainCase {
    const char* what;
    // The folder of level n (from 1) on the host, which is also what the user types at F4, and
    // the name DOS gives it.
    std::string (*hostName)(int level);
    std::string (*dosName)(int level);
    friend void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.what; }
};

const ChainCase kChains[] = {
    {"ShortNames", [](int n) { return "FOLDER" + TwoDigits(n); },
     [](int n) { return "FOLDER" + TwoDigits(n); }},
    // Typed as the host has them; each is the only one of its folder, so its alias is ~1. The
    // host path stays far below the host's own limit while the DOS path passes 255.
    {"LongNames", [](int n) { return "Folder at level " + TwoDigits(n) + " of the chain"; },
     [](int) { return std::string("FOLDER~1"); }},
};

std::string FileOfLevel(int level) {
    return "DEEP" + TwoDigits(level) + ".TXT";
}

// The dump's row of the first list entry (row 19) holds the file of the folder listed.
bool ListsLevel(const std::string& dump, int level) {
    const std::vector<std::string> rows = vlmtest::DumpRows(dump);
    return rows.size() == 25 && rows[18].find(FileOfLevel(level)) != std::string::npos;
}

class DeepFolder : public testing::TestWithParam<ChainCase> {};

TEST_P(DeepFolder, F4StopsAtTheLastFolderWhosePathFitsAndBrowsingGoesOn) {
    const ChainCase& chain = GetParam();
    std::string keys;
    for (int level = 1; level <= kDepth; ++level)
        keys += "F4 \"" + chain.hostName(level) + "\" Enter ";
    keys += "dump:deep.txt F4 \"..\" Enter dump:up.txt Esc";
    ViewerMachine run(keys, false, vlmtest::Interpreter::Pack);
    ASSERT_TRUE(run.pc().dos.environment.count("COMSPEC")) << "no command beside the tests";

    // The DOS path of every level, and the deepest one a path of 255 characters still names.
    std::vector<std::string> dosPath = {dos::CurrentDirectory()};
    std::filesystem::path host = run.dir().path();
    int fits = 0;
    for (int level = 1; level <= kDepth; ++level) {
        host /= chain.hostName(level);
        std::filesystem::create_directory(host);
        std::FILE* file = std::fopen((host / FileOfLevel(level)).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        dosPath.push_back(dosPath.back() + "\\" + chain.dosName(level));
        if (dosPath.back().size() <= dosfs::kMaxDosPath) fits = level;
    }
    ASSERT_GT(fits, 1);
    ASSERT_LT(fits, kDepth) << "the chain never passes the limit";

    EXPECT_EQ(run.Run(), 0) << "the viewer ended with a fault report";
    EXPECT_TRUE(ListsLevel(run.dir().Read("deep.txt"), fits)) << run.dir().Read("deep.txt");
    EXPECT_TRUE(ListsLevel(run.dir().Read("up.txt"), fits - 1)) << run.dir().Read("up.txt");
    EXPECT_EQ(run.state.browsePath, dosPath[fits - 1]);
    // The run ended on the exit screen, back where it started.
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += run.Row(row) + "\n";
    EXPECT_EQ(screen.find("Runtime Error"), std::string::npos) << screen;
    EXPECT_EQ(dos::CurrentDirectory(), dosPath[0]);
}

INSTANTIATE_TEST_SUITE_P(Chains, DeepFolder, testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
