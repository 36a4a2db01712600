// A private X server (Xvfb) for window tests and benchmarks, and what they do with it: start a
// program in it, find its window, take a picture of it, type at it, close it.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xtest {

// An Xvfb on a free display number, stopped when this goes.
class XServer {
  public:
    // Null when Xvfb is not installed (the caller skips) or does not come up (`error` says why).
    static std::unique_ptr<XServer> Start(std::string* error);
    ~XServer();
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

bool XvfbInstalled();
// Why the window tests cannot run here ("Xvfb is not installed", "xdotool is not installed"),
// or "" when they can: they skip alike for either.
std::string WindowToolsMissing();

// A child process with extra environment variables and no VLM_ setting but those; killed if still
// running when this goes.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Child();
    pid_t pid() const { return pid_; }
    // The exit code (128 + signal for a signal), or -1 when it is still running after `timeoutMs`.
    int Wait(int timeoutMs);
    bool Running();
    const rusage& usage() const { return usage_; }  // after Wait succeeded

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    rusage usage_{};
};

// Runs a command line through the shell with DISPLAY set; its exit code.
int RunWithDisplay(const std::string& display, const std::string& command);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    struct Pixel {
        int r, g, b;
    };
    Pixel At(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The top-level window with this title, or 0 when none appears within `timeoutMs`.
unsigned long FindWindow(const std::string& display, const std::string& title, int timeoutMs);
// The window's contents; empty when it cannot be read.
Image Capture(const std::string& display, unsigned long window);
// What the close button does: WM_DELETE_WINDOW.
bool SendClose(const std::string& display, unsigned long window);
// A key press and release straight to the window (a synthetic event), for timing without
// starting a process per key. `keysym` is an X keysym name such as "a" or "Escape".
bool SendKey(const std::string& display, unsigned long window, const std::string& keysym);

// Puts a keysym on a spare key of the server's keyboard map, so a client started afterwards
// types it like any other key (xdotool would otherwise remap a key for each press, racing the
// client's lookup).
bool MapSpareKey(const std::string& display, const std::string& keysym);

// The lines of a file as they are now (empty when it is not there yet).
std::vector<std::string> ReadLines(const std::string& path);
// Waits until some line of the file starts with `prefix`; false after `timeoutMs`.
bool WaitForLine(const std::string& path, const std::string& prefix, int timeoutMs);

// The environment the window probe runs in: a window on `display`, the real clock, no sound, no
// key script; `mode` is what the probe does and `out` where it reports.
std::map<std::string, std::string> ProbeEnvironment(const std::string& display,
                                                    const std::string& mode,
                                                    const std::string& out,
                                                    const std::string& renderer = "");

}  // namespace xtest
