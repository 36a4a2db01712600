// The terminfo lookup on its own: term.h defines macros named after every capability (lines,
// columns, ...), which must reach no other code.
#include <term.h>

#include "platform/host/tty/colour.h"

namespace platform::tty {

TerminfoColours LookUpTerminfo(const char* term) {
    TerminfoColours result;
    if (!term || !*term) return result;
    // The entry becomes ncurses' current one only while it is read. No file descriptor: nothing
    // is written, and no terminal settings are looked at.
    int error = 0;
    if (setupterm(term, -1, &error) != 0) return result;  // 0 is OK
    result.found = true;
    // Tc is tmux's flag, RGB the one ncurses defines (a flag, or a number of bits per colour).
    const int tc = tigetflag("Tc");
    const int rgbFlag = tigetflag("RGB");
    const int rgbBits = rgbFlag < 0 ? tigetnum("RGB") : -1;
    result.direct = tc > 0 || rgbFlag > 0 || rgbBits > 0;
    const int colours = tigetnum("colors");
    result.colours = colours > 0 ? colours : -1;
    del_curterm(cur_term);
    return result;
}

}  // namespace platform::tty
