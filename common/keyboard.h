// The keyboard module: test, read, flush and wait, through the DOS keyboard services.
#pragma once
#include <cstdint>

// A key waits; nothing is taken. DOS notices a Ctrl-C here (a user break).
bool KeyWaiting();
// Waits for a character, no echo, no Ctrl-C check; an extended key gives 0, then its scan code.
uint8_t ReadRawKey();
// Discards every key that waits.
void FlushKeyboard();
// Waits for a key, then discards it with any others. A limit in seconds (0: none) ends the wait
// once that many seconds of the time of day have passed.
void WaitKey(uint16_t seconds);
