// The interpreter's command line on any command tail, as far as DIR's search: the tail's /C, the
// command's words and redirection, DIR's switches and mask. What each step gives is what it
// promises (words without delimiters, a switch sign only at a word's start, an attribute letter
// either required or left out, never both), and the search a mask makes in a folder of known
// files finds what DOS's 8.3 matching finds: for a name of plain characters, the entries of the
// folder's whole listing (or of its SUB folder's) whose name each character of the mask takes
// ("?" any, "*" the rest of its part). Nothing is written anywhere: redirection is parsed, never
// carried out; the whole DIR goes to the NUL device and leaves the current directory as it was.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.h"
#include "command/command_line.h"
#include "command/dir_command.h"
#include "command/output.h"
#include "fuzz/scratch_folder.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"

namespace {

using namespace command;

void Check(bool holds) {
    if (!holds) std::abort();
}

bool IsDelimiter(char c) {
    return std::string_view(" \t,;=\r\n").find(c) != std::string_view::npos;
}

bool PlainWord(std::string_view word) {
    if (word.empty()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (IsDelimiter(word[i]) || word[i] == '>' || (i > 0 && word[i] == '/')) return false;
    return true;
}

// The machine the interpreter runs on, a new one for each input, in a folder of files of known
// names.
std::unique_ptr<platform::Machine> MachineIn(const std::string& folder) {
    auto pc = std::make_unique<platform::Machine>(InterpreterMachine());
    pc->dos.hostDirectory = folder;
    return pc;
}

struct Folder {
    vlmfuzz::ScratchFolder scratch{"vlm-command-fuzz"};
    std::vector<std::string> names;  // the DOS names of its whole listing, without "." and ".."

    Folder() {
        for (const char* name : {"ART.ANS", "ARTIST.ANS", "README", "NOTES.TXT", "A.B", "X",
                                 "longfilename.txt", "lower.ans", ".hidden", "ABCDEFGH.IJK"})
            std::ofstream(scratch.path() + "/" + name) << name;
        std::filesystem::create_directory(scratch.path() + "/SUB");
        std::ofstream(scratch.path() + "/SUB/IN.ANS") << "in";
        const auto pc = MachineIn(scratch.path());
        platform::MachineScope scope{*pc};
        std::vector<dos::DirEntry> entries;
        Check(dos::FindAll("*.*", entries, dos::FindDetail::Kinds) == platform::IoError::None);
        for (const dos::DirEntry& entry : entries)
            if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
        Check(names.size() == 11);
    }
};

// One part of a name or mask (up to 8 or 3 characters), "*" filled out with "?".
std::string Field(std::string_view part, size_t width) {
    std::string field(width, ' ');
    for (size_t i = 0; i < part.size() && i < width; ++i) {
        if (part[i] == '*') {
            std::fill(field.begin() + static_cast<std::ptrdiff_t>(i), field.end(), '?');
            break;
        }
        field[i] = part[i] >= 'a' && part[i] <= 'z' ? static_cast<char>(part[i] - 32) : part[i];
    }
    return field;
}

std::string Fields(std::string_view name) {
    const size_t dot = name.find('.');
    return Field(name.substr(0, dot), 8) +
           Field(dot == std::string_view::npos ? "" : name.substr(dot + 1), 3);
}

bool TakenBy(std::string_view mask, std::string_view name) {
    const std::string m = Fields(mask), n = Fields(name);
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i] != '?' && m[i] != n[i]) return false;
    return true;
}

// A mask whose every character is a letter, a digit, "_", "?" or "*", with at most one dot and
// parts of at most 8 and 3 characters: one whose matching every DOS agrees on.
bool PlainMask(std::string_view mask) {
    const size_t dot = mask.find('.');
    if (mask.empty() || dot > 8 || (dot != std::string_view::npos && mask.size() - dot - 1 > 3))
        return false;
    if (dot != std::string_view::npos && mask.find('.', dot + 1) != std::string_view::npos)
        return false;
    for (char c : mask)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '?' || c == '*' ||
              c == '.'))
            return false;
    return true;
}

