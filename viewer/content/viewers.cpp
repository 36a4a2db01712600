#include "viewer/content/viewers.h"

#include <string>

#include "viewer/shell/viewer_state.h"

namespace {
void Note(std::string call) {
    Viewer().contentCalls.push_back(std::move(call));
}
}  // namespace

void PlayModFile(std::string_view name) {
    Note("PlayModFile " + std::string(name));
}

void StartModule(std::string_view fileName, uint16_t device, int playMode) {
    Note("StartModule " + std::string(fileName) + " " + std::to_string(device) + " " +
         std::to_string(playMode));
}

void StopModule() {
    Note("StopModule");
}
