/*
 * Keeps the current machine's graphics state and draws 8-bit pixels into its video memory. A
 * driver is installed by name first; InitGraph then picks one, loads and checks its file, sets the
 * BIOS mode and only after that marks graphics active. The pixel calls drop everything until then.
 * A failed start goes through Fail, which leaves the code for GraphResult.
 */
#include "platform/bgi/graphics.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/bgi/driver_image.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"

namespace bgi {

namespace {

using platform::IoError;

GraphicsState& State() {
    return platform::Current().graphics;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char above 7Fh can have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string DriverPath(std::string_view directory, std::string_view file) {
    std::string path(directory);
    // A bare drive such as "C:" gets no backslash, which would turn the drive's current directory
    // into its root.
    if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
    return path + std::string(file);
}

// Opens NAME.BGI in the driver directory, else in the current directory.
IoError OpenDriverFile(std::string_view directory, std::string_view name, dos::File& file) {
    const std::string fileName = std::string(name) + ".BGI";
    if (!directory.empty() &&
        dos::Open(DriverPath(directory, fileName), dos::OpenMode::Read, file) == IoError::None)
        return IoError::None;
    return dos::Open(fileName, dos::OpenMode::Read, file);
}

// Reads the driver file into a heap block of its own and checks it: kOk or the failure.
int16_t LoadDriver(GraphicsState& state, std::string_view directory, std::string_view name) {
    dos::File file;
    // Any failure to open, whatever its cause, is reported as a missing file.
    if (OpenDriverFile(directory, name, file) != IoError::None) return kFileNotFound;
    uint32_t size = 0;
    if (file.Size(size) != IoError::None) return kIoError;
    // Nothing but our driver's size is worth a block: a wrong file is refused before it costs
    // memory.
    if (size != kDriverFileBytes) return kInvalidDriver;
    if (heap::MaxAvail() < size) return kNoLoadMemory;
    heap::Block image = heap::Allocate(size);
    uint32_t moved = 0;
    // A short read counts as an I/O error even when the call itself succeeds.
    if (file.Read(image.data(), size, moved) != IoError::None || moved != size) return kIoError;
    switch (CheckDriverImage(std::span<const uint8_t>(image.data(), size))) {
        case DriverCheck::Ok:
            break;
        case DriverCheck::WrongVersion:
            return kInvalidVersion;
        // A wrong signature, another driver's name and a bad checksum all end up as the same
        // result.
        default:
            return kInvalidDriver;
    }
    // The file must be the driver that was asked for by name.
    if (Upper(name) != kDriverName) return kInvalidDriver;
    // The state takes the block only after every check, so a refused file never reaches
    // driverImage.
    state.driverImage = std::move(image);
    return kOk;
}

// Overwrites the caller's driver number with the error, so a caller that wants to detect again
// must set kDetect anew.
int16_t Fail(GraphicsState& state, int16_t& driver, int16_t result) {
    state.Release();
    state.result = result;
    driver = result;
    return result;
}

}  // namespace

// The installed drivers and the pending result survive this, so graphics can be started again
// without installing anything.
void GraphicsState::Release() {
    driverImage = heap::Block();
    active = false;
    width = height = 0;
}

uint8_t BiosModeFor(int16_t mode) {
    namespace vm = platform::vmode;
    switch (mode) {
        case 0:
            return vm::kVga320x200;
        case 1:
            return vm::kSvga640x400;
        case 2:
            return vm::kSvga640x480;
        case 3:
            return vm::kSvga800x600;
        case 4:
            return vm::kSvga1024x768;
        case 5:
            return vm::kSvga640x350;
        default:
            return 0;
    }
}

int16_t InstallUserDriver(std::string_view name, DetectRoutine detect) {
    GraphicsState& state = State();
    const std::string upper = Upper(name);
    auto& drivers = state.userDrivers;
    const auto known = std::find_if(drivers.begin(), drivers.end(),
                                    [&](const auto& driver) { return driver.name == upper; });
    if (known != drivers.end()) {
        // Only the routine changes; the entry keeps its place, so a number handed out earlier
        // stays valid.
        known->detect = detect;
        return static_cast<int16_t>(kFirstUserDriver + (known - drivers.begin()));
    }
    if (drivers.size() >= kMaxUserDrivers) {
        state.result = kError;
        return kError;
    }
    drivers.push_back({upper, detect});
    // The number follows from the position: the third driver installed gets 10 + 3 - 1 = 12.
    return static_cast<int16_t>(kFirstUserDriver + drivers.size() - 1);
}

void InitGraph(int16_t& driver, int16_t& mode, std::string_view driverDirectory) {
    GraphicsState& state = State();
    // A new start leaves whatever graphics was on.
    state.Release();
    const GraphicsState::UserDriver* chosen = nullptr;
    if (driver == kDetect) {
        for (const auto& candidate : state.userDrivers) {
            // A driver installed without a detect routine counts as a negative answer and is
            // passed over.
            const int16_t answer = candidate.detect ? candidate.detect() : int16_t{-1};
            if (answer >= 0) {
                chosen = &candidate;
                mode = answer;
                break;
            }
        }
        if (!chosen) return void(Fail(state, driver, kNotDetected));
    } else {
        // Driver 12 means index 2; numbers below 10 give a negative index and are refused.
        const int index = driver - kFirstUserDriver;
        if (index < 0 || index >= static_cast<int>(state.userDrivers.size()))
            return void(Fail(state, driver, kInvalidDriver));
        chosen = &state.userDrivers[index];
    }
    // Detection leaves only a pointer, so the number is recovered from the entry's position in the
    // table: the second entry gives 11.
    const int16_t number =
        static_cast<int16_t>(kFirstUserDriver + (chosen - state.userDrivers.data()));
    const uint8_t biosMode = BiosModeFor(mode);
    // Checked before the file is touched, so an unknown mode costs neither a read nor heap. Zero
    // can mean "none" because BIOS mode 0 is a text mode.
    if (biosMode == 0) return void(Fail(state, driver, kInvalidMode));
    if (const int16_t loaded = LoadDriver(state, driverDirectory, chosen->name); loaded != kOk)
        return void(Fail(state, driver, loaded));

    // The mode set leaves any graphics before it; the driver stays loaded through it.
    heap::Block image = std::move(state.driverImage);
    bios::SetMode(biosMode);
    platform::Video& video = platform::Current().video;
    // The start counts only if the display now reports this very mode at 8 bits a pixel, since the
    // pixel calls store one byte for each pixel.
    if (video.info.text || video.info.mode != biosMode || video.info.bitsPerPixel != 8)
        return void(Fail(state, driver, kInvalidMode));
    state.driverImage = std::move(image);
    state.active = true;
    state.driver = driver = number;
    state.mode = mode;
    // The size comes from the display, not from kModes, because the width is also the row stride
    // in the pixel calls.
    state.width = static_cast<uint16_t>(video.info.width);
    state.height = static_cast<uint16_t>(video.info.height);
    state.result = kOk;
}

int16_t GraphResult() {
    GraphicsState& state = State();
    const int16_t result = state.result;
    state.result = kOk;
    return result;
}

void PutPixel(int32_t x, int32_t y, uint8_t colour) {
    platform::Machine& pc = platform::Current();
    const GraphicsState& state = pc.graphics;
    // The unsigned casts catch negative coordinates with the same comparison: -1 becomes
    // 4294967295, beyond any width.
    if (!state.active || static_cast<uint32_t>(x) >= state.width ||
        static_cast<uint32_t>(y) >= state.height)
        return;
    // Rows follow one another without gaps: on a 640-wide screen, (5, 2) is byte 2 * 640 + 5 =
    // 1285.
    pc.video.pixels[static_cast<size_t>(y) * state.width + static_cast<size_t>(x)] = colour;
    ++pc.video.generation;
}

void PutPixelRow(int32_t x, int32_t y, const uint8_t* colours, uint32_t count) {
    platform::Machine& pc = platform::Current();
    const GraphicsState& state = pc.graphics;
    if (!state.active || count == 0 || static_cast<uint32_t>(y) >= state.height) return;
    // The part of the row on the screen, in 64 bits so that no sum wraps.
    const int64_t first = std::max<int64_t>(x, 0);
    // With x = -3, count = 10 and a 320-wide screen, first is 0 and last is 7, so seven bytes are
    // copied starting at colours + 3.
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(x) + count, state.width);
    if (first >= last) return;
    std::memcpy(&pc.video.pixels[static_cast<size_t>(y) * state.width + static_cast<size_t>(first)],
                colours + (first - x), static_cast<size_t>(last - first));
    // Advances by the number of pixels written, as the same run of PutPixel calls would.
    pc.video.generation += static_cast<uint64_t>(last - first);
}

uint16_t MaxWidth() {
    return State().width;
}
uint16_t MaxHeight() {
    return State().height;
}

}  // namespace bgi
