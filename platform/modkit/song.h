// A loaded module as the kit's mix reads it. The library behind it lives in the music module
// (openmpt/openmpt_song.cpp, vlm-openmpt.so beside the program); the program sees only this.
// Nothing here throws: a song that breaks says so and stays broken.
#pragma once
#include <cstddef>
#include <cstdint>

namespace modkit {

class Song {
  public:
    virtual ~Song() = default;
    // Up to `count` mono samples at `rate` into `mono`: how many, 0 at the song's end. False when
    // the song broke.
    virtual bool Read(int rate, size_t count, int16_t* mono, size_t& got) = 0;
    // Where the song is now.
    virtual int Order() = 0;
    virtual int Row() = 0;
    // Back to order 0, row 0; false when the song broke.
    virtual bool Restart() = 0;
    // 0.0 to 1.0, for the channels the module has.
    virtual void SetChannelVolume(int channel, double volume) = 0;
};

}  // namespace modkit
