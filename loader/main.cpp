/*
 * Hands LoaderMain to the run-time support, whose result becomes the exit code.
 */
#include "loader/loader.h"
#include "platform/machine/machine.h"

int main() {
    return platform::RunProgram("loader", LoaderMain);
}
