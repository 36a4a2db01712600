// The viewer's run: start-up, the browser, shut-down; every fatal error from the installing of
// the exit routine on ends in FaultReport.
#pragma once

struct ViewerState;

// The whole run on the current machine with `state` (fresh); the exit code.
int RunViewer(ViewerState& state);
// The program's main routine: RunViewer with a state of its own.
int ViewerMain();

inline constexpr const char* kBackgroundTune = "vlm-view.dat";
inline constexpr const char* kAdlibMessage = "Adlib / Sound Blaster Detected!";
