// The browser: five rows of the file list under the art, a bar on the selected name, the status
// bar; the keys move the bar, change the settings, open a file or leave.
#pragma once
#include <cstdint>
#include <string_view>

// Where the list stands; kept across viewers, back to the top after a new listing.
struct BrowserPosition {
    int16_t listTop = 1;  // the element on list row 1 (screen row 19)
    int16_t barRow = 1;   // 1 to 5
};

inline constexpr int kListRows = 5;
inline constexpr int kFirstListRow = 19;

// Runs until Esc.
void BrowseLoop();
void DrawList(const BrowserPosition& position);
// Acts on one key value as the key loop does, keeping the bar inside the list.
void ApplyBrowserKey(uint8_t key, BrowserPosition& position);
// Opens a file with the viewer its extension calls for.
void OpenByExtension(std::string_view name);
