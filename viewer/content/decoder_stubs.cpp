// Stand-ins for the picture decoders until they are written: each fails at once, before
// graphics starts. The PCX half and the GIF half go separately as each decoder comes.
#include "viewer/content/decoders.h"

// ---- PCX

uint8_t DecodePcx(std::string_view, std::string_view, PictureMode) {
    return 1;
}
