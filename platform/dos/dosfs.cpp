#include "platform/dos/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/machine/machine.h"

namespace dosfs {

namespace {

// The characters DOS takes in a name besides letters and digits.
constexpr std::string_view kNameSymbols = "!#$%&'()-@^_`{}~";

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
    return out;
}

// Bytes above 127 are left out on purpose: host names are UTF-8, and a DOS name made of their
// bytes would show as code page 437 garbage that the user could not type back.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kNameSymbols.find(c) != std::string_view::npos;
}

std::string CleanPart(std::string_view part) {
    std::string out;
    for (char c : part) {
        c = AsciiUpper(c);
        if (IsNameChar(c)) out += c;
    }
    return out;
}

struct AliasParts {
    std::string base;  // upper case, valid characters only
    std::string ext;   // at most three
};

AliasParts SplitForAlias(std::string_view name) {
    // Leading dots are the host's "hidden" mark, not an extension.
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    AliasParts parts;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        parts.base = CleanPart(name);
    } else {
        parts.base = CleanPart(name.substr(0, dot));
        parts.ext = CleanPart(name.substr(dot + 1)).substr(0, 3);
    }
    return parts;
}

std::string AliasCandidate(const AliasParts& parts, uint32_t number) {
    // Appended, not joined with +: GCC 12 at -O3 warns falsely about the joined form.
    std::string tail = "~";
    tail += std::to_string(number);
    const size_t keep = std::min<size_t>({parts.base.size(), 6, 8 - tail.size()});
    std::string alias = parts.base.substr(0, keep) + tail;
    if (!parts.ext.empty()) alias += "." + parts.ext;
    return alias;
}

// A host directory's entry names, without "." and "..".
IoError ReadHostNames(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) return FromErrno(errno);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    return errno ? FromErrno(errno) : IoError::None;
}

std::string Join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "NAME." is how DOS writes NAME with no extension.
std::string_view WithoutEmptyExtension(std::string_view component) {
    if (component.size() > 1 && component.back() == '.' && component != "..")
        component.remove_suffix(1);
    return component;
}

enum class Lookup { Found, Missing, Unlisted };

// Finds the entry of a host directory that a DOS name component means: by DOS name with case
// folded, or failing that by the exact host name (a host path typed as it is, say in COMSPEC).
// A directory that cannot be listed (search but no read permission) is still searched under
// the name as typed and in either case, as the host itself would find it.
Lookup FindEntry(const std::string& directory, std::string_view component, std::string& host,
                 IoError& error) {
    std::vector<std::string> names;
    error = ReadHostNames(directory, names);
    if (error == IoError::AccessDenied) {
        std::string lower(component);
        std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
        for (const std::string& candidate : {std::string(component), lower, Upper(component)}) {
            if (Exists(Join(directory, candidate))) {
                host = candidate;
                return Lookup::Found;
            }
        }
        return Lookup::Unlisted;
    }
    if (error != IoError::None) return Lookup::Unlisted;
    const std::string wanted = Upper(WithoutEmptyExtension(component));
    const std::vector<NamePair> pairs = DosNamesIn(directory, names);
    for (const NamePair& pair : pairs) {
        if (pair.dos == wanted) {
            host = pair.host;
            return Lookup::Found;
        }
    }
    for (const NamePair& pair : pairs) {
        if (pair.host == component) {
            host = pair.host;
            return Lookup::Found;
        }
    }
    return Lookup::Missing;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::vector<std::string> SplitHost(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::string JoinHost(const std::vector<std::string>& parts) {
    if (parts.empty()) return "/";
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    return path;
}

// The DOS name of one entry of a host directory; when the directory cannot be listed the name
// is made as if the entry stood alone.
bool DosNameOf(const std::string& directory, const std::string& name, std::string& dos) {
    std::vector<std::string> names;
    if (ReadHostNames(directory, names) == IoError::None) {
        for (const NamePair& pair : DosNamesIn(directory, names)) {
            if (pair.host == name) {
                dos = pair.dos;
                return true;
            }
        }
    }
    dos = DosNames({name}).front().dos;
    return false;
}

}  // namespace

bool Fits83(std::string_view hostName) {
    const size_t dot = hostName.find('.');
    const std::string_view base = hostName.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : hostName.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;  // "NAME." is another name
    auto valid = [](char c) { return IsNameChar(AsciiUpper(c)); };
    return std::all_of(base.begin(), base.end(), valid) &&
           std::all_of(ext.begin(), ext.end(), valid);
}

namespace {

// DosNames, with the aliases in `given` (host name to DOS name) kept where they are free.
std::vector<NamePair> AssignDosNames(const std::vector<std::string>& hostNames,
                                     const std::map<std::string, std::string>* given) {
    // Names are handed out in sorted order, never in the host's directory order, so that the
    // same directory gives the same aliases on every run.
    std::vector<size_t> order(hostNames.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });

    std::vector<NamePair> pairs(hostNames.size());
    std::unordered_set<std::string> taken;
    for (size_t i : order) pairs[i].host = hostNames[i];
    if (given && !given->empty()) {
        for (size_t i : order) {
            const auto found = given->find(hostNames[i]);
            if (found != given->end() && taken.insert(found->second).second)
                pairs[i].dos = found->second;
        }
    }
    // Names that fit keep their own name; of several that differ only in case, the first.
    for (size_t i : order) {
        if (!pairs[i].dos.empty() || !Fits83(hostNames[i])) continue;
        std::string dos = Upper(hostNames[i]);
        if (taken.insert(dos).second) pairs[i].dos = std::move(dos);
    }
    std::unordered_map<std::string, uint32_t> nextNumber;
    for (size_t i : order) {
        if (!pairs[i].dos.empty()) continue;
        const AliasParts parts = SplitForAlias(hostNames[i]);
        uint32_t& number = nextNumber[parts.base.substr(0, 6) + "." + parts.ext];
        if (number == 0) number = 1;
        std::string alias;
        do {
            alias = AliasCandidate(parts, number++);
        } while (!taken.insert(alias).second && number < 10'000'000);
        pairs[i].dos = std::move(alias);
    }
    return pairs;
}

}  // namespace

