/*
 * Defines both font tables zero-filled, 256 entries of 16 and 8 bytes.
 */
#include "platform/font.h"
namespace platform::font {
const uint8_t k8x16[256 * 16] = {};
const uint8_t k8x8[256 * 8] = {};
}  // namespace platform::font
