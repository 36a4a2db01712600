// The emulated display as terminal cells: the text screen cell for cell, graphics as half
// blocks (two pixels a cell).
#pragma once
#include "platform/host/tty/painter.h"
#include "platform/display/render.h"

namespace platform {
class Machine;
}

namespace platform::tty {

// The active text page: code page 437 as Unicode, colours through the attribute controller
// and the DAC, blinking cells, the hardware cursor where the BIOS has it (hidden by bit 5 of its
// start line or an empty shape).
TermScreen TextCells(const Machine& machine);

// A rendered graphics frame as upper-half blocks (foreground the upper pixel, background the
// lower), scaled to the largest 4:3 picture that fits `columns` x `rows` cells.
TermScreen HalfBlockCells(const Frame& frame, int columns, int rows);

}  // namespace platform::tty
