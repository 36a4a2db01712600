#include "platform/machine/fatal.h"

#include <cstdio>
#include <string_view>

namespace platform {

ErrorPlace ErrorPlace::From(const std::source_location& where) {
    // Only the file's own name counts, so the place does not depend on where the tree is built.
    std::string_view file = where.file_name();
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    uint32_t hash = 2166136261u;
    for (char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return {static_cast<uint16_t>(hash >> 16 ^ hash), static_cast<uint16_t>(where.line())};
}

FatalError::FatalError(int code, ErrorPlace place)
    : std::runtime_error(RuntimeErrorText(code, place)), code_(code), place_(place) {}

std::string RuntimeErrorText(int code, ErrorPlace place) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code & 0xFF, place.segment,
                  place.offset);
    return text;
}

}  // namespace platform
