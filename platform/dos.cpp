/*
 * Feeds console text byte by byte to the current machine's ANSI driver, whose parser state lets an
 * escape sequence span calls.
 */
#include "platform/dos.h"

#include <unistd.h>

#include "platform/machine.h"

namespace platform {
Dos::Dos(Machine& machine) : machine_(machine) {}
Dos::~Dos() = default;
}  // namespace platform

namespace dos {
IoError WriteStdout(std::string_view text) {
    for (char c : text) FastConsoleOutput(static_cast<uint8_t>(c));
    return IoError::None;
}
IoError WriteStdoutLine(std::string_view text) {
    WriteStdout(text);
    // The driver's LF keeps the column, so CR must return it to 0.
    return WriteStdout("\r\n");
}
}  // namespace dos
