// A song of a module source as the bytes of a ProTracker module: 20-byte title, 31 sample
// headers, the order, "M.K.", four-channel patterns of 64 rows, then the 8-bit sample data.
#pragma once

#include <string>

#include "tools/module_source.h"

namespace mod_file {

// Throws module_source::SourceError when an instrument's sound does not fit a sample.
std::string ModuleBytes(const module_source::Song& song);

}  // namespace mod_file
