/*
 * Hands AppgenMain to the platform's program runner and returns its result.
 */
#include "appgen/generator.h"
#include "platform/machine/machine.h"

int main() {
    return platform::RunProgram("appgen", AppgenMain);
}
