#include "common/keyboard.h"
