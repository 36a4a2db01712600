#include "viewer/shell/browser.h"

#include <string>

#include "common/vga.h"
#include "platform/dos/console.h"
#include "platform/hardware/speaker.h"
#include "viewer/content/text_view.h"
#include "viewer/content/mod_player.h"
#include "viewer/content/viewers.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/file_list.h"
#include "viewer/shell/sauce.h"
#include "viewer/shell/screen_text.h"
#include "viewer/shell/screens.h"
#include "viewer/shell/status_bar.h"
#include "viewer/shell/viewer_state.h"

namespace {

constexpr int kHiddenCursor = 3;
constexpr uint8_t kListAttr = 0x0F;
constexpr uint8_t kBarAttr = 0x1F;
constexpr int kNameColumn = 2, kNameWidth = 12;
constexpr int kArtistColumn = 17, kArtistWidth = 19;
constexpr int kDescriptionColumn = 37, kDescriptionWidth = 35;

// Key values: an extended key's scan code and its character twin are the same value.
constexpr uint8_t kEditMaskKey = 0x3B;  // F1, ;
constexpr uint8_t kSpeedKey = 0x3C;     // F2, <
constexpr uint8_t kTextModeKey = 0x3D;  // F3, =
constexpr uint8_t kEditPathKey = 0x3E;  // F4, >
constexpr uint8_t kUpKey = 0x48;        // Up, H
constexpr uint8_t kDownKey = 0x50;      // Down, P
constexpr uint8_t kEnterKey = 0x0D;
constexpr uint8_t kEscKey = 0x1B;

void PutField(int column, int row, std::string_view text, int width) {
    PutText(column, row, std::string(width, ' '), kListAttr);
    PutText(column, row, text, kListAttr, width);
}

void NewListing(BrowserPosition& position) {
    ViewerState& viewer = Viewer();
    console::ClrScr();
    position = BrowserPosition{};
    DrawBrowserScreen();
    ShowStatus();
    ClearFileList();
    viewer.fileCount = ReadFileList(viewer.fileMask);
    ReadDescriptions();
    DrawList(position);
}

void KeepBarInList(BrowserPosition& position) {
    const int16_t count = Viewer().fileCount;
    if (position.barRow > kListRows || position.barRow > count) {
        if (count - kListRows >= position.listTop) ++position.listTop;
        position.barRow = position.barRow > count ? count : kListRows;
    }
    if (position.barRow < 1) {
        if (position.listTop > 1) --position.listTop;
        position.barRow = 1;
    }
}

}  // namespace

void DrawList(const BrowserPosition& position) {
    for (int i = position.listTop; i < position.listTop + kListRows; ++i) {
        const int row = i - position.listTop + kFirstListRow;
        static constexpr FileEntry kNoEntry{};
        const FileEntry& entry = i <= kFileListEntries ? FileListEntry(i) : kNoEntry;
        PutField(kNameColumn, row, entry.name.view(), kNameWidth);
        PutField(kArtistColumn, row, entry.artist.view(), kArtistWidth);
        PutField(kDescriptionColumn, row, entry.description.view(), kDescriptionWidth);
    }
    const int selected = position.listTop - 1 + position.barRow;
    if (selected >= 1 && selected <= kFileListEntries)
        PutText(kNameColumn, position.barRow + kFirstListRow - 1,
                FileListEntry(selected).name.view(), kBarAttr, kNameWidth);
    console::SetTextAttr(kListAttr);
}

void ApplyBrowserKey(uint8_t key, BrowserPosition& position) {
    ViewerState& viewer = Viewer();
    switch (key) {
        case kEditMaskKey:
            EditMask();
            NewListing(position);
            break;
        case kSpeedKey:
            viewer.displaySpeed = static_cast<int16_t>((viewer.displaySpeed + 1) % 10);
            ShowStatus();
            break;
        case kTextModeKey:
            viewer.vg16Mode = !viewer.vg16Mode;
            ShowStatus();
            break;
        case kEditPathKey:
            EditPath();
            NewListing(position);
            break;
        case kUpKey:
            --position.barRow;
            break;
        case kDownKey:
            ++position.barRow;
            break;
        default:
            break;
    }
    KeepBarInList(position);
    DrawList(position);
}

void BrowseLoop() {
    BrowserPosition position;
    uint8_t key = 0;
    do {
        SetCursorShape(kHiddenCursor);
        DrawBrowserScreen();
        SetCursorShape(kHiddenCursor);
        DrawList(position);
        do {
            SetCursorShape(kHiddenCursor);
            ShowStatus();
            key = console::ReadKey();
            ApplyBrowserKey(key, position);
        } while (key != kEnterKey && key != kEscKey);
        const int selected = position.listTop - 1 + position.barRow;
        if (key == kEnterKey && selected >= 1 && selected <= kFileListEntries) {
            const std::string name(FileListEntry(selected).name.view());
            if (!name.empty()) OpenByExtension(name);
        }
        // After a viewer, the one key still waiting (if any) is dropped.
        if (console::KeyPressed()) console::ReadKey();
    } while (key != kEscKey);
}

void OpenByExtension(std::string_view name) {
    if (!FileExists(name)) return;
    std::string_view extension;
    if (const size_t dot = name.find('.'); dot != std::string_view::npos)
        extension = name.substr(dot + 1, 3);
    if (extension == "MOD")
        PlayModFile(name);
    else if (extension == "PCX")
        ViewPcxFile(name);
    else if (extension == "GIF")
        ViewGifFile(name);
    else
        ShowTextFile(name);
    speaker::NoSound();
}
