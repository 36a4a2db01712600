#include "viewer/content/viewers.h"

#include <string>

#include "viewer/shell/viewer_state.h"

namespace {
void Note(std::string call) {
    Viewer().contentCalls.push_back(std::move(call));
}
}  // namespace

void ShowTextFile(std::string_view name) {
    Note("ShowTextFile " + std::string(name));
}

void ViewPcxFile(std::string_view name) {
    Note("ViewPcxFile " + std::string(name));
}

void ViewGifFile(std::string_view name) {
    Note("ViewGifFile " + std::string(name));
}
