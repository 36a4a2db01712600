#include "platform/modkit/module_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace modkit {

namespace {

// The tagged layout: title, 31 sample headers, song length, restart byte, 128 orders, tag.
constexpr size_t kSampleHeaders = 20, kSampleHeaderSize = 30, kSamples = 31;
constexpr size_t kSongLength = 950, kOrders = 952, kTag = 1080, kPatterns = 1084;
constexpr size_t kRowsBytesPerChannel = 64 * 4;

uint16_t Big16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

bool Has(std::span<const uint8_t> bytes, size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Channels of the tags taken here for sure; 0 for any other (the library knows more, some with
// quirks of their own: those go to its load).
int TagChannels(std::span<const uint8_t> bytes) {
    const auto c = [&](size_t i) { return static_cast<char>(bytes[kTag + i]); };
    if (Has(bytes, kTag, "M.K.") || Has(bytes, kTag, "M!K!") || Has(bytes, kTag, "FLT4")) return 4;
    if (c(0) >= '1' && c(0) <= '9' && Has(bytes, kTag + 1, "CHN")) return c(0) - '0';
    if (c(0) >= '1' && c(0) <= '3' && c(1) >= '0' && c(1) <= '9' && Has(bytes, kTag + 2, "CH")) {
        const int channels = (c(0) - '0') * 10 + (c(1) - '0');
        return channels >= 10 && channels <= 32 ? channels : 0;
    }
    return 0;
}

// Whether another format the library knows could claim the file: their marks at the start, where a
// module has its title, and the few that sit further in (inside the first sample headers, the
// order list, the patterns).
bool AnotherFormatsMark(std::span<const uint8_t> bytes) {
    // A title is text: anything else at the start may be another format's binary header.
    for (size_t i = 0; i < kSampleHeaders; ++i)
        if (bytes[i] != 0 && (bytes[i] < 0x20 || bytes[i] > 0x7E)) return true;
    // clang-format off
    static constexpr std::string_view kAtStart[] = {
        "Extended Module", "IMPM", "MTM", "MMD", "DMDL", "DBM0", "if", "JN", "FAR", "Extreme",
        "AMShdr", "OKTA", "MAS_UTrack", "DDMF", "RIFF", "DSMF", "ASYLUM", "AMF", "PSM", "MT20",
        "GDM", "DIGI", "D.T.", "PLM", "MUSE", "FORM", "STP3", "MO3", "FMTracker", "GT2", "GTK",
        "ziRCON", "XPKF", "PP20", "MThd", "SymM", "CDFM", "MMCMP", "SCRM", "PTMF", "IM10", "SONG"};
    for (std::string_view magic : kAtStart)
        if (Has(bytes, 0, magic)) return true;
    static constexpr struct {
        size_t at;
        std::string_view magic;
    } kInside[] = {{20, "!Scream!"}, {20, "BMOD2STM"}, {20, "WUZAMOD!"},
                   {44, "SCRM"},     {44, "PTMF"},     {60, "SCRM"},
                   {60, "IM10"},     {60, "SONG"},     {124, "SONG"},
                   {952, "KRIS"},    {1464, {"MTN\0", 4}}, {1464, "IT10"}};
    // clang-format on
    for (const auto& mark : kInside)
        if (Has(bytes, mark.at, mark.magic)) return true;
    return false;
}

}  // namespace

ModuleCheck CheckModule(std::span<const uint8_t> bytes) {
    ModuleCheck check;
    // Every module of the family is longer: the tagged kind has its tag at 1080, the untagged one
    // a 600-byte header and a whole first pattern.
    if (bytes.size() < kPatterns) {
        check.verdict = ModuleCheck::NotAModule;
        return check;
    }
    const int channels = TagChannels(bytes);
    if (channels == 0 || AnotherFormatsMark(bytes)) return check;

    uint32_t sampleBytes = 0, sampleBytesKept = 0;
    for (size_t i = 0; i < kSamples; ++i) {
        const size_t at = kSampleHeaders + i * kSampleHeaderSize;
        const uint32_t length = Big16(bytes, at + 22) * 2u;
        const uint8_t finetune = bytes[at + 24], volume = bytes[at + 25];
        const uint32_t loopStart = Big16(bytes, at + 26);
        // The library scores such values as garbage; a header with any goes to its judgement.
        if (volume > 64 || finetune > 15 || loopStart > length) return check;
        sampleBytes += length;
        sampleBytesKept += length == 2 ? 0 : length;
    }
    const uint8_t songLength = bytes[kSongLength];
    if (songLength == 0 || songLength > 128) return check;
    uint8_t highest = 0;
    for (size_t i = 0; i < 128; ++i) {
        // Orders past 127 have meanings of their own to the library.
        if (bytes[kOrders + i] > 127) return check;
        highest = std::max(highest, bytes[kOrders + i]);
    }
    const size_t patterns = size_t{highest} + 1;
    const size_t patternBytes = patterns * static_cast<size_t>(channels) * kRowsBytesPerChannel;
    if (kPatterns + patternBytes > bytes.size()) return check;
    // An "M.K." file exactly as long as an eight-channel reading wants may be a Mod's Grave one.
    if (Has(bytes, kTag, "M.K.")) {
        const size_t eightChannels = kPatterns + patterns * 8 * kRowsBytesPerChannel;
        if ((bytes.size() & ~size_t{1}) == eightChannels + sampleBytes ||
            bytes.size() == eightChannels + sampleBytesKept)
            return check;
    }
    check.verdict = ModuleCheck::Playable;
    check.type = "mod";
    check.channels = channels;
    return check;
}

}  // namespace modkit
