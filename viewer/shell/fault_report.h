// The viewer's exit routine: for a run that ends with an error number, the start directory and
// text mode back, the music stopped, the driver file removed, a rising siren and a report that
// asks the user to tell the coder.
#pragma once
#include <array>
#include <string_view>

inline constexpr std::string_view kFaultHeading = " VLM View Encountered A Runtime Error #: ";
inline constexpr std::array<std::string_view, 3> kFaultLines = {
    " Please inform Quillbarrow of this error, along with ",
    " what you were doing when this error occured so any  ",
    " possible bugs can be fixed ... thank you ... . . .. ",
};

// Nothing for 0. A failure inside the report (a directory that cannot be entered again, a second
// break) ends it there.
void FaultReport(int exitCode);
