// What the kit plays: a tracker module of the MOD family (the tagged "mod" files and the untagged
// 15-sample ones), read from memory by libopenmpt. Everything else the library would play (XM,
// S3M, IT, ...) is refused, and so is a song that starts with no pattern to play.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace modkit {

// A loaded module with what the library needs to keep it (song.h); only the mixer looks inside.
struct Song;
struct SongDeleter {
    void operator()(Song* song) const;
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

struct LoadedModule {
    SongPtr song;      // null: not a module the kit plays
    std::string type;  // the library's name of the format
    int channels = 0;
};

// Never throws for any bytes: whatever the library throws means "not a module". The library's
// log goes nowhere.
LoadedModule LoadModule(std::span<const uint8_t> bytes);

}  // namespace modkit
