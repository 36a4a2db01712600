// Makes one of our music modules from its source (viewer/music/*.txt): synthesised instruments
// and tracker rows into a four-channel ProTracker module. The source's format is described in
// tools/module_source.h.
//
//   make_module SOURCE.txt OUT.MOD
//
// A fault in the source is told as "SOURCE:LINE: what" and nothing is written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/mod_file.h"
#include "tools/module_source.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Through a file beside the result, so that a build cut short leaves no half module behind.
void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path partial = path;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::filesystem::rename(partial, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_module SOURCE.txt OUT.MOD\n");
        return 2;
    }
    const std::string source = argv[1];
    try {
        const std::string bytes = mod_file::ModuleBytes(module_source::ParseSong(ReadAll(source)));
        WriteAll(argv[2], bytes);
    } catch (const module_source::SourceError& e) {
        if (e.Line() > 0)
            std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), e.Line(), e.what());
        else
            std::fprintf(stderr, "%s: %s\n", source.c_str(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_module: %s\n", e.what());
        return 1;
    }
    return 0;
}
