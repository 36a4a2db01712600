#include "viewer/shell/startup.h"

#include <new>

#include "common/text_screen.h"
#include "common/vga.h"
#include "common/video_mode.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "platform/modkit/modkit.h"
#include "viewer/shell/adlib.h"
#include "viewer/shell/browser.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/fault_report.h"
#include "viewer/shell/file_list.h"
#include "viewer/shell/sauce.h"
#include "viewer/shell/screens.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;
using platform::IoError;

namespace {

constexpr uint16_t kSoundBlasterDevice = 7;
constexpr uint32_t kAdlibMessageMs = 800;

// Whatever way the run is left, the driver file does not stay behind.
class DriverFileGuard {
  public:
    ~DriverFileGuard() {
        const std::string path = DriverFilePath();
        if (!path.empty()) dos::Delete(path);
    }
};

void StartUp(ViewerState& viewer) {
    viewer.browsePath = dos::CurrentDirectory();
    viewer.startDirectory = dos::CurrentDirectory();
    viewer.faultReportInstalled = true;
    WriteDriverFile();
    viewer.soundDevice = 0;
    if (DetectAdlib()) {
        console::WriteLn(kAdlibMessage);
        console::Delay(kAdlibMessageMs);
        viewer.soundDevice = kSoundBlasterDevice;
    }
    modkit::StartModule(kBackgroundTune, viewer.soundDevice, modkit::kPlayLoop);
    viewer.fileListBlock = heap::Allocate(kFileListBytes);
    console::ClrScr();
    viewer.displaySpeed = 0;
    viewer.fileMask = "*.*";
    viewer.fileCount = ReadFileList(viewer.fileMask);
    ReadDescriptions();
}

void ShutDown(ViewerState& viewer) {
    viewer.fileListBlock = heap::Block{};
    DeleteDriverFile();
    FadeToBlack();
    modkit::StopModule();
    SetScreenMode(StartMode());
    DrawExitScreen();
    console::GotoXY(1, 10);
    CheckIo(dos::ChangeDirectory(viewer.startDirectory));
}

}  // namespace

int RunViewer(ViewerState& state) {
    ViewerScope scope(state);
    RecordStartMode();
    InitialiseTextScreen();
    platform::Current().heap.SetCeiling(kViewerHeapBytes);
    DriverFileGuard driverFileGuard;
    int exitCode = 0;
    try {
        StartUp(state);
        BrowseLoop();
        ShutDown(state);
        return 0;
    } catch (const platform::FatalError& e) {
        if (!state.faultReportInstalled) throw;
        exitCode = e.code();
    } catch (const platform::ScriptExhausted&) {
        throw;  // nobody is typing any more: no report, only what is left behind goes
    } catch (const std::bad_alloc&) {
        if (!state.faultReportInstalled) throw;
        exitCode = static_cast<int>(IoError::HeapOverflow);
    } catch (const std::exception&) {
        // A fault of ours still ends in the report, as any fault of the original did.
        if (!state.faultReportInstalled) throw;
        exitCode = 1;
    }
    // The exit routine's report; the shell hears the error number, not a success.
    FaultReport(exitCode);
    return exitCode;
}

int ViewerMain() {
    ViewerState state;
    return RunViewer(state);
}
