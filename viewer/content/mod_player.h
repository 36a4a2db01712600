// Music in the viewer: a module chosen in the browser plays until a key, then the background
// tune starts again from its beginning. The kit itself is the machine's (platform/modkit).
#pragma once
#include <string>
#include <string_view>

// The background tune in the start folder, whatever folder the browser is in now.
std::string BackgroundTunePath(std::string_view startDirectory);

void PlayModFile(std::string_view name);
