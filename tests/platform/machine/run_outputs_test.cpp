// What a run asked for and did not get: a snap or dump that cannot be written turns a program's
// exit code 0 into 2 and says which file; any other exit code stays the program's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/scratch_dir.h"
#include "tests/programs/program_run.h"

namespace {

// The VLM_ settings of the shell that started the tests are put aside while a test runs, so the
// children see only what the test sets.
class CleanSettings {
  public:
    CleanSettings() {
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view(*entry).starts_with("VLM_")) saved_.emplace_back(*entry);
        for (const std::string& setting : saved_)
            ::unsetenv(setting.substr(0, setting.find('=')).c_str());
    }
    ~CleanSettings() {
        for (const std::string& setting : saved_) {
            const size_t equals = setting.find('=');
            ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    CleanSettings(const CleanSettings&) = delete;
    CleanSettings& operator=(const CleanSettings&) = delete;

  private:
    std::vector<std::string> saved_;
};

enum class Output {
    FinalSnap,   // VLM_FINAL_SNAP
    FinalDump,   // VLM_FINAL_DUMP
    ScriptSnap,  // snap: before the key that ends the program
    ScriptDump,  // dump: before that key
    LastSnap,    // snap: after the last key, so at the program's end
};

const char* WhatOf(Output output) {
    switch (output) {
        case Output::FinalSnap:
            return "final snap";
        case Output::FinalDump:
            return "final dump";
        case Output::ScriptDump:
            return "dump";
        default:
            return "snap";
    }
}

bool IsSnap(Output output) {
    return output == Output::FinalSnap || output == Output::ScriptSnap ||
           output == Output::LastSnap;
}

TEST(RunOutputs, AFileThatCannotBeWrittenFailsARunThatEndedWithZero) {
    struct Case {
        Output output;
        bool folderThere;  // false: the file goes into a folder that does not exist
        const char* key;   // the probe's exit code as typed; "" uses the script up (124)
        int code;
    };
    const Case cases[] = {
        {Output::FinalSnap, true, "0", 0},   {Output::FinalSnap, false, "0", 2},
        {Output::FinalSnap, true, "7", 7},   {Output::FinalSnap, false, "7", 7},
        {Output::FinalSnap, false, "", 124}, {Output::FinalDump, true, "0", 0},
        {Output::FinalDump, false, "0", 2},  {Output::FinalDump, true, "7", 7},
        {Output::FinalDump, false, "7", 7},  {Output::ScriptSnap, true, "0", 0},
        {Output::ScriptSnap, false, "0", 2}, {Output::ScriptSnap, true, "7", 7},
        {Output::ScriptSnap, false, "7", 7}, {Output::ScriptSnap, false, "", 124},
        {Output::ScriptDump, true, "0", 0},  {Output::ScriptDump, false, "0", 2},
        {Output::ScriptDump, true, "7", 7},  {Output::ScriptDump, false, "7", 7},
        {Output::LastSnap, true, "0", 0},    {Output::LastSnap, false, "0", 2},
        {Output::LastSnap, false, "7", 7},
    };
    CleanSettings clean;
    vlmtest::ScratchDir dir;
    int number = 0;
    for (const Case& c : cases) {
        const std::string name =
            "out" + std::to_string(number++) + (IsSnap(c.output) ? ".png" : ".txt");
        const std::string file = c.folderThere ? dir.Path(name) : dir.Path("no/such/" + name);
        SCOPED_TRACE(std::string(WhatOf(c.output)) + " " + file + ", key '" + c.key + "'");

        vlmtest::ProgramOptions options;
        options.directory = dir.path();
        options.keys = c.key;
        switch (c.output) {
            case Output::FinalSnap:
                options.environment["VLM_FINAL_SNAP"] = file;
                break;
            case Output::FinalDump:
                options.environment["VLM_FINAL_DUMP"] = file;
                break;
            case Output::ScriptSnap:
                options.keys = "snap:" + file + " " + c.key;
                break;
            case Output::ScriptDump:
                options.keys = "dump:" + file + " " + c.key;
                break;
            case Output::LastSnap:
                options.keys = std::string(c.key) + " snap:" + file;
                break;
        }
        const vlmtest::ProgramRun run = vlmtest::RunPackProgram("exit_probe", options);
        EXPECT_EQ(run.exitCode, c.code) << run.err;

        const std::string unwritten = "exit_probe: " + std::string(WhatOf(c.output)) + " " + file +
                                      ": No such file or directory\n";
        if (c.folderThere) {
            EXPECT_GT(std::filesystem::file_size(file), 0u);
            EXPECT_EQ(run.err, "");
        } else if (c.code == 124) {
            // Beside the note of the used-up script.
            EXPECT_NE(run.err.find(unwritten), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, unwritten);
        }
    }
}

}  // namespace
