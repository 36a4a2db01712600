#include "viewer/shell/sauce.h"

#include <cstring>
#include <string_view>

#include "platform/dos/dos.h"
#include "viewer/shell/viewer_state.h"

using platform::IoError;

namespace {

constexpr uint32_t kRecordBytes = 128;
constexpr uint32_t kReadBytes = kRecordBytes + 1;
// Characters of the buffer (from 1): the title's first 35 and the author's first 18.
constexpr int kTitleFirst = 8, kTitleLast = 42;
constexpr int kAuthorFirst = 43, kAuthorLast = 60;

// The last 129 bytes of a file larger than the record; false when it cannot be opened or read
// (the file then counts as one without a record).
bool ReadTail(std::string_view name, SauceBuffer& buffer) {
    dos::File file;
    if (dos::Open(name, dos::OpenMode::Read, file) != IoError::None) return false;
    uint32_t size = 0;
    if (file.Size(size) != IoError::None) return false;
    if (size <= kRecordBytes) return true;
    if (file.Seek(size - kReadBytes) != IoError::None) return false;
    if (dos::BlockRead(file, buffer.bytes, kReadBytes) != IoError::None) return false;
    return file.Close() == IoError::None;
}

template <uint8_t N>
void CopyChars(const SauceBuffer& buffer, int first, int last, ShortString<N>& field) {
    field.Clear();
    for (int i = first; i <= last; ++i) field.Append(static_cast<char>(buffer.bytes[i]));
}

}  // namespace

bool HasSauceTag(const SauceBuffer& buffer) {
    const std::string_view text(reinterpret_cast<const char*>(buffer.bytes + 1), buffer.length());
    return text.find("SAUCE") != std::string_view::npos;
}

void ReadDescriptions() {
    const int count = Viewer().fileCount;
    for (int number = 1; number <= count; ++number) {
        FileEntry& entry = FileListEntry(number);
        // The listing's own name, and the empty row an empty line of the listing gives.
        if (entry.name.view() == "TEMP.$$$" || entry.name.empty()) continue;
        // Past the 128 bytes read the buffer is zero, whatever the length byte says.
        SauceBuffer buffer;
        const bool read = ReadTail(entry.name.view(), buffer);
        if (read && HasSauceTag(buffer)) {
            CopyChars(buffer, kAuthorFirst, kAuthorLast, entry.artist);
            CopyChars(buffer, kTitleFirst, kTitleLast, entry.description);
        } else {
            entry.artist.Assign(kNoArtist);
            entry.description.Assign(kNoDescription);
        }
    }
}
