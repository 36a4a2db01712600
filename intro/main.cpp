/*
 * Hands IntroMain to the run-time support, whose result becomes the exit code.
 */
#include "intro/intro.h"
#include "platform/machine/machine.h"

int main() {
    return platform::RunProgram("intro", IntroMain);
}
