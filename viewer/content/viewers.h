// What opens a selected file. For now they only note what they were asked, in the run's state;
// the ANSI and picture viewers come next.
#pragma once
#include <cstdint>
#include <string_view>

void ShowTextFile(std::string_view name);
void ViewPcxFile(std::string_view name);
void ViewGifFile(std::string_view name);
