/*
 * Starts a private Xvfb, runs programs in it and looks at or feeds their windows from the test
 * process. The server's display string ties the parts together: it goes into a child's
 * environment, and each window call opens a short connection of its own from it, so a window id
 * found by one call is still good in the next. Processes are forked and reaped here, and their
 * owners stop them on destruction. Whatever waits does so by polling up to a steady-clock
 * deadline, and looks at least once even when the timeout is zero.
 */
#include "tests/host/x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/common/clean_settings.h"
#include "tests/common/signal_defaults.h"

namespace xtest {

namespace {

using Clock = std::chrono::steady_clock;

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The last entry ends at the string's size, which puts start one past it and ends the loop:
    // for "/usr/bin:/bin" (13 characters) start goes 0, 9, 14.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Xlib's default error handler ends the process; a test wants a failed call instead.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// One connection for the length of a call. The display is null when the server cannot be reached,
// so callers test it before any other Xlib call. The error handler is process-wide and stays set
// after the connection closes.
struct DisplayConnection {
    explicit DisplayConnection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        XSetErrorHandler(IgnoreXError);
    }
    ~DisplayConnection() {
        if (display) XCloseDisplay(display);
    }
    Display* display;
};

// Depth first, each window before its own children. The title must match exactly and the window
// must be viewable, so one that is created but not yet mapped is not reported. A window that
// vanishes during the walk only makes its query fail, and the search goes on with its siblings.
unsigned long FindIn(Display* display, Window parent, const std::string& title) {
    Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            XWindowAttributes attributes{};
            if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
        if (!found) found = FindIn(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool XvfbInstalled() {
    return !FindProgram("Xvfb").empty();
}

// Reports the first tool missing in this order, so with neither installed the answer names Xvfb.
std::string WindowToolsMissing() {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (FindProgram(tool).empty()) return std::string(tool) + " is not installed";
    return "";
}

std::unique_ptr<XServer> XServer::Start(std::string* error) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        if (error) *error = "Xvfb is not installed";
        return nullptr;
    }
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The write end stays open across exec, and Xvfb is told its number as text. If exec
        // fails, the exit closes it and the parent reads end of file.
        std::string fd = std::to_string(fds[1]);
        // -displayfd: Xvfb picks a free display and tells its number once it listens.
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its own write end first. Otherwise the read below would never see end
    // of file when Xvfb dies without a word, and the test would hang.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    auto server = std::unique_ptr<XServer>(new XServer);
    // Stored before the number is checked, so that the early return below still ends and reaps the
    // process through the destructor.
    server->pid_ = pid;
    if (number.empty()) {
        if (error) *error = "Xvfb did not start";
        return nullptr;
    }
    server->display_ = ":" + number;
    return server;
}

// The check keeps a failed fork's -1 away from kill, where it would mean every process we may
// signal. Waiting afterwards leaves no zombie and makes sure the server is gone.
XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    pid_ = fork();
    if (pid_ == 0) {
        vlmtest::ClearVlmSettings();  // the settings are the caller's alone
        vlmtest::DefaultEndingSignals();
        // After the clearing above, so VLM_ values handed in by the caller survive while inherited
        // ones do not.
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Its own process group, so nothing it starts outlives the test.
        setpgid(0, 0);
        // No search along PATH: argv[0] has to be a path to the program.
        execv(args[0], args.data());
        _exit(127);
    }
}

