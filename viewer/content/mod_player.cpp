/*
 * Swaps the playing module for a chosen one, blocks until a key is read, then swaps back, with
 * device and start folder from the shared viewer state.
 */
#include "viewer/content/mod_player.h"

#include "platform/dos/console.h"
#include "platform/modkit/modkit.h"
#include "viewer/shell/startup.h"
#include "viewer/shell/viewer_state.h"

std::string BackgroundTunePath(std::string_view startDirectory) {
    // An empty folder gets a backslash too.
    std::string path(startDirectory);
    // At a root the folder already ends in its backslash.
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + kBackgroundTune;
}

void PlayModFile(std::string_view name) {
    const ViewerState& viewer = Viewer();
    modkit::StopModule();
    modkit::StartModule(name, viewer.soundDevice, modkit::kPlayLoop);
    // A key already waiting is taken first, or it would end the module at once.
    if (console::KeyPressed()) console::ReadKey();
    console::ReadKey();
    modkit::StopModule();
    modkit::StartModule(BackgroundTunePath(viewer.startDirectory), viewer.soundDevice,
                        modkit::kPlayLoop);
}
