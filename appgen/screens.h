// The generator's own ANSI screens. Their stored lines are made at build time from appgen/art/
// (the block-letter font and one source a screen) by tools/make_block_screens.
#pragma once
#include "common/screen_file.h"

extern const AnsiScreen MenuScreen;        // VLM, APPLICATION, GENERATOR; cursor left on row 16
extern const AnsiScreen ArtistHeader;      // ARTIST on rows 2-5; cursor left on row 7
extern const AnsiScreen ProgrammerHeader;  // PROGRAMMER on rows 2-5; cursor left on row 6
extern const AnsiScreen CourierHeader;     // COURIER on rows 2-5; cursor left on row 6
extern const AnsiScreen DistroHeader;      // DISTRO SITE on rows 1-4; cursor left on row 5
extern const AnsiScreen ThankYouScreen;    // where to upload, the credits, the motto; row 10
