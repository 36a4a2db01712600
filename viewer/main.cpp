#include "platform/machine/machine.h"
#include "viewer/shell/startup.h"

int main() {
    return platform::RunProgram("viewer", ViewerMain);
}
