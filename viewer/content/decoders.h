// The picture decoders, as the frames call them. Each keeps its own module state (the status of
// the last call, the mode it chose for its detect routine).
#pragma once
#include <cstdint>
#include <string_view>

#include "viewer/content/picture_frame.h"

// A 256-colour PCX picture onto the screen. 0 shown (also when stopped by Esc, or when graphics
// could not start), 1 the file cannot be opened, 2 not a picture it takes.
uint8_t DecodePcx(std::string_view name, std::string_view driverDirectory, PictureMode mode);

// The GIF statuses: 0 no errors, 1 cannot open file, 2 error reading file, 4 an interlaced
// picture, 5 wrong data.
// Opens the file and reads its 13-byte header: 0, 1 or 2.
uint8_t CheckGifHeader(std::string_view name);
// The first image of a GIF picture onto the screen.
uint8_t DecodeGif(std::string_view name, std::string_view driverDirectory, PictureMode mode);
// The text of a status; a status without one gives `otherwise` back.
std::string_view GifErrorText(uint8_t status, std::string_view otherwise);
