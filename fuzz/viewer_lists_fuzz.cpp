// The viewer's readers of files it lists: the listing the interpreter wrote and the SAUCE record
// at a file's end. The fuzzer's bytes are both files; whatever they hold, every name keeps to
// its 12 characters, artist and title to theirs, at most 255 names are read, and the heap is
// back where it was.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/scratch_folder.h"
#include "platform/machine/machine.h"
#include "viewer/shell/file_list.h"
#include "viewer/shell/sauce.h"
#include "viewer/shell/viewer_state.h"

namespace {

// One scratch folder for the whole run; each machine works in it (the process does not, so the
// fuzzer's own relative paths stay as they were).
const std::string& Folder() {
    static const vlmfuzz::ScratchFolder folder("vlm-fuzz-lists");
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(Folder() + "/listing.txt", std::ios::binary | std::ios::trunc) << bytes;
    std::ofstream(Folder() + "/art.ans", std::ios::binary | std::ios::trunc) << bytes;

    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope(pc);
    pc.dos.hostDirectory = Folder();
    const size_t heapBefore = pc.heap.used();
    {
        ViewerState state;
        ViewerScope viewer(state);
        state.fileListBlock = heap::Allocate(kFileListBytes);
        ClearFileList();
        const int16_t count = ReadListingFile("LISTING.TXT");
        if (count < 0 || count > kFileListEntries) std::abort();
        for (const FileEntry& entry : FileList())
            if (entry.name.length > 12 || entry.artist.length || entry.description.length)
                std::abort();

        ClearFileList();
        FileListEntry(1).name.Assign("ART.ANS");
        state.fileCount = 1;
        ReadDescriptions();
        const FileEntry& entry = FileListEntry(1);
        if (entry.artist.length > 19 || entry.description.length > 34) std::abort();
    }
    if (pc.heap.used() != heapBefore) std::abort();
    return 0;
}