std::vector<NamePair> DosNames(const std::vector<std::string>& hostNames) {
    return AssignDosNames(hostNames, nullptr);
}

std::vector<NamePair> DosNamesIn(const std::string& directory,
                                 const std::vector<std::string>& hostNames) {
    if (!platform::HasCurrent()) return DosNames(hostNames);
    std::map<std::string, std::string>& given = platform::Current().dos.aliases[directory];
    std::vector<NamePair> pairs = AssignDosNames(hostNames, &given);
    for (const NamePair& pair : pairs)
        if (pair.dos != Upper(pair.host)) given.emplace(pair.host, pair.dos);
    return pairs;
}

IoError ReadDirectory(std::string_view hostDirectory, std::vector<NamePair>& entries) {
    std::vector<std::string> names;
    entries.clear();
    const IoError error = ReadHostNames(std::string(hostDirectory), names);
    if (error == IoError::None) entries = DosNamesIn(std::string(hostDirectory), names);
    return error;
}

IoError FromErrno(int error) {
    switch (error) {
        case 0:
            return IoError::None;
        case ENOENT:
            return IoError::FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return IoError::PathNotFound;
        case EMFILE:
        case ENFILE:
            return IoError::TooManyOpenFiles;
        case EBADF:
            return IoError::InvalidHandle;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
        case EPIPE:
            return IoError::DiskWriteError;
        case EROFS:
            return IoError::WriteProtected;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return IoError::DriveNotReady;
        case EIO:
            return kGeneralFailure;
        case EXDEV:
            return kNotSameDevice;
        case ENOMEM:
            return kInsufficientMemory;
        default:
            // EACCES, EPERM, EISDIR, EEXIST, ENOTEMPTY, EBUSY, ETXTBSY and whatever else the host
            // refuses without a better DOS word for it.
            return IoError::AccessDenied;
    }
}

IoError ToHostFrom(std::string_view dosPath, std::string_view currentHost, bool mustExist,
                   std::string& hostPath) {
    if (dosPath.empty() || dosPath.size() > kMaxDosPath) return IoError::PathNotFound;
    if (dosPath.find('\0') != std::string_view::npos) return IoError::PathNotFound;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        if (AsciiUpper(dosPath[0]) != 'C') return IoError::PathNotFound;
        dosPath.remove_prefix(2);
    }
    std::vector<std::string> parts;
    if (dosPath.empty() || !IsSeparator(dosPath.front())) parts = SplitHost(currentHost);

    std::vector<std::string_view> components;
    for (size_t start = 0; start <= dosPath.size();) {
        size_t end = start;
        while (end < dosPath.size() && !IsSeparator(dosPath[end])) ++end;
        if (end > start) components.push_back(dosPath.substr(start, end - start));
        start = end + 1;
    }

    for (size_t i = 0; i < components.size(); ++i) {
        const std::string_view component = components[i];
        const bool last = i + 1 == components.size();
        if (component == ".") continue;
        if (component == "..") {
            if (parts.empty()) return IoError::PathNotFound;  // above the root
            parts.pop_back();
            continue;
        }
        const std::string directory = JoinHost(parts);
        std::string host;
        IoError error = IoError::None;
        switch (FindEntry(directory, component, host, error)) {
            case Lookup::Found:
                parts.push_back(host);
                if (!last && !IsDirectory(JoinHost(parts))) return IoError::PathNotFound;
                break;
            case Lookup::Missing:
            case Lookup::Unlisted:
                // The directory went away under us: the path is not there.
                if (error == IoError::FileNotFound || error == IoError::PathNotFound)
                    return IoError::PathNotFound;
                // Out of handles and the like say so; an unlisted directory may not say more.
                if (error != IoError::None &&
                    (error != IoError::AccessDenied || !last || mustExist))
                    return error;
                if (!last) return IoError::PathNotFound;
                if (mustExist) return IoError::FileNotFound;
                // A new name: DOS takes only 8.3 names.
                if (!Fits83(WithoutEmptyExtension(component))) return IoError::PathNotFound;
                parts.emplace_back(WithoutEmptyExtension(component));
                break;
        }
    }
    hostPath = JoinHost(parts);
    if (hostPath.size() >= PATH_MAX) return IoError::PathNotFound;
    return IoError::None;
}

IoError ToHost(std::string_view dosPath, std::string_view currentDos, bool mustExist,
               std::string& hostPath) {
    std::string currentHost = "/";
    if (!currentDos.empty()) {
        const IoError error = ToHostFrom(currentDos, "/", true, currentHost);
        if (error != IoError::None) return IoError::PathNotFound;
    }
    return ToHostFrom(dosPath, currentHost, mustExist, hostPath);
}

IoError ToDos(std::string_view hostPath, std::string& dosPath) {
    if (hostPath.empty() || hostPath.front() != '/') return IoError::PathNotFound;
    const std::vector<std::string> parts = SplitHost(hostPath);
    dosPath = "C:\\";
    IoError result = IoError::None;
    std::vector<std::string> parent;
    for (const std::string& part : parts) {
        std::string dos;
        if (!DosNameOf(JoinHost(parent), part, dos) && !Exists(Join(JoinHost(parent), part)))
            result = IoError::PathNotFound;
        if (dosPath.back() != '\\') dosPath += '\\';
        dosPath += dos;
        parent.push_back(part);
    }
    return result;
}

}  // namespace dosfs
