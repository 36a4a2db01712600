// A folder of its own for the files a fuzz target hands its reader, under TMPDIR (where the run
// keeps its scratch files) or else /tmp: made by the first input, gone with everything in it when
// the fuzzer ends. (A finding ends the fuzzer at once, and the folder stays beside the finding.)
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vlmfuzz {

class ScratchFolder {
  public:
    // `name`: what the folder's name starts with.
    explicit ScratchFolder(const std::string& name) {
        std::string pattern = TemporaryRoot() + "/" + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

    static std::string TemporaryRoot() {
        const char* root = std::getenv("TMPDIR");
        return root && *root == '/' ? root : "/tmp";
    }

  private:
    std::string path_;
};

}  // namespace vlmfuzz
