// The picture frames the browser opens a PCX or GIF file with (picture_frame.cpp); the text view
// and the module player have headers of their own.
#pragma once
#include <string_view>

void ViewPcxFile(std::string_view name);
void ViewGifFile(std::string_view name);
