#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/common/clean_settings.h"

namespace platform {
namespace {

MachineOptions WithKeys(const char* keys) {
    HeadlessOptions options;
    options.keys = keys;
    return options;
}

std::vector<Key> ReadKeys(size_t count) {
    std::vector<Key> keys;
    while (keys.size() < count) keys.push_back(kbd::ReadKey());
    return keys;
}

TEST(KeyScript, TokensBecomeBiosKeys) {
    struct Case {
        const char* script;
        std::vector<Key> keys;
    } cases[] = {
        {"Enter Esc Tab Backspace", {{0x0D, 0x1C}, {0x1B, 0x01}, {0x09, 0x0F}, {0x08, 0x0E}}},
        {"Up Down Left Right", {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
        {"Home End PgUp PgDn", {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}}},
        {"F1 F10 F11 F12", {{0, 0x3B}, {0, 0x44}, {0, 0x85}, {0, 0x86}}},
        {"Ctrl-A Ctrl-C Ctrl-Z", {{0x01, 0x1E}, {0x03, 0x2E}, {0x1A, 0x2C}}},
        {"a A 1 \"", {{'a', 0x1E}, {'A', 0x1E}, {'1', 0x02}, {'"', 0x28}}},
        {"\"x y\"", {{'x', 0x2D}, {' ', 0x39}, {'y', 0x15}}},
        {"\"say \\\"hi\\\"\"",
         {{'s', 0x1F},
          {'a', 0x1E},
          {'y', 0x15},
          {' ', 0x39},
          {'"', 0x28},
          {'h', 0x23},
          {'i', 0x17},
          {'"', 0x28}}},
    };
    for (const auto& c : cases) {
        Machine pc(WithKeys(c.script));
        MachineScope scope(pc);
        EXPECT_EQ(ReadKeys(c.keys.size()), c.keys) << c.script;
        EXPECT_EQ(pc.clock.Now(), 0) << "a blocking read gets its key at once: " << c.script;
    }
}

TEST(KeyScript, BadScriptsAreRefusedWithTheToken) {
    struct Case {
        std::string script;
        std::string shown;  // the token as the message names it
    } cases[] = {
        {"wait:x", "wait:x"},
        {"a \"open", "\"open"},
        {"Foo", "Foo"},
        {"hold:Nope", "hold:Nope"},
        {"snap:", "snap:"},
        {"mark:", "mark:"},
        {"Ctrl-1", "Ctrl-1"},
        // Function keys only as written, however large the number.
        {"F99999999999", "F99999999999"},
        {"hold:F99999999999", "hold:F99999999999"},
        {"release:F99999999999", "release:F99999999999"},
        {"F010", "F010"},
        {"F0", "F0"},
        {"F13", "F13"},
        {"wait:9999999999", "wait:9999999999"},
        // Broken UTF-8 in a single character, a text and a burst.
        {"\xC0\x80", "\\xC0\\x80"},  // overlong NUL
        {"\"a\xC0\x80\"", "\"a\\xC0\\x80\""},
        {"burst:\"\xF8\x80\x80\x80\"", "burst:\"\\xF8\\x80\\x80\\x80\""},  // over range
        {"\xF8\x80\x80\x80", "\\xF8\\x80\\x80\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past 10FFFFh
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xE0\x80\xA9", "\\xE0\\x80\\xA9"},           // overlong ©
        {"\xC3)", "\\xC3)"},                           // truncated before a character
        {"\"ab\xC3\"", "\"ab\\xC3\""},                 // truncated at the quote
        {"burst:\"\xC3\"", "burst:\"\\xC3\""},
        {"\x80", "\\x80"},  // a continuation byte alone
        {"\xFF", "\\xFF"},
        // Raw control bytes, and glyphs that would type a control character.
        {"\x03", "\\x03"},
        {"\"a\x03"
         "b\"",
         "\"a\\x03b\""},
        {"burst:\"\x1B\"", "burst:\"\\x1B\""},
        {"\x7F", "\\x7F"},
        {"\"\xE2\x99\xA5\"", "\"\\xE2\\x99\\xA5\""},  // the heart is 03h
        // Characters code page 437 does not have.
        {"\xE2\x82\xAC", "\\xE2\\x82\\xAC"},  // the euro sign
        {"burst:\"\xF0\x9F\x98\x80\"", "burst:\"\\xF0\\x9F\\x98\\x80\""},
    };
    for (const auto& c : cases) {
        try {
            MakeKeyScript(c.script);
            ADD_FAILURE() << "accepted: " << c.shown;
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("VLM_KEYS"), std::string::npos) << message;
            EXPECT_TRUE(message.ends_with(": " + c.shown)) << message;
        }
    }
}

TEST(KeyScript, TextTypesCodePage437) {
    Machine pc(WithKeys("\xC3\xA9 \"\xE2\x96\x91\xC3\x9F\" burst:\"\xC2\xA3\""));
    MachineScope scope(pc);
    EXPECT_EQ(ReadKeys(4), (std::vector<Key>{{0x82, 0}, {0xB0, 0}, {0xE1, 0}, {0x9C, 0}}));
}

TEST(KeyScript, WaitDelaysTheNextKeyInProgramTime) {
    Machine pc(WithKeys("a wait:500 b"));
    MachineScope scope(pc);
    kbd::ReadKey();
    timer::Delay(100);
    kbd::ReadKey();
    EXPECT_EQ(pc.clock.Now(), 600'000);
}

TEST(KeyScript, PolledKeyComesAfterAHundredMillisecondsOfEmptyPolls) {
    Machine pc(WithKeys("x"));
    MachineScope scope(pc);
    int polls = 0;
    while (!kbd::KeyAvailable()) ++polls;
    EXPECT_EQ(pc.clock.Now(), 100'000);
    EXPECT_EQ(polls, 100);
    EXPECT_EQ(kbd::ReadKey(), (Key{'x', 0x2D}));
}

TEST(KeyScript, SingleLooksDoNotMakeAKeyArrive) {
    Machine pc(WithKeys("x"));
    MachineScope scope(pc);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(kbd::KeyAvailable());
        timer::Delay(500);  // a flush now and then, far apart
    }
}

TEST(KeyScript, BurstTypesAheadAtOnce) {
    Machine pc(WithKeys("burst:\"abc\" d"));
    MachineScope scope(pc);
    kbd::ReadKey();
    EXPECT_EQ(pc.keyboard.Count(), 2u);
}

TEST(KeyScript, HoldAndReleaseReachPort60WithoutAKeyboardLook) {
    Machine pc(WithKeys("a wait:300 hold:Esc wait:200 release:Esc"));
    MachineScope scope(pc);
    kbd::ReadKey();
    // Each read costs a couple of microseconds of program time, the delays the rest.
    while (kbd::Port60() != 0x01) timer::Delay(10);
    EXPECT_GE(pc.clock.Now(), 300'000);
    EXPECT_LT(pc.clock.Now(), 300'000 + 10'000);
    while (kbd::Port60() != 0x81) timer::Delay(10);
    EXPECT_GE(pc.clock.Now(), 500'000);
    EXPECT_LT(pc.clock.Now(), 500'000 + 10'000);
}

TEST(KeyScript, CtrlBreakSetsTheBreakFlag) {
    Machine pc(WithKeys("CtrlBreak"));
    MachineScope scope(pc);
    EXPECT_EQ(kbd::ReadKey(), (Key{0, 0}));
    EXPECT_TRUE(pc.keyboard.BreakPending());
}

TEST(KeyScript, UsedUpScriptEndsAWaitAfterTenSeconds) {
    for (bool polling : {false, true}) {
        Machine pc(WithKeys("a"));
        MachineScope scope(pc);
        kbd::ReadKey();
        const int64_t start = pc.clock.Now();
        if (polling)
            EXPECT_THROW(while (!kbd::KeyAvailable()){}, ScriptExhausted);
        else
            EXPECT_THROW(kbd::ReadKey(), ScriptExhausted);
        EXPECT_EQ(pc.clock.Now() - start, 10'000'000) << polling;
    }
}

TEST(KeyScript, DumpRunsJustBeforeTheNextKey) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vlm-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string before = (dir / "before.txt").string(), last = (dir / "last.txt").string();
    const std::string script = "dump:" + before + " a dump:" + last;
    {
        Machine pc(WithKeys(script.c_str()));
        MachineScope scope(pc);
        pc.video.PutCell(0, 0, {'Q', 0x07});
        kbd::ReadKey();
        EXPECT_TRUE(std::filesystem::exists(before));
        EXPECT_FALSE(std::filesystem::exists(last));
        pc.Finish();  // the end of the script runs at the end of the run
        EXPECT_TRUE(std::filesystem::exists(last));
    }
    std::filesystem::remove_all(dir);
}

// A front end a person types on: one key once the program has waited long enough.
struct TypingHost final : Host {
    void Pump(Machine& machine) override {
        if (machine.clock.Now() >= typeAt && machine.keyboard.Empty())
            machine.keyboard.Push({'z', 0x2C}), typeAt = INT64_MAX;
    }
    bool Interactive() const override { return true; }
    void WaitForInput(Machine&, int64_t) override {}
    int64_t typeAt = INT64_MAX;
};

TEST(KeyScript, APersonTakesOverOnceTheLastDumpHasRun) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vlm-handover-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string last = (dir / "last.txt").string();
    const std::string script = "a dump:" + last;
    {
        Machine pc(WithKeys(script.c_str()));
        MachineScope scope(pc);
        auto host = std::make_unique<TypingHost>();
        TypingHost& person = *host;
        pc.host = std::move(host);
        EXPECT_EQ(kbd::ReadKey(), (Key{'a', 0x1E}));
        const int64_t start = pc.clock.Now();
        person.typeAt = start + 2'000'000;
        // The trailing dump runs at this wait; then the person's key is read, not a used-up
        // script waited out.
        EXPECT_EQ(kbd::ReadKey(), (Key{'z', 0x2C}));
        EXPECT_TRUE(std::filesystem::exists(last));
        EXPECT_LT(pc.clock.Now() - start, 2'100'000);
    }
    std::filesystem::remove_all(dir);
}

int WaitForever() {
    kbd::ReadKey();
    return 0;
}

TEST(RunProgram, UsedUpScriptEndsTheRunWith124) {
    const vlmtest::CleanSettings clean;
    ::setenv("VLM_DISPLAY", "none", 1);
    ::setenv("VLM_KEYS", "", 1);
    EXPECT_EQ(RunProgram("waiter", WaitForever), 124);
}

TEST(RunProgram, AMalformedScriptEndsTheRunWith2AndNamesTheToken) {
    const vlmtest::CleanSettings clean;
    ::setenv("VLM_DISPLAY", "none", 1);
    ::setenv("VLM_KEYS", "a F99999999999", 1);
    testing::internal::CaptureStderr();
    const int code = RunProgram("waiter", WaitForever);
    const std::string message = testing::internal::GetCapturedStderr();
    ::unsetenv("VLM_KEYS");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(message, "waiter: unknown key in VLM_KEYS: F99999999999\n");
}

int ThrowsOutOfMemory() {
    throw std::bad_alloc();
}

int ThrowsAFault() {
    throw std::out_of_range("index 7 of 3");
}

// However a program ends, its last screen is written and the run ends with a number.
TEST(RunProgram, AnExceptionThatNoOneCatchesStillEndsTheRunProperly) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vlm-fault-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string dump = (dir / "final.txt").string();
    const vlmtest::CleanSettings clean;
    ::setenv("VLM_DISPLAY", "none", 1);
    ::setenv("VLM_KEYS", "", 1);
    ::setenv("VLM_FINAL_DUMP", dump.c_str(), 1);
    struct Case {
        int (*main)();
        int code;
    };
    for (const Case& c : {Case{ThrowsOutOfMemory, 203}, Case{ThrowsAFault, 1}}) {
        std::filesystem::remove(dump);
        EXPECT_EQ(RunProgram("faulty", c.main), c.code);
        EXPECT_TRUE(std::filesystem::exists(dump)) << c.code;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
