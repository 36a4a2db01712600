// What the kit plays: a tracker module of the MOD family (the tagged "mod" files and the untagged
// 15-sample ones), read from memory by libopenmpt. Everything else the library would play (XM,
// S3M, IT, ...) is refused, and so is a song that starts with no pattern to play.
//
// The library is reached through the music module, vlm-openmpt.so beside the program, loaded at
// the first load of a module: a run that never loads one (headless, where the quick look at the
// header answers for it) never maps the library and the ones under it.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/modkit/song.h"

namespace modkit {

using SongPtr = std::unique_ptr<Song>;

struct LoadedModule {
    SongPtr song;      // null: not a module the kit plays
    std::string type;  // the library's name of the format
    int channels = 0;
    std::string noLibrary;  // why the music module could not be had; "" when it was
};

inline constexpr char kMusicModuleFile[] = "vlm-openmpt.so";

// Never throws for any bytes: whatever the library throws means "not a module". The library's
// log goes nowhere.
LoadedModule LoadModule(std::span<const uint8_t> bytes);

}  // namespace modkit

// The music module's one entry: the load itself, for LoadModule.
extern "C" void vlm_openmpt_load(const uint8_t* data, size_t size, modkit::LoadedModule& loaded);
