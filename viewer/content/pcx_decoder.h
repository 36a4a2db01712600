// The PCX decoder's module state: what outlives one picture.
#pragma once
#include <cstdint>

#include "viewer/content/picture_frame.h"

struct PcxDecoderState {
    uint8_t status = 0;          // of the last picture: 0 shown, 1 cannot open, 2 not taken
    PictureMode chosenMode = 0;  // what the detect routine answers
};
