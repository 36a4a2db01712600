// The 256-colour graphics calls the picture viewers use: install a user driver, start graphics,
// its result, and set one pixel. The driver is the "SVGA256.BGI" file of driver_image.h, loaded
// into the heap and checked; it is data, and nothing in it is ever run. Its six modes go onto the
// video BIOS's own 256-colour modes.
//
// Graphics ends with any BIOS mode set (the way back to text): what InitGraph took, the loaded
// driver, is given back then, and by an InitGraph that fails, so that pictures can follow one
// another for as long as a run lasts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/heap.h"

namespace bgi {

// Graphics results, the driver interface's usual numbers.
inline constexpr int16_t kOk = 0;
inline constexpr int16_t kNoInitGraph = -1;      // graphics is not on
inline constexpr int16_t kNotDetected = -2;      // no driver answered the detection
inline constexpr int16_t kFileNotFound = -3;     // the driver file is not there
inline constexpr int16_t kInvalidDriver = -4;    // the file is not the driver asked for
inline constexpr int16_t kNoLoadMemory = -5;     // the heap cannot hold the driver
inline constexpr int16_t kInvalidMode = -10;     // the mode is not one of the driver's or the VGA's
inline constexpr int16_t kError = -11;           // the user-driver table is full
inline constexpr int16_t kIoError = -12;         // the driver file cannot be read
inline constexpr int16_t kInvalidVersion = -18;  // a driver file of another layout

// Driver 0 asks InitGraph to detect the driver through the installed detect routines.
inline constexpr int16_t kDetect = 0;
// Installed user drivers get numbers from here on, in the order they were first installed.
inline constexpr int16_t kFirstUserDriver = 10;
inline constexpr size_t kMaxUserDrivers = 10;

// A user driver's detect routine: the driver's mode to use, or a negative answer when the
// hardware has none it can show.
using DetectRoutine = int16_t (*)();

// What the graphics layer keeps for one machine (a member of the Machine, like its devices).
struct GraphicsState {
    struct UserDriver {
        std::string name;  // upper case
        DetectRoutine detect = nullptr;
    };
    std::vector<UserDriver> userDrivers;
    int16_t result = kOk;  // what GraphResult answers next
    bool active = false;
    int16_t driver = 0, mode = 0;
    uint16_t width = 0, height = 0;
    heap::Block driverImage;  // the loaded driver file while graphics is on

    // Gives back what graphics took; graphics is off afterwards.
    void Release();
    // The video BIOS has set a mode: graphics, if it was on, is left.
    void OnModeSet() {
        if (active || driverImage.size()) Release();
    }
};

// Installs (or, for a name already there, compared without case, replaces the detect routine of)
// a user driver whose file is NAME.BGI. Answers its driver number, or kError when the table is
// full.
int16_t InstallUserDriver(std::string_view name, DetectRoutine detect);

// Starts graphics. Driver kDetect: the installed detect routines are asked in order and the
// first that answers a mode picks its driver (`driver` and `mode` then say which); another driver
// number names an installed user driver and `mode` its mode. The driver file NAME.BGI is loaded
// from `driverDirectory`, or from the current directory when it is not there, and checked; then
// the display switches to the mode, cleared. GraphResult tells how it went; on failure graphics
// stays off, `driver` holds the result, and nothing is kept.
void InitGraph(int16_t& driver, int16_t& mode, std::string_view driverDirectory);

// The result of the last graphics call (kOk or a negative number); reading it resets it to kOk.
int16_t GraphResult();

// Sets one pixel to colour 0-255. Coordinates are taken wide, so a caller's sum of an offset and
// a position never wraps back onto the screen; pixels outside the screen, and every pixel while
// graphics is off, are dropped.
void PutPixel(int32_t x, int32_t y, uint8_t colour);

// Sets `count` pixels of one row from (x, y) rightwards to `colours`, exactly as that many
// PutPixel calls would: what falls outside the screen is dropped.
void PutPixelRow(int32_t x, int32_t y, const uint8_t* colours, uint32_t count);

// The size of the screen while graphics is on (0 x 0 otherwise).
uint16_t MaxWidth();
uint16_t MaxHeight();

// The video BIOS mode that shows a driver mode, 0 when there is none.
uint8_t BiosModeFor(int16_t mode);

}  // namespace bgi
