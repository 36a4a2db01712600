// Pictures and text dumps of the emulated display, for the key script's snap: and dump: and the
// final snap and dump of a run.
#pragma once
#include <string>

namespace platform {

class Machine;

// The display at its native size as a palette PNG of the colours shown. False on failure, with
// `error` naming the path and the reason ("x.png: No such file or directory").
bool WriteSnap(const Machine& machine, const std::string& path, std::string* error = nullptr);

// The text screen: one line a row of exactly 80 characters in UTF-8 from code page 437, then one
// line a row of attributes as upper-case hex.
std::string DumpText(const Machine& machine);
bool WriteDump(const Machine& machine, const std::string& path, std::string* error = nullptr);

}  // namespace platform
