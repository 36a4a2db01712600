#include "viewer/content/picture_frame.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/keyboard.h"
#include "common/video_mode.h"
#include "platform/bgi/driver_image.h"
#include "platform/dos/console.h"
#include "platform/hardware/keyboard.h"
#include "platform/hardware/ports.h"
#include "platform/machine/machine.h"
#include "viewer/content/decoders.h"
#include "viewer/content/viewers.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;
using platform::IoError;

namespace {

// The automatic choice tries the screens in this order.
constexpr std::array<PictureMode, 6> kModeOrder = {0, 5, 1, 2, 3, 4};
constexpr PictureMode kLargestMode = 4;

PictureScreen ScreenOf(PictureMode mode) {
    return {mode, bgi::kModes[mode].width, bgi::kModes[mode].height};
}

}  // namespace

PictureScreen ChoosePictureMode(uint16_t pictureWidth, uint16_t pictureHeight,
                                PictureMode requested) {
    if (requested < bgi::kModeCount) return ScreenOf(requested);
    // The last screen of the order is taken whatever the picture's size.
    for (PictureMode mode : kModeOrder) {
        const PictureScreen screen = ScreenOf(mode);
        if (pictureWidth <= screen.width && pictureHeight <= screen.height) return screen;
    }
    return ScreenOf(kLargestMode);
}

uint16_t CentringOffset(uint16_t screenSize, uint16_t pictureSize) {
    return screenSize > pictureSize ? static_cast<uint16_t>((screenSize - pictureSize) / 2) : 0;
}

PictureOffsets CentrePicture(const PictureScreen& screen, uint16_t pictureWidth,
                             uint16_t pictureHeight) {
    return {CentringOffset(screen.width, pictureWidth),
            CentringOffset(screen.height, pictureHeight)};
}

bool StartPictureGraphics(std::string_view driverDirectory, PictureMode chosen,
                          PictureMode& detectAnswer, bgi::DetectRoutine detect) {
    detectAnswer = chosen;
    bgi::InstallUserDriver(kPictureDriverName, detect);
    int16_t driver = bgi::kDetect, mode = 0;
    bgi::InitGraph(driver, mode, driverDirectory);
    if (bgi::GraphResult() == bgi::kOk) return true;
    console::WriteLn(kUnsupportedModeLine);
    return false;
}

bool LoadDacPalette(dos::File& file, uint16_t byteCount) {
    heap::Block block = heap::Allocate(byteCount);
    uint32_t moved = 0;
    CheckIo(file.Read(block.data(), byteCount, moved));
    if (moved != byteCount) return false;
    ports::Out(0x3C8, 0);
    for (uint32_t i = 0; i < byteCount; ++i) ports::Out(0x3C9, block.data()[i] >> 2);
    return true;
}

bool PictureReader::Start(dos::File& file, uint32_t dataBytes) {
    file_ = &file;
    block_ = heap::Allocate(std::min(dataBytes, kMaxBlockBytes));
    left_ = dataBytes;
    index_ = filled_ = 0;
    ended_ = false;
    return Refill();
}

bool PictureReader::Refill() {
    if (ended_) return false;
    const uint32_t want = std::min<uint32_t>(left_, static_cast<uint32_t>(block_.size()));
    uint32_t moved = 0;
    if (want == 0 || file_->Read(block_.data(), want, moved) != IoError::None || moved == 0) {
        ended_ = true;
        index_ = filled_ = 0;
        return false;
    }
    // Fewer bytes than asked: the file ends inside this fill, and the data with it.
    left_ = moved < want ? 0 : left_ - moved;
    index_ = 0;
    filled_ = moved;
    return true;
}

void PictureReader::Release() {
    block_ = heap::Block();
    file_ = nullptr;
    index_ = filled_ = left_ = 0;
    ended_ = true;
}

bool EscHeld() {
    return kbd::Port60() == kEscPressCode;
}

EscWatch::EscWatch()
    : keyboard_(platform::Current().keyboard),
      port60_(&keyboard_.port60()),
      batch_(keyboard_.ReadsUntilTurn()),
      untilTurn_(batch_) {}

EscWatch::~EscWatch() {
    keyboard_.CountPortReads(batch_ - untilTurn_);
}

void EscWatch::CountBatch() {
    keyboard_.CountPortReads(batch_);
    batch_ = untilTurn_ = keyboard_.ReadsUntilTurn();
}

void EndPictureDrawing(PictureReader& reader, dos::File& file) {
    reader.Release();
    file.Close();
    FlushKeyboard();
}

// ---- the frames

void ViewPcxFile(std::string_view name) {
    DecodePcx(name, Viewer().driverDirectory, kAutomaticMode);
    // One character; the second of an extended key stays for the browser to drop.
    console::ReadKey();
}

void ViewGifFile(std::string_view name) {
    const uint8_t status = CheckGifHeader(name);
    if (status != 0) console::WriteLn("An error ocured: " + std::string(GifErrorText(status, "")));
    // After a failed check the decoder fails at the same point and shows nothing more.
    DecodeGif(name, Viewer().driverDirectory, kAutomaticMode);
    FlushKeyboard();
    WaitKey(0);
    SetScreenMode(StartMode());
}
