#include "common/text_screen.h"
