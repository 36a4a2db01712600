// A program for the run's own tests: it waits for one key and ends with the digit typed ('7'
// ends with 7), so the key script chooses how the program itself ends.
#include "platform/machine/machine.h"

namespace {

int ProbeMain() {
    const platform::Key key = kbd::ReadKey();
    return key.ch >= '0' && key.ch <= '9' ? key.ch - '0' : 1;
}

}  // namespace

int main() {
    return platform::RunProgram("exit_probe", ProbeMain);
}
