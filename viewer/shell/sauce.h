// The artist and title of every listed file, from the SAUCE record at its end.
#pragma once
#include <cstdint>
#include <string_view>

#include "viewer/shell/short_string.h"

inline constexpr std::string_view kNoArtist = "err... ??";
inline constexpr std::string_view kNoDescription = "No Description ...";

// A string of up to 255 characters with its length byte first, as the 129 bytes before a file's
// end fill it: the byte before the record is the length, the record characters 1 to 128.
struct SauceBuffer {
    uint8_t bytes[256] = {};
    uint8_t length() const { return bytes[0]; }
};

// "SAUCE" somewhere within the buffer's current length.
bool HasSauceTag(const SauceBuffer& buffer);

// Fills artist and description of elements 1 to fileCount; "TEMP.$$$" is passed over.
void ReadDescriptions();
