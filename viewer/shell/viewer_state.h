// The viewer's state: everything the shell and the content viewers share for one run, in one
// struct made current by a scope, so a test starts from a fresh one.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "common/video_mode.h"
#include "platform/dos/heap.h"
#include "viewer/content/pcx_decoder.h"
#include "viewer/shell/short_string.h"

// One listed file: its DOS name, and the artist and title of its SAUCE record.
struct FileEntry {
    ShortString<12> name;
    ShortString<19> artist;
    ShortString<34> description;
};
static_assert(sizeof(FileEntry) == 68);

inline constexpr int kFileListEntries = 255;
inline constexpr size_t kFileListBytes = kFileListEntries * sizeof(FileEntry);  // 17,340
// The heap the viewer allows itself, so that DOS keeps memory for the command interpreter and
// the music.
inline constexpr size_t kViewerHeapBytes = 195360;

// What a picture decoder keeps from one picture to the next: the status of its last call, and
// the mode it chose, which its detect routine answers. Everything else starts afresh per picture.
struct PictureDecoderModule {
    uint8_t status = 0;
    uint8_t chosenMode = 0;
};

struct ViewerState {
    heap::Block fileListBlock;  // the FileList's memory while it is allocated
    int16_t fileCount = 0;
    std::string startDirectory;
    std::string browsePath;
    std::string fileMask;
    int16_t displaySpeed = 0;
    bool vg16Mode = false;
    uint16_t soundDevice = 0;
    // FaultReport is the exit routine from start-up step 3 on.
    bool faultReportInstalled = false;
    // Where "svga256.bgi" was written: the start directory, or the machine's scratch folder
    // when the start directory cannot be written. Empty while there is none.
    std::string driverDirectory;
    VideoModeState videoMode;
    PictureDecoderModule gifDecoder;
    PcxDecoderState pcxDecoder;
};

// The state of the run current for this thread.
ViewerState& Viewer();

class ViewerScope {
  public:
    explicit ViewerScope(ViewerState& state);
    ~ViewerScope();
    ViewerScope(const ViewerScope&) = delete;
    ViewerScope& operator=(const ViewerScope&) = delete;

  private:
    ViewerState* previous_;
    VideoModeScope videoMode_;
};

// FileList element `number`, 1 to 255; the list must be allocated.
FileEntry& FileListEntry(int number);
std::span<FileEntry> FileList();
