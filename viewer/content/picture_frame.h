// What the two picture decoders share: the choice of the graphics mode by the picture's size, the
// start of graphics and its failure line, the centring, the colour table into the DAC, the read
// buffer over the picture file, the Esc test and the end of drawing.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/bgi/graphics.h"
#include "platform/dos/dos.h"
#include "platform/dos/heap.h"
#include "platform/hardware/keyboard.h"

// A graphics driver mode, 0-5, or kAutomaticMode: choose by the picture's size.
using PictureMode = uint8_t;
inline constexpr PictureMode kAutomaticMode = 255;

struct PictureScreen {
    PictureMode mode = 0;
    uint16_t width = 0, height = 0;
};

// Automatic: the first screen of 320x200, 640x350, 640x400, 640x480, 800x600 that holds the
// picture, else 1024x768 whatever the picture's size. A mode 0-5 is taken as asked, with its
// screen size; any other number counts as automatic.
PictureScreen ChoosePictureMode(uint16_t pictureWidth, uint16_t pictureHeight,
                                PictureMode requested);

// Where a picture goes on its screen: centred when the screen is larger, else at 0.
struct PictureOffsets {
    uint16_t x = 0, y = 0;
};
uint16_t CentringOffset(uint16_t screenSize, uint16_t pictureSize);
PictureOffsets CentrePicture(const PictureScreen& screen, uint16_t pictureWidth,
                             uint16_t pictureHeight);

inline constexpr std::string_view kUnsupportedModeLine =
    "unsupported video mode - try another one.";
inline constexpr std::string_view kPictureDriverName = "svga256";

// Sets the decoder's detect answer to `chosen`, installs the driver "svga256" with the decoder's
// detect routine (which answers that variable) and starts graphics from `driverDirectory`. True
// when graphics is on. When it is not, this routine itself writes the failure line
// "unsupported video mode - try another one." and a line end on the console at the cursor (the
// browser's screen is still up), so both decoders report it alike; the decoder then only closes
// its file and returns its status 0, having drawn nothing.
bool StartPictureGraphics(std::string_view driverDirectory, PictureMode chosen,
                          PictureMode& detectAnswer, bgi::DetectRoutine detect);

// Reads `byteCount` bytes (three for every colour) from the file's position into a heap block of
// that size and sends them to the DAC from entry 0, each shifted right by two (8-bit components
// to the DAC's 6 bits), red, green, blue in file order; the entries beyond keep what the mode set
// gave them. False, with the DAC untouched, when the file ends first: the decoder then gives up
// on the picture instead of ending the program. A heap block that cannot be had ends the program.
bool LoadDacPalette(dos::File& file, uint16_t byteCount);

// The read buffer over a picture's data: a heap block of up to 49,152 bytes, filled from the
// file's position, through which the decoder takes the data byte by byte.
//
// It ends where the data does: after the `dataBytes` that Start was given, or where the file
// ends if that comes first. NextPictureByte then answers false and hands out nothing, so a
// picture cut short never draws bytes left over from an earlier fill. The decoder does not touch
// the file itself while the reader is in use.
class PictureReader {
  public:
    static constexpr uint32_t kMaxBlockBytes = 49152;

    // Allocates min(dataBytes, 49,152) bytes and fills them from the file's current position.
    // False when there is no data at all to read (dataBytes 0, or the file ends there); the
    // reader has then ended. A heap block that cannot be had ends the program.
    bool Start(dos::File& file, uint32_t dataBytes);

    // The next data byte; false (byte untouched) once the data has ended.
    bool NextPictureByte(uint8_t& byte) {
        if (index_ == filled_ && !Refill()) return false;
        byte = block_.data()[index_++];
        return true;
    }
    bool ended() const { return ended_; }

    // For a decoder that takes the data in bulk: the bytes of the block not handed out yet (none
    // at the end of a fill, where NextPictureByte goes on), and Skip to hand out `count` of them.
    std::span<const uint8_t> Buffered() const { return {block_.data() + index_, filled_ - index_}; }
    void Skip(uint32_t count) { index_ += count; }

    // Gives the block back; the reader has ended.
    void Release();

    size_t blockBytes() const { return block_.size(); }

  private:
    bool Refill();

    heap::Block block_;
    dos::File* file_ = nullptr;
    uint32_t index_ = 0;
    uint32_t filled_ = 0;  // bytes of the block that the last fill read
    uint32_t left_ = 0;    // data bytes not yet read into the block
    bool ended_ = true;
};

// Port 60h holds the Esc key's press code: the user holds Esc down (or pressed it last).
inline constexpr uint8_t kEscPressCode = 0x01;
bool EscHeld();

// EscHeld for a loop that asks it at every step (the GIF decoder, after every code): the port's
// byte read straight from the keyboard, and the reads counted with it a batch at a time, so that
// the loop sees and costs exactly what as many EscHeld calls would (program time, the front
// end's turns, the key script's holds and releases) without a call into the machine each time.
// The reads not counted yet are counted when it goes.
class EscWatch {
  public:
    EscWatch();
    ~EscWatch();
    EscWatch(const EscWatch&) = delete;
    EscWatch& operator=(const EscWatch&) = delete;

    bool Held() {
        if (--untilTurn_ == 0) CountBatch();
        return *port60_ == kEscPressCode;
    }

  private:
    void CountBatch();

    platform::Keyboard& keyboard_;
    const uint8_t* port60_;
    uint32_t batch_;      // reads from the last count to the front end's next turn
    uint32_t untilTurn_;  // of them, not made yet
};

// The end of drawing, to the end or stopped by Esc: the reader's block goes, the file is closed,
// and the keys typed meanwhile (the Esc among them) are thrown away.
void EndPictureDrawing(PictureReader& reader, dos::File& file);
