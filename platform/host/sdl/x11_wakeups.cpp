#include "platform/host/sdl/x11_wakeups.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>

namespace platform::sdlx11 {

namespace {

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);

// Xlib keeps one error handler for the whole process; the one it had before is kept beside it.
std::atomic<XErrorHandler>& Previous() {
    static std::atomic<XErrorHandler> previous{nullptr};
    return previous;
}

int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    XErrorHandler previous = Previous().load();
    return previous ? previous(display, error) : 0;
}

SetErrorHandler SetterOf(void* xlib) {
    return xlib ? reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler")) : nullptr;
}

}  // namespace

// SDL loads Xlib at run time; the same library is loaded here a little earlier, not linked.
LateWakeupsPass::LateWakeupsPass() : xlib_(dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL)) {
    SetErrorHandler setHandler = SetterOf(xlib_);
    if (!setHandler) return;
    XErrorHandler previous = setHandler(&OnXError);
    if (previous != &OnXError) Previous().store(previous);
}

LateWakeupsPass::~LateWakeupsPass() {
    if (!xlib_) return;
    if (SetErrorHandler setHandler = SetterOf(xlib_)) {
        // Only while it is still ours: a handler set since stays.
        XErrorHandler current = setHandler(&OnXError);
        setHandler(current == &OnXError ? Previous().load() : current);
    }
    dlclose(xlib_);
}

}  // namespace platform::sdlx11
