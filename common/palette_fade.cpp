#include "common/palette_fade.h"
