// The terminal front end on a terminal the caller supplies (MakeTtyHost in host.h takes the
// process's own standard input and output).
#pragma once
#include <memory>

#include "platform/host/host.h"
#include "platform/host/tty/colour.h"
#include "platform/host/tty/terminal.h"

namespace platform {

std::unique_ptr<Host> MakeTtyHost(std::unique_ptr<tty::TerminalPort> terminal,
                                  tty::ColourDepth depth);

}  // namespace platform
