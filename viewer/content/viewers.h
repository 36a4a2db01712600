// What opens a selected file, and the module player's start and stop. The picture frames are in
// picture_frame.cpp; the others only note what they were asked, in the run's state, for now.
#pragma once
#include <cstdint>
#include <string_view>

void ViewPcxFile(std::string_view name);
void ViewGifFile(std::string_view name);
void PlayModFile(std::string_view name);

// The background tune: `device` 0 (speaker or none) or 7 (a Sound Blaster), `playMode` as the
// player takes it (4: loop in the background).
void StartModule(std::string_view fileName, uint16_t device, int playMode);
void StopModule();
