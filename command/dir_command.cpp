#include "command/dir_command.h"

#include <cstdio>

namespace command {

namespace {

using platform::IoError;

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct AttributeLetter {
    char letter;
    uint8_t bit;
};
constexpr AttributeLetter kAttributeLetters[] = {
    {'D', kDirectory}, {'S', kSystem}, {'H', kHidden}, {'R', kReadOnly}, {'A', kArchive}};

// "/A", "/A:", "/A:-D-S-H", "/AH": each letter is required, or with "-" left out.
std::optional<Failure> ParseAttributes(const std::string& word, AttributeFilter& filter) {
    const Failure wrong{"Parameter format not correct - " + word.substr(2)};
    filter = {0, 0};
    size_t at = 2;
    if (at < word.size() && word[at] == ':') ++at;
    while (at < word.size()) {
        const bool negated = word[at] == '-';
        if (negated && ++at == word.size()) return wrong;
        uint8_t bit = 0;
        for (const AttributeLetter& known : kAttributeLetters)
            if (known.letter == Upper(word[at])) bit = known.bit;
        if (!bit) return wrong;
        (negated ? filter.excluded : filter.required) |= bit;
        (negated ? filter.required : filter.excluded) &= static_cast<uint8_t>(~bit);
        ++at;
    }
    return std::nullopt;
}

bool HasWildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool IsDots(const std::string& name) {
    return name == "." || name == "..";
}

// The directory part of a mask, with its last separator ("C:\ART\", "..\", "C:"), and the name.
size_t NameStart(const std::string& mask) {
    const size_t split = mask.find_last_of("\\:");
    return split == std::string::npos ? 0 : split + 1;
}

bool IsDirectoryName(const std::string& path) {
    std::vector<dos::DirEntry> entries;
    if (dos::FindAll(path, entries, dos::FindDetail::Kinds) != IoError::None) return false;
    return entries.size() == 1 && entries.front().directory;
}

// The DOS form of the folder searched, for the listing's heading: DOS itself is asked, by going
// there and back.
std::string FolderOf(const std::string& pattern) {
    const std::string here = dos::CurrentDirectory();
    std::string folder = pattern.substr(0, NameStart(pattern));
    if (folder.empty() || folder == "C:" || folder == "c:") return here;
    if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':')
        folder.pop_back();
    if (dos::ChangeDirectory(folder) != IoError::None) return here;
    const std::string there = dos::CurrentDirectory();
    dos::ChangeDirectory(here);
    return there;
}

std::string Thousands(uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), 1, ',');
    return digits;
}

std::string ListingLine(const dos::DirEntry& entry) {
    std::string name = entry.name, extension;
    if (const size_t dot = name.find('.'); dot != std::string::npos && !IsDots(name)) {
        extension = name.substr(dot + 1);
        name.resize(dot);
    }
    const std::string size = entry.directory ? "   <DIR>     " : Thousands(entry.size);
    const dos::DosDateTime& when = entry.modified;
    const int hour = when.hour % 12 == 0 ? 12 : when.hour % 12;
    char line[96];
    std::snprintf(line, sizeof line, "%-8s %-3s %13s %02u-%02u-%02u  %2d:%02u%c\r\n", name.c_str(),
                  extension.c_str(), size.c_str(), unsigned{when.month}, unsigned{when.day},
                  unsigned{when.year % 100u}, hour, unsigned{when.minute},
                  when.hour < 12 ? 'a' : 'p');
    return line;
}

std::string Totals(size_t count, uint64_t bytes) {
    uint64_t free = 0;
    dos::FreeSpace(free);
    char line[160];
    std::snprintf(line, sizeof line, "%10zu file(s) %14s bytes\r\n%25s%s bytes free\r\n", count,
                  Thousands(bytes).c_str(), "", Thousands(free).c_str());
    return line;
}

}  // namespace

std::optional<Failure> ParseDir(const std::vector<std::string>& words, DirRequest& request) {
    request = DirRequest{};
    bool haveMask = false;
    for (const std::string& word : words) {
        if (word.front() != '/') {
            if (haveMask) return Failure{"Too many parameters - " + word};
            request.mask = word;
            haveMask = true;
            continue;
        }
        const char letter = word.size() > 1 ? Upper(word[1]) : 0;
        if (letter == 'B' && word.size() == 2) {
            request.bare = true;
        } else if (letter == 'A') {
            if (auto failure = ParseAttributes(word, request.attributes)) return failure;
        } else {
            return Failure{"Invalid switch - " + word};
        }
    }
    return std::nullopt;
}

uint8_t AttributesOf(const dos::DirEntry& entry) {
    uint8_t bits = entry.directory ? kDirectory : kArchive;
    if (entry.hidden) bits |= kHidden;
    if (entry.readOnly) bits |= kReadOnly;
    return bits;
}

std::string SearchPattern(const std::string& mask) {
    const std::string name = mask.substr(NameStart(mask));
    if (name.empty()) return mask + "*.*";
    if (IsDots(name)) return mask + "\\*.*";
    if (!HasWildcards(name) && IsDirectoryName(mask)) return mask + "\\*.*";
    if (name.find('.') == std::string::npos) return mask + ".*";
    return mask;
}

std::optional<Failure> RunDir(const DirRequest& request, Output& out) {
    // Only C: exists here.
    if (request.mask.size() >= 2 && request.mask[1] == ':' && Upper(request.mask[0]) != 'C') {
        if (auto failure = out.Close()) return failure;
        return Failure{"Invalid drive specification", kNothingFound};
    }
    const std::string pattern = SearchPattern(request.mask);
    // Bare names picked by attributes other than read-only need nothing that the host must look
    // up file by file, which in a big folder is most of the work.
    const AttributeFilter& filter = request.attributes;
    const bool kindsTell = request.bare && !((filter.required | filter.excluded) & kReadOnly);
    std::vector<dos::DirEntry> entries;
    const IoError error =
        dos::FindAll(pattern, entries, kindsTell ? dos::FindDetail::Kinds : dos::FindDetail::Full);

    std::string text;
    if (!request.bare)
        text = "\r\n Volume in drive C has no label\r\n Directory of " + FolderOf(pattern) +
               "\r\n\r\n";
    size_t count = 0;
    uint64_t bytes = 0;
    if (error == IoError::None) {
        for (const dos::DirEntry& entry : entries) {
            const uint8_t bits = AttributesOf(entry);
            if ((bits & filter.required) != filter.required || (bits & filter.excluded)) continue;
            if (request.bare && IsDots(entry.name)) continue;
            text += request.bare ? entry.name + "\r\n" : ListingLine(entry);
            ++count;
            bytes += entry.size;
        }
    }
    if (!request.bare && count > 0) text += Totals(count, bytes);
    if (auto failure = out.Write(text)) return failure;
    if (auto failure = out.Close()) return failure;
    if (error != IoError::None) return DosFailure(error);
    if (count == 0) return Failure{"File not found", kNothingFound};
    return std::nullopt;
}

}  // namespace command
