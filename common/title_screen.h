// The title screen the loader and the generator show first. Its stored lines are made at build
// time from common/art/title_screen.txt by tools/make_ansi_screen.
#pragma once
#include "common/screen_file.h"

extern const AnsiScreen TitleScreen;
