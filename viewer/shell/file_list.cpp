#include "viewer/shell/file_list.h"

#include <algorithm>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;
using platform::IoError;

namespace {

constexpr size_t kNameChars = 12;

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The listing file goes when the read is left early, so no "temp.$$$" outlives the run.
class ListingFileGuard {
  public:
    explicit ListingFileGuard(std::string name) : name_(std::move(name)) {}
    ~ListingFileGuard() {
        if (!done_) dos::Delete(name_);
    }
    void Done() { done_ = true; }

  private:
    std::string name_;
    bool done_ = false;
};

}  // namespace

bool MaskIsSafe(std::string_view mask) {
    constexpr std::string_view kMarks = ".*?:\\_-$~!#";
    return std::all_of(mask.begin(), mask.end(), [&](char c) {
        return IsAsciiLetterOrDigit(c) || kMarks.find(c) != std::string_view::npos;
    });
}

void ClearFileList() {
    for (FileEntry& entry : FileList()) {
        entry.name.Clear();
        entry.artist.Clear();
        entry.description.Clear();
    }
}

std::string ListDirectory(std::string_view mask) {
    std::string listing(kListingFileName);
    const std::string here = dos::CurrentDirectory();
    if (!dos::CanCreateFilesIn(here)) {
        std::string scratch;
        CheckIo(dos::ScratchDirectory(scratch));
        listing = JoinDosPath(scratch, kListingFileName);
    }
    // The interpreter that cannot be found or started ends the run here, before an old listing
    // file is touched.
    const std::optional<std::string> comspec = dos::GetEnv("COMSPEC");
    if (!comspec) throw platform::FatalError(IoError::FileNotFound);
    // The tail "/C DIR /B /A:-D-S-H mask >temp.$$$", word by word; the checked mask has no blank.
    std::vector<std::string> tail = {"/C", "DIR", "/B", "/A:-D-S-H"};
    if (!mask.empty()) tail.emplace_back(mask);
    tail.push_back(">" + listing);
    dos::RemovedAtAnyEnd(listing);
    // Left in the middle (a break while the interpreter runs), what it wrote so far goes too.
    ListingFileGuard guard(listing);
    int exitCode = 0;
    const IoError result = dos::Exec(*comspec, tail, exitCode);
    guard.Done();
    CheckIo(result);
    return listing;
}

int16_t ReadListingFile(std::string_view listing) {
    dos::TextFile file;
    CheckIo(file.Reset(listing));
    int count = 0;
    while (!file.Eof()) {
        ++count;
        std::string line;
        CheckIo(file.ReadLine(line));
        if (count <= kFileListEntries)
            FileListEntry(count).name.Assign(std::string_view(line).substr(0, kNameChars));
    }
    CheckIo(file.Close());
    return static_cast<int16_t>(std::min(count, static_cast<int>(kFileListEntries)));
}

int16_t ReadFileList(std::string_view mask) {
    ClearFileList();
    if (!MaskIsSafe(mask)) return 0;
    const std::string listing = ListDirectory(mask);
    ListingFileGuard guard(listing);
    const int16_t count = ReadListingFile(listing);
    CheckIo(dos::Delete(listing));
    guard.Done();
    return count;
}
