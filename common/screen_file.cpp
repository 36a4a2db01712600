#include "common/screen_file.h"
