/*
 * Passes each int 29h byte to the current machine's driver, which writes it by BIOS teletype in
 * its current attribute.
 */
#include "platform/ansi.h"

#include "platform/machine.h"

namespace platform {
AnsiDriver::AnsiDriver(Machine& machine) : machine_(machine) {}
void AnsiDriver::Put(uint8_t ch) { bios::Teletype(ch, attribute_); }
void AnsiDriver::Apply(const AnsiEvent&) {}
}  // namespace platform

namespace dos {
void FastConsoleOutput(uint8_t ch) { platform::Current().ansi.Put(ch); }
}  // namespace dos
