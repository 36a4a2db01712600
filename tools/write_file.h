// The build tools' one way of writing what they made: the whole file or an exception.
#pragma once
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tools {

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tools
