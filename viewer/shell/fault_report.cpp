#include "viewer/shell/fault_report.h"

#include <string>

#include "common/vga.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/hardware/speaker.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "platform/modkit/modkit.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;

namespace {

constexpr uint32_t kSirenFrom = 500, kSirenTo = 1000;  // Hz, 1 ms a step

void Siren() {
    for (uint32_t hertz = kSirenFrom; hertz <= kSirenTo; ++hertz) {
        speaker::Sound(hertz);
        console::Delay(1);
    }
    speaker::NoSound();
}

void Report(int exitCode) {
    CheckIo(dos::ChangeDirectory(Viewer().startDirectory));
    SetVideoMode(3);
    modkit::StopModule();
    const std::string driver = DriverFilePath();
    if (!driver.empty() && FileExists(driver)) DeleteDriverFile();
    console::ClrScr();
    Siren();
    console::Write(std::string(kFaultHeading) + std::to_string(exitCode));
    console::WriteLn();
    for (std::string_view line : kFaultLines) console::WriteLn(line);
    console::WriteLn();
}

}  // namespace

void FaultReport(int exitCode) {
    if (exitCode == 0) return;
    // The break that ended the run has been seen; a new one ends the report.
    platform::Current().keyboard.ClearBreak();
    try {
        Report(exitCode);
    } catch (const platform::FatalError&) {
    }
}