Child::~Child() {
    // A status of zero or more means Wait has already reaped the child. Its pid may belong to
    // another process by then and must not be signalled.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// The first success is kept in status_, because a process can be reaped only once; later calls
// return the stored code at once. The same wait4 call fills usage_.
int Child::Wait(int timeoutMs) {
    if (status_ >= 0) return status_;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = wait4(pid_, &status, WNOHANG, &usage_);
        if (done == pid_) {
            // A child killed by signal 9 gives 128 + 9 = 137, as a shell would report it.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Child::Running() {
    // This may reap the child; the code is then kept for a later Wait.
    return Wait(0) < 0;
}

int RunWithDisplay(const std::string& display, const std::string& command) {
    // The command goes to the shell as it is, so quoting is up to the caller. The assignment holds
    // for the first simple command of the line only.
    std::string line = "DISPLAY=" + display + " " + command + " >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned long FindWindow(const std::string& display, const std::string& title, int timeoutMs) {
    DisplayConnection x(display);
    if (!x.display) return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        unsigned long window = FindIn(x.display, DefaultRootWindow(x.display), title);
        if (window || Clock::now() >= deadline) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Each failure returns the image still 0 by 0, since the size is filled in only after the picture
// has been read.
Image Capture(const std::string& display, unsigned long window) {
    Image image;
    DisplayConnection x(display);
    if (!x.display) return image;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x.display, window, &attributes)) return image;
    XImage* shot =
        XGetImage(x.display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!shot) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    // Moves the mask down to bit 0 and scales the value to 0..255. With mask 0x7C00 the shift is
    // 10 and the mask becomes 31, so a value of 16 gives 16 * 255 / 31 = 131; an 8-bit channel
    // passes unchanged.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return static_cast<uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            unsigned long p = XGetPixel(shot, x, y);
            size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
            image.rgb[i] = channel(p, shot->red_mask);
            image.rgb[i + 1] = channel(p, shot->green_mask);
            image.rgb[i + 2] = channel(p, shot->blue_mask);
        }
    XDestroyImage(shot);
    return image;
}

bool SendClose(const std::string& display, unsigned long window) {
    DisplayConnection x(display);
    if (!x.display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers to the client that created the window. True means the
    // request was sent, not that the program has closed.
    bool sent = XSendEvent(x.display, window, False, NoEventMask, &event) != 0;
    XSync(x.display, False);
    return sent;
}

bool SendKey(const std::string& display, unsigned long window, const std::string& keysym) {
    DisplayConnection x(display);
    if (!x.display) return false;
    KeySym sym = XStringToKeysym(keysym.c_str());
    KeyCode code = XKeysymToKeycode(x.display, sym);
    if (!code) return false;
    // The modifier state stays zero, so a keysym found only with Shift arrives as its key's
    // unshifted symbol.
    XKeyEvent key{};
    key.display = x.display;
    key.window = window;
    key.root = DefaultRootWindow(x.display);
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = code;
    key.type = KeyPress;
    bool sent = XSendEvent(x.display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    // The release is sent only when the press was.
    sent = sent &&
           XSendEvent(x.display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XSync(x.display, False);
    return sent;
}

bool MapSpareKey(const std::string& display, const std::string& keysym) {
    DisplayConnection x(display);
    if (!x.display) return false;
    KeySym sym = XStringToKeysym(keysym.c_str());
    if (sym == NoSymbol) return false;
    if (XKeysymToKeycode(x.display, sym)) return true;  // already there
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(x.display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(x.display, static_cast<KeyCode>(minCode),
                                      maxCode - minCode + 1, &perCode);
    if (!map) return false;
    int spare = 0;
    // Goes down from the highest keycode and takes the first whose symbols are all empty. X
    // keycodes start at 8, so zero can stand for none found.
    for (int code = maxCode; code >= minCode && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            if (map[(code - minCode) * perCode + i] != NoSymbol) empty = false;
        if (empty) spare = code;
    }
    XFree(map);
    if (!spare) return false;
    // The same symbol without and with Shift, so the key types it either way.
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(x.display, spare, 2, both, 1);
    XSync(x.display, False);
    return true;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads the whole file again each round. A last line without its newline counts too, so the prefix
// may match while the rest of the line is still being written.
bool WaitForLine(const std::string& path, const std::string& prefix, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (const auto& line : ReadLines(path))
            if (line.rfind(prefix, 0) == 0) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::map<std::string, std::string> ProbeEnvironment(const std::string& display,
                                                    const std::string& mode,
                                                    const std::string& out,
                                                    const std::string& renderer) {
    // Child applies these over the inherited environment. Naming the x11 driver keeps SDL from
    // opening its window on another display system of the session.
    return {
        {"SDL_RENDER_DRIVER", renderer},
        {"DISPLAY", display},
        {"SDL_VIDEODRIVER", "x11"},
        {"VLM_DISPLAY", "sdl"},
        {"VLM_AUDIO", "none"},
        {"VLM_CLOCK", "real"},
        {"VLM_KEYS", ""},
        {"PROBE_MODE", mode},
        {"PROBE_OUT", out},
        // The X libraries keep a few allocations to the end; they are not ours.
        {"ASAN_OPTIONS", "detect_leaks=0"},
    };
}

}  // namespace xtest
