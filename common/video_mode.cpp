#include "common/video_mode.h"
