// The machine's VLM_ settings of the shell that started the tests, kept out of a test: a person
// who exported VLM_AUDIO or VLM_CLOCK for their own runs must not change what a test sees.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vlmtest {

// Every VLM_ variable of this process as (name, value).
inline std::vector<std::pair<std::string, std::string>> VlmSettings() {
    std::vector<std::pair<std::string, std::string>> settings;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (text.rfind("VLM_", 0) == 0 && equals != std::string::npos)
            settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return settings;
}

// Removes every VLM_ variable (names first: unsetenv changes environ under a walk).
inline void ClearVlmSettings() {
    for (const auto& [name, value] : VlmSettings()) ::unsetenv(name.c_str());
}

// No VLM_ variable while this lives; the caller's set comes back afterwards, and whatever the
// test set goes.
class CleanSettings {
  public:
    CleanSettings() : saved_(VlmSettings()) { ClearVlmSettings(); }
    ~CleanSettings() {
        ClearVlmSettings();
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    CleanSettings(const CleanSettings&) = delete;
    CleanSettings& operator=(const CleanSettings&) = delete;

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace vlmtest
