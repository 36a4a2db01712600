// The OpenGL drivers a window's renderer loads, as the sanitized builds need them kept.
#pragma once

namespace platform::gl {

// Sanitized builds: keeps the OpenGL drivers loaded now (Mesa's DRI drivers) in memory to the end
// of the process. SDL unloads a driver with its renderer, and the driver's data, which held the
// pointers to what it allocated once, goes with it; LeakSanitizer then takes those blocks for
// leaks of ours and fails the run. Other builds: does nothing.
void KeepDriversLoaded();

}  // namespace platform::gl
