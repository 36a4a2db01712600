#include "appgen/generator.h"
#include "platform/machine.h"

int main() {
    return platform::RunProgram("appgen", AppgenMain);
}
