#include "intro/intro.h"
#include "platform/machine.h"

int main() {
    return platform::RunProgram("intro", IntroMain);
}
