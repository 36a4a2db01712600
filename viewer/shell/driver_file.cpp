#include "viewer/shell/driver_file.h"

#include "platform/bgi/driver_image.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;
using platform::IoError;

bool FileExists(std::string_view name) {
    dos::TextFile file;
    if (file.Reset(name) != IoError::None) return false;
    file.Close();
    return true;
}

std::string JoinDosPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + std::string(name);
}

std::string DriverFilePath() {
    const std::string& directory = Viewer().driverDirectory;
    return directory.empty() ? std::string() : JoinDosPath(directory, bgi::kDriverFileName);
}

void WriteDriverFile() {
    ViewerState& viewer = Viewer();
    std::string directory = viewer.startDirectory;
    if (!dos::CanCreateFilesIn(directory)) CheckIo(dos::ScratchDirectory(directory));
    const std::string path = JoinDosPath(directory, bgi::kDriverFileName);
    dos::RemovedAtAnyEnd(path);
    dos::File file;
    CheckIo(dos::Create(path, file));
    viewer.driverDirectory = directory;
    const bgi::DriverImage& image = bgi::Svga256Driver();
    CheckIo(dos::BlockWrite(file, image.data(), static_cast<uint32_t>(image.size())));
    CheckIo(file.Close());
}

void DeleteDriverFile() {
    const std::string path = DriverFilePath();
    if (path.empty()) return;
    const IoError result = dos::Delete(path);
    if (result != IoError::FileNotFound) CheckIo(result);
    Viewer().driverDirectory.clear();
}
