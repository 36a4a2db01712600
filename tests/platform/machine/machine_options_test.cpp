// The machine's settings from the VLM_ variables and their defaults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace platform {
namespace {

// Sets the variables of one case and puts the old values back afterwards.
class Environment {
  public:
    Environment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~Environment() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    void Set(const char* name, const char* value) { ::setenv(name, value, 1); }

  private:
    static constexpr const char* kNames[] = {
        "VLM_DISPLAY",    "VLM_CLOCK",      "VLM_AUDIO",     "VLM_SOUND",   "DISPLAY",
        "WAYLAND_DISPLAY", "VLM_KEYS",      "VLM_KEYS_FILE", "VLM_FIGURES", "VLM_FINAL_SNAP",
        "VLM_FINAL_DUMP"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(MachineOptions, DefaultsFollowTheFrontEndAndTheSoundsDestination) {
    struct Case {
        const char* display;  // VLM_DISPLAY
        const char* audio;    // VLM_AUDIO, nullptr: not set
        ClockKind clock;
        AudioKind audioKind;
        SoundHardware sound;
    };
    const Case cases[] = {
        {"sdl", nullptr, ClockKind::Real, AudioKind::Sdl, SoundHardware::SoundBlaster},
        {"tty", nullptr, ClockKind::Real, AudioKind::Sdl, SoundHardware::SoundBlaster},
        {"none", nullptr, ClockKind::Virtual, AudioKind::None, SoundHardware::None},
        {"none", "wav:out.wav", ClockKind::Virtual, AudioKind::Wav, SoundHardware::SoundBlaster},
        {"sdl", "none", ClockKind::Real, AudioKind::None, SoundHardware::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + (c.audio ? c.audio : "-"));
        Environment environment;
        environment.Set("VLM_DISPLAY", c.display);
        if (c.audio) environment.Set("VLM_AUDIO", c.audio);
        const MachineOptions options = OptionsFromEnvironment("test");
        EXPECT_EQ(options.clock, c.clock);
        EXPECT_EQ(options.audio, c.audioKind);
        EXPECT_EQ(options.sound, c.sound);
    }
}

TEST(MachineOptions, AWindowWhereADisplayIsNamedAndOtherwiseNever) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        Environment environment;
        environment.Set(variable, ":0");
        EXPECT_EQ(OptionsFromEnvironment("test").display, DisplayKind::Sdl) << variable;
    }
    Environment environment;
    EXPECT_NE(OptionsFromEnvironment("test").display, DisplayKind::Sdl);
}

TEST(MachineOptions, ValuesGivenAreTakenAndUnknownOnesNamed) {
    {
        Environment environment;
        environment.Set("VLM_DISPLAY", "none");
        environment.Set("VLM_CLOCK", "real");
        environment.Set("VLM_SOUND", "speaker");
        environment.Set("VLM_FINAL_DUMP", "end.txt");
        const MachineOptions options = OptionsFromEnvironment("test");
        EXPECT_EQ(options.clock, ClockKind::Real);
        EXPECT_EQ(options.sound, SoundHardware::Speaker);
        EXPECT_EQ(options.finalDump, "end.txt");
    }
    // The message names the variable and what it takes instead.
    const struct {
        const char* variable;
        const char* message;
    } unknown[] = {
        {"VLM_DISPLAY", "VLM_DISPLAY=bogus: unknown value; it takes sdl, tty or none"},
        {"VLM_CLOCK", "VLM_CLOCK=bogus: unknown value; it takes real or virtual"},
        {"VLM_AUDIO", "VLM_AUDIO=bogus: unknown value; it takes sdl, wav:FILE or none"},
        {"VLM_SOUND", "VLM_SOUND=bogus: unknown value; it takes sb, speaker or none"},
    };
    for (const auto& [variable, message] : unknown) {
        Environment environment;
        environment.Set(variable, "bogus");
        try {
            OptionsFromEnvironment("test");
            ADD_FAILURE() << variable << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// A script too long for the environment comes from a file; the two ways at once, or a file that
// cannot be read, are refused with the variable's name.
TEST(MachineOptions, TheKeyScriptFromAFile) {
    const std::string file = ::testing::TempDir() + "vlm-keys-file-" + std::to_string(::getpid());
    {
        FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("Down\nmark:here Enter", out);
        std::fclose(out);
    }
    {
        Environment environment;
        environment.Set("VLM_KEYS_FILE", file.c_str());
        environment.Set("VLM_FIGURES", "figures.txt");
        const MachineOptions options = OptionsFromEnvironment("test");
        EXPECT_EQ(options.keys, "Down\nmark:here Enter");
        EXPECT_EQ(options.figuresFile, "figures.txt");
    }
    const struct {
        const char *keys, *keysFile, *message;
    } refused[] = {
        {"Esc", file.c_str(), "VLM_KEYS and VLM_KEYS_FILE: give the key script one way"},
        {nullptr, "/nonexistent/keys.txt",
         "VLM_KEYS_FILE=/nonexistent/keys.txt: No such file or directory"},
    };
    for (const auto& c : refused) {
        Environment environment;
        if (c.keys) environment.Set("VLM_KEYS", c.keys);
        environment.Set("VLM_KEYS_FILE", c.keysFile);
        try {
            OptionsFromEnvironment("test");
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    std::remove(file.c_str());
}

}  // namespace
}  // namespace platform
