#include "viewer/shell/status_bar.h"

#include <string>

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "viewer/shell/screen_text.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;
using platform::IoError;

namespace {

constexpr int kStatusRow = 25;
constexpr int kPathRow = 17;
constexpr uint8_t kStatusAttr = 0x78;
constexpr uint8_t kPathAttr = 0x03;
constexpr int kModeColumn = 23, kSpeedColumn = 45, kMaskColumn = 60, kPathColumn = 58;
// The mask's field runs to column 79 (the bar is in 80), the path's to the end of its row.
constexpr int kMaskWidth = 20, kPathWidth = 23;
constexpr int kPathPromptColumn = 49, kPathInputColumn = 55;

void ToTopLeftInWhite() {
    console::TextColor(15);
    console::GotoXY(1, 1);
}

// A path as typed: a drive letter and colon first make that drive current, the rest (if any)
// is the directory to change to.
IoError ChangeToTyped(const std::string& path) {
    if (path.empty()) return IoError::None;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = static_cast<char>(path[0] & ~0x20);
        if (letter < 'A' || letter > 'Z') return IoError::InvalidDrive;
        if (IoError error = dos::SelectDrive(static_cast<uint8_t>(letter - 'A'));
            error != IoError::None)
            return error;
        if (path.size() == 2) return IoError::None;
    }
    return dos::ChangeDirectory(path);
}

}  // namespace

void ShowStatus() {
    const ViewerState& viewer = Viewer();
    PutText(kModeColumn, kStatusRow, viewer.vg16Mode ? "VG16" : "TEXT", kStatusAttr);
    PutText(kSpeedColumn, kStatusRow, std::to_string(viewer.displaySpeed), kStatusAttr, 1);
    PutText(kMaskColumn, kStatusRow, viewer.fileMask, kStatusAttr, kMaskWidth);
    PutText(kPathColumn, kPathRow, viewer.browsePath, kPathAttr, kPathWidth);
    console::SetTextAttr(0x0F);
    console::GotoXY(1, 1);
}

void EditMask() {
    console::SetTextAttr(kStatusAttr);
    PutText(kMaskColumn, kStatusRow, std::string(17, ' '), kStatusAttr);
    console::GotoXY(kMaskColumn, kStatusRow);
    Viewer().fileMask = console::ReadLine();
    ToTopLeftInWhite();
}

void EditPath() {
    ViewerState& viewer = Viewer();
    const std::string previous = viewer.browsePath;
    console::SetTextAttr(kStatusAttr);
    PutText(kPathPromptColumn, kStatusRow, "Path:" + std::string(20, ' '), kStatusAttr);
    console::GotoXY(kPathInputColumn, kStatusRow);
    viewer.browsePath = console::ReadLine();
    if (ChangeToTyped(viewer.browsePath) != IoError::None) {
        viewer.browsePath = previous;
        ChangeToTyped(viewer.browsePath);
    }
    // The full form DOS gives: drive, colon, backslash and path.
    viewer.browsePath = dos::CurrentDirectory();
    CheckIo(dos::ChangeDirectory(viewer.browsePath));
    ToTopLeftInWhite();
}
