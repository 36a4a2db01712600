#include "common/text_screen.h"

#include "platform/hardware/video.h"

void InitialiseTextScreen() {
    bios::SelectPage(0);
}
