#include "platform/host/sdl/signal_wakeup.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/host/end_signals.h"

namespace platform::screen {

SignalWakeup::SignalWakeup() {
    const int wake = end_signals::WakeFd();
    if (wake < 0 || pipe2(stop_, O_CLOEXEC) != 0) return;
    watcher_ = std::thread([wake, stop = stop_[0]] {
        pollfd fds[2] = {{wake, POLLIN, 0}, {stop, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        if (!(fds[0].revents & POLLIN)) return;
        // Any event ends the wait; the pump that follows finds the signal.
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    });
}

SignalWakeup::~SignalWakeup() {
    if (watcher_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(stop_[1], &byte, 1);
        watcher_.join();
    }
    for (int fd : stop_)
        if (fd >= 0) close(fd);
}

}  // namespace platform::screen
