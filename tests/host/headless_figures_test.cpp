// The figures a headless run notes at the key script's marks (VLM_FIGURES): one line a mark, at
// the moment the next key would be typed, of what the process holds then.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/common/scratch_dir.h"

namespace platform {
namespace {

// One line of figures: its label and its NAME=N fields.
struct FiguresLine {
    std::string label;
    std::map<std::string, uint64_t> values;
};

std::vector<FiguresLine> ReadFigures(const std::string& path) {
    std::vector<FiguresLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        FiguresLine line;
        words >> line.label;
        for (std::string field; words >> field;) {
            const size_t equals = field.find('=');
            line.values[field.substr(0, equals)] = std::stoull(field.substr(equals + 1));
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(HeadlessFigures, EachMarkNotesWhatTheProcessHoldsBeforeTheNextKey) {
    const vlmtest::ScratchDir dir;
    HeadlessOptions options;
    options.figuresFile = dir.Path("figures.txt");
    options.keys = "mark:start a mark:held b mark:end";
    Machine pc(options);
    MachineScope scope(pc);
    EXPECT_EQ(kbd::ReadKey().ch, 'a');
    ASSERT_EQ(ReadFigures(options.figuresFile).size(), 1u);
    // Between the two marks the program takes a block of its heap and opens a file.
    heap::Block block = heap::Allocate(1000);
    const int descriptor = ::open(options.figuresFile.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(kbd::ReadKey().ch, 'b');
    ::close(descriptor);
    block = heap::Block();
    pc.Finish();  // the last mark runs at the end of the run
    const std::vector<FiguresLine> lines = ReadFigures(options.figuresFile);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].label, "start");
    EXPECT_EQ(lines[1].label, "held");
    EXPECT_EQ(lines[2].label, "end");
    for (const char* name : {"host_heap_bytes", "host_heap_mapped", "dos_heap_bytes",
                             "dos_memory_bytes", "descriptors", "resident_kib"})
        for (const FiguresLine& line : lines) EXPECT_EQ(line.values.count(name), 1u) << name;
    EXPECT_EQ(lines[1].values.at("dos_heap_bytes") - lines[0].values.at("dos_heap_bytes"), 1000u);
    EXPECT_EQ(lines[1].values.at("descriptors") - lines[0].values.at("descriptors"), 1u);
    EXPECT_EQ(lines[2].values.at("dos_heap_bytes"), lines[0].values.at("dos_heap_bytes"));
    EXPECT_EQ(lines[2].values.at("descriptors"), lines[0].values.at("descriptors"));
    EXPECT_GT(lines[0].values.at("resident_kib"), 0u);
}

TEST(HeadlessFigures, WithoutTheSettingAMarkWritesNothing) {
    const vlmtest::ScratchDir dir;
    HeadlessOptions options;
    options.keys = "mark:start a";
    Machine pc(options);
    MachineScope scope(pc);
    EXPECT_EQ(kbd::ReadKey().ch, 'a');
    pc.Finish();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_FALSE(pc.SomethingUnwritten());
}

TEST(HeadlessFigures, AFileThatCannotBeWrittenIsNamedAndFailsTheRun) {
    const vlmtest::ScratchDir dir;
    HeadlessOptions options;
    options.figuresFile = dir.Path("no such folder/figures.txt");
    options.keys = "mark:start a";
    Machine pc(options);
    MachineScope scope(pc);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kbd::ReadKey().ch, 'a');
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("figures " + options.figuresFile), std::string::npos) << said;
    EXPECT_TRUE(pc.SomethingUnwritten());
}

}  // namespace
}  // namespace platform
