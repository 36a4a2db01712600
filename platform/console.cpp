/*
 * Initialise has an empty body, so calling it changes no state.
 */
#include "platform/console.h"

#include "platform/machine.h"

namespace platform {
void Console::Initialise() {}
}  // namespace platform
