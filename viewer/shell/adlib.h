// The FM sound card test: timer 1 of the chip at 388h/389h must start and overflow.
#pragma once

bool DetectAdlib();
