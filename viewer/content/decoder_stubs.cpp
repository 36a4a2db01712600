// Stand-ins for the picture decoders until they are written: each fails at once, before
// graphics starts. The PCX half and the GIF half go separately as each decoder comes.
#include "viewer/content/decoders.h"

// ---- GIF

uint8_t CheckGifHeader(std::string_view) {
    return 1;
}

uint8_t DecodeGif(std::string_view, std::string_view, PictureMode) {
    return 1;
}

std::string_view GifErrorText(uint8_t status, std::string_view otherwise) {
    switch (status) {
        case 0:
            return "no errors";
        case 1:
            return "cannot open file";
        case 2:
            return "error reading file";
        case 4:
            return "cannot display interlaced pictures";
        case 5:
            return "file is invalid: wrong data encountered";
        default:
            return otherwise;
    }
}
