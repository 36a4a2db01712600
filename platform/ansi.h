// The ANSI console driver on DOS fast console output (int 29h). It behaves like the DOS-era
// drivers ANSI art was drawn for: see ansi_parser.h for the sequences it knows.
#pragma once
#include <cstdint>

#include "platform/ansi_parser.h"

namespace platform {

class Machine;

class AnsiDriver {
public:
    explicit AnsiDriver(Machine& machine);
    // One character as int 29h receives it in AL.
    void Put(uint8_t ch);

    uint8_t attribute() const { return attribute_; }
    void SetAttribute(uint8_t attr) { attribute_ = attr; }
    bool wrap() const { return wrap_; }

private:
    void Apply(const AnsiEvent& event);
    Machine& machine_;
    AnsiParser parser_;
    uint8_t attribute_ = 0x07;
    bool wrap_ = true;
    int savedRow_ = 0, savedColumn_ = 0;
};

}  // namespace platform

namespace dos {
// Int 29h: DOS fast console output, through the ANSI driver.
void FastConsoleOutput(uint8_t ch);
}  // namespace dos
