#include "common/text_screen.h"

#include "platform/video.h"

void InitialiseTextScreen() {
    bios::SelectPage(0);
}
