#include "common/vga.h"
