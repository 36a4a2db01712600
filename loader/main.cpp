#include "loader/loader.h"
#include "platform/machine.h"

int main() {
    return platform::RunProgram("loader", LoaderMain);
}