void CheckSearch(Folder& folder, const DirRequest& request) {
    const std::string& mask = request.mask;
    const auto pc = MachineIn(folder.scratch.path());
    platform::MachineScope scope{*pc};
    // The whole DIR, into the NUL device: it ends where it started, whatever it found.
    {
        const std::string here = dos::CurrentDirectory();
        Output out;
        Check(!out.Open(Redirection{"NUL", false}));
        const std::optional<Failure> failure = RunDir(request, out);
        Check(!failure || !failure->message.empty());
        Check(dos::CurrentDirectory() == here);
    }
    if (mask.size() >= 2 && mask[1] == ':' && mask[0] != 'C' && mask[0] != 'c') return;
    const std::string pattern = SearchPattern(mask);
    Check(pattern.starts_with(mask));
    std::vector<dos::DirEntry> entries;
    if (dos::FindAll(pattern, entries, dos::FindDetail::Kinds) != platform::IoError::None) return;
    std::vector<std::string> found;
    for (const dos::DirEntry& entry : entries) {
        Check(!entry.name.empty() && entry.name.size() <= 12);
        if (entry.name != "." && entry.name != "..") found.push_back(entry.name);
    }
    Check(std::is_sorted(found.begin(), found.end()));
    Check(std::adjacent_find(found.begin(), found.end()) == found.end());
    // In the folder itself or its SUB, by a plain name.
    std::string_view name = pattern;
    if (name.starts_with("C:") || name.starts_with("c:")) name.remove_prefix(2);
    const size_t split = name.rfind('\\');
    std::string where(name.substr(0, split == std::string_view::npos ? 0 : split + 1));
    for (char& c : where) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name.remove_prefix(where.size());
    static const std::vector<std::string> kInSub = {"IN.ANS"};
    const std::vector<std::string>* names = nullptr;
    if (where.empty()) names = &folder.names;
    if (where == "SUB\\" || where == ".\\SUB\\") names = &kInSub;
    if (!names || !PlainMask(name)) return;
    std::vector<std::string> expected;
    for (const std::string& candidate : *names)
        if (TakenBy(name, candidate)) expected.push_back(candidate);
    Check(found == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    const std::string tail = CommandTail({std::string(reinterpret_cast<const char*>(data), size)});

    std::string text;
    if (auto failure = CommandOfTail(tail, text)) {
        Check(!failure->message.empty() && failure->exitCode == kBadCommandLine);
        return 0;
    }
    Check(std::string_view(tail).ends_with(text));

    CommandLine line;
    if (auto failure = ParseCommandLine(text, line)) {
        Check(text.find_first_of("|<>") != std::string::npos);
        return 0;
    }
    Check(text.find_first_of("|<") == std::string::npos);
    for (char c : line.name) Check(!(c >= 'a' && c <= 'z') && c != '/' && !IsDelimiter(c));
    for (const std::string& word : line.words) Check(PlainWord(word));
    if (line.output) {
        Check(text.find('>') != std::string::npos);
        const std::string& file = line.output->file;
        Check(!file.empty() && file.find_first_of(" \t,;=\r\n<>|") == std::string::npos);
    } else {
        Check(text.find('>') == std::string::npos);
    }
    if (line.name != "DIR") return 0;

    DirRequest request;
    if (ParseDir(line.words, request)) return 0;
    const AttributeFilter& filter = request.attributes;
    Check((filter.required & filter.excluded) == 0);
    Check(((filter.required | filter.excluded) & ~(kReadOnly | kHidden | kSystem | kDirectory |
                                                   kArchive)) == 0);
    Check(request.mask.empty() || PlainWord(request.mask));
    Check(request.mask.empty() || request.mask.front() != '/');
    CheckSearch(folder, request);
    return 0;
}
