/*
 * Checks the CP437 to Unicode mapping in both directions: a table of known pairs, a round trip
 * over the byte range, and characters outside the plain one-to-one mapping.
 */
#include "platform/display/cp437.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp437, MapsTheGraphicCharactersBothWays) {
    struct Case {
        uint8_t ch;
        char32_t unicode;
    };
    for (const Case& c :
         {Case{0x01, U'☺'}, Case{0x02, U'☻'}, Case{0x03, U'♥'}, Case{0x0D, U'♪'}, Case{0x1F, U'▼'},
          Case{0x20, U' '}, Case{'A', U'A'}, Case{0x7E, U'~'}, Case{0x7F, U'⌂'}, Case{0x80, U'Ç'},
          Case{0xB0, U'░'}, Case{0xC4, U'─'}, Case{0xDB, U'█'}, Case{0xE1, U'ß'}, Case{0xE6, U'µ'},
          Case{0xFA, U'·'}, Case{0xFE, U'■'}, Case{0xFF, U'\u00A0'}}) {
        EXPECT_EQ(Cp437ToUnicode(c.ch), c.unicode) << int(c.ch);
        EXPECT_EQ(UnicodeToCp437(c.unicode), c.ch) << int(c.ch);
    }
    // Byte 0 displays as a blank, so it can't round-trip: the space maps back to 0x20.
    EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
}

TEST(Cp437, EveryByteButNulRoundTrips) {
    for (int ch = 1; ch < 256; ++ch)
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(ch))), ch) << ch;
}

TEST(Cp437, ControlsLookAlikesAndStrangers) {
    // Control characters keep their own codes: U+000D gives 0x0D, the same byte as U'♪'.
    EXPECT_EQ(UnicodeToCp437(U'\0'), 0x00);
    EXPECT_EQ(UnicodeToCp437(U'\r'), 0x0D);
    EXPECT_EQ(UnicodeToCp437(U'\x1B'), 0x1B);
    // Greek beta shares 0xE1 with the sharp s, which is what that byte converts back to.
    EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
    EXPECT_EQ(UnicodeToCp437(U'μ'), 0xE6);
    EXPECT_EQ(UnicodeToCp437(U'Ω'), 0xEA);
    EXPECT_EQ(UnicodeToCp437(U'€'), -1);
    EXPECT_EQ(UnicodeToCp437(U'中'), -1);
    EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), -1);
    // One past the last Unicode code point.
    EXPECT_EQ(UnicodeToCp437(0x110000), -1);
}

}  // namespace
}  // namespace platform
