#include "viewer/shell/viewer_state.h"

#include <cassert>

namespace {
thread_local ViewerState* current = nullptr;
}

ViewerState& Viewer() {
    assert(current && "no ViewerScope");
    return *current;
}

ViewerScope::ViewerScope(ViewerState& state) : previous_(current), videoMode_(state.videoMode) {
    current = &state;
}

ViewerScope::~ViewerScope() {
    current = previous_;
}

std::span<FileEntry> FileList() {
    heap::Block& block = Viewer().fileListBlock;
    assert(block.size() == kFileListBytes);
    // The block is zero-filled bytes, and a FileEntry is nothing but bytes: the list lives in it.
    return {reinterpret_cast<FileEntry*>(block.data()), kFileListEntries};
}

FileEntry& FileListEntry(int number) {
    assert(number >= 1 && number <= kFileListEntries);
    return FileList()[number - 1];
}
