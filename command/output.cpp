#include "command/output.h"

#include <string>

namespace command {

namespace {

using platform::IoError;

constexpr uint8_t kCtrlZ = 0x1A;

// The device a name stands for, in any folder and with any extension, as DOS reads it.
std::string DeviceName(std::string_view name) {
    const size_t slash = name.find_last_of("\\:");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string device(name);
    for (char& c : device)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return device;
}

// >> goes on at the end, over the Ctrl-Z that ends a DOS text file.
IoError OpenAtEnd(std::string_view name, dos::File& file) {
    IoError error = dos::Open(name, dos::OpenMode::ReadWrite, file);
    if (error == IoError::FileNotFound) return dos::Create(name, file);
    if (error != IoError::None) return error;
    uint32_t size = 0;
    if ((error = file.Size(size)) != IoError::None) return error;
    if (size > 0) {
        uint8_t last = 0;
        uint32_t moved = 0;
        if ((error = file.Seek(size - 1)) != IoError::None) return error;
        if ((error = file.Read(&last, 1, moved)) != IoError::None) return error;
        if (moved == 1 && last == kCtrlZ) --size;
    }
    return file.Seek(size);
}

}  // namespace

std::optional<Failure> Output::Open(const std::optional<Redirection>& redirection) {
    kind_ = Kind::Standard;
    if (!redirection) return std::nullopt;
    const std::string device = DeviceName(redirection->file);
    if (device == "CON") return std::nullopt;
    if (device == "NUL") {
        kind_ = Kind::Null;
        return std::nullopt;
    }
    const IoError error = redirection->append ? OpenAtEnd(redirection->file, file_)
                                              : dos::Create(redirection->file, file_);
    if (error != IoError::None) return Failure{"File creation error", kDosError};
    kind_ = Kind::File;
    return std::nullopt;
}

std::optional<Failure> Output::Write(std::string_view text) {
    IoError error = IoError::None;
    switch (kind_) {
        case Kind::Standard:
            error = dos::WriteStdout(text);
            break;
        case Kind::Null:
            break;
        case Kind::File:
            error = dos::BlockWrite(file_, text.data(), static_cast<uint32_t>(text.size()));
            break;
    }
    if (error != IoError::None) return DosFailure(error);
    return std::nullopt;
}

std::optional<Failure> Output::Close() {
    if (kind_ != Kind::File) return std::nullopt;
    kind_ = Kind::Standard;
    if (const IoError error = file_.Close(); error != IoError::None) return DosFailure(error);
    return std::nullopt;
}

}  // namespace command
