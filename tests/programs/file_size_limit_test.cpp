// A file-size limit (ulimit -f) is a full disk to every program of the pack: the write that does
// not fit fails, the program's own error path runs and cleans up as it does on a full disk, and
// the signal that such a write sends ends nobody.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"
#include "tests/programs/program_run.h"

namespace {

struct LimitCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    const char* keys;
    int64_t limit;
    int exitCode;
    const char* says;  // on standard output or error
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class FileSizeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, IsAFullDisk) {
    const LimitCase& c = GetParam();
    vlmtest::ScratchDir dir;
    vlmtest::ProgramOptions options;
    options.directory = dir.path();
    options.arguments = c.arguments;
    options.keys = c.keys;
    options.fileSizeLimit = c.limit;
    const vlmtest::ProgramRun run = vlmtest::RunPackProgram(c.program, options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    // The viewer's fault report removes its driver file, whatever stopped it.
    EXPECT_FALSE(dir.Exists("svga256.bgi"));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FileSizeLimit,
    testing::Values(
        // The driver file (8,956 bytes) does not fit: the fault report shows 101.
        LimitCase{"viewer", "viewer", {}, "Esc", 4096, 101, ""},
        // The title screen's file, written first, does not fit.
        LimitCase{"appgen", "appgen", {}, "Esc", 1000, 101, "Runtime error 101 at "},
        LimitCase{"loader", "loader", {}, "", 1000, 101, "Runtime error 101 at "},
        // Not one byte of the listing fits into the file it goes to.
        LimitCase{"command", "command", {"/C", "DIR", ">LIST.TXT"}, "", 0, 3,
                  "Insufficient disk space"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
