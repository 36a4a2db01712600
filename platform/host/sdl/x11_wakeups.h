// SDL's X11 driver wakes its own event wait by sending an event to the window through a second
// connection to the server. A wake-up sent just before the window is destroyed can reach the server
// after the window has gone (the two connections are not ordered against each other): the server
// answers that connection with BadWindow, and SDL reads the answer only when it closes the
// connection at the end, where Xlib's default handler ends the process with exit code 1.
#pragma once

namespace platform::sdlx11 {

// While this lives, exactly that answer passes (BadWindow to a SendEvent: this process sends
// events to no window of its own) and every other X error goes to the handler that was there
// before. Make it before SDL's X11 driver starts: SDL keeps the handler it finds and puts it back
// before it closes its connections. Does nothing where Xlib is not installed.
class LateWakeupsPass {
  public:
    LateWakeupsPass();
    ~LateWakeupsPass();
    LateWakeupsPass(const LateWakeupsPass&) = delete;
    LateWakeupsPass& operator=(const LateWakeupsPass&) = delete;

  private:
    void* xlib_ = nullptr;
};

}  // namespace platform::sdlx11
