#include "platform/dos/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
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

// The host's clock, which stamps directories: only to tell how long ago one last changed.
int64_t HostNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

DirectoryStamp StampOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
            int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec};
}

bool StampOf(const std::string& directory, DirectoryStamp& stamp) {
    struct stat info;
    if (stat(directory.c_str(), &info) != 0) return false;
    stamp = StampOf(info);
    return true;
}

// What one read of a host directory gave: its entries' names and types (without "." and ".."),
// the stamp it had then and the host's time just before.
struct HostListing {
    std::vector<std::string> names;
    std::vector<uint8_t> types;
    DirectoryStamp stamp;
    int64_t readAt = 0;
    int watch = -1;  // the notifier's, set before the read so that nothing falls between
};

// File systems whose every change of entries the notifier reports, made here or anywhere: the
// disks of this host. Network and user-space file systems change behind its back.
bool ReportsEveryChange(int64_t type) {
    constexpr int64_t kLocal[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0x01021994,  // tmpfs
        0x858458F6,  // ramfs
        0xF2F52010,  // f2fs
        0x794C7630,  // overlay (a container's own files)
        0xCA451A4E,  // bcachefs
        0x2FC12FC1,  // zfs
        0x4D44,      // fat
        0x2011BAB0,  // exfat
        0x7366746E,  // ntfs3
    };
    return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
}

// Reads a host directory; with a current machine whose notifier can watch it, watched.
IoError ReadHostNames(const std::string& directory, HostListing& read) {
    read = HostListing{};
    read.readAt = HostNow();
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
    if (!dir) {
        const int error = errno;
        close(fd);
        return FromErrno(error);
    }
    struct statfs where;
    if (platform::HasCurrent() && fstatfs(fd, &where) == 0 && ReportsEveryChange(where.f_type))
        read.watch = platform::Current().dos.directories.Watch(directory);
    struct stat info;
    if (fstat(fd, &info) != 0) return FromErrno(errno);
    read.stamp = StampOf(info);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        read.names.emplace_back(name);
        read.types.push_back(entry->d_type);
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
// Names are handed out in sorted order, never in the host's directory order, so that the same
// directory gives the same aliases on every run; only the names that need it are sorted, so a
// big folder of 8.3 names costs no sort at all.
std::vector<NamePair> AssignDosNames(const std::vector<std::string>& hostNames,
                                     const std::map<std::string, std::string>* given) {
    const size_t count = hostNames.size();
    auto sorted = [&](size_t a, size_t b) {
        const int order = hostNames[a].compare(hostNames[b]);
        return order < 0 || (order == 0 && a < b);
    };
    std::vector<NamePair> pairs(count);
    for (size_t i = 0; i < count; ++i) pairs[i].host = hostNames[i];
    // The names handed out so far: views of the names in `pairs`, which stay where they are.
    std::unordered_set<std::string_view> taken;
    auto hand = [&](size_t i, std::string dos) {
        pairs[i].dos = std::move(dos);
        taken.insert(pairs[i].dos);
    };

    if (given && !given->empty()) {
        std::vector<size_t> remembered;
        for (size_t i = 0; i < count; ++i)
            if (given->count(hostNames[i])) remembered.push_back(i);
        std::sort(remembered.begin(), remembered.end(), sorted);
        for (size_t i : remembered) {
            const std::string& alias = given->find(hostNames[i])->second;
            if (!taken.count(alias)) hand(i, alias);
        }
    }
    // Names that fit keep their own name; of several that differ only in case, the first.
    std::vector<std::string> upper(count);
    std::unordered_map<std::string_view, size_t> owner;  // views of `upper`, left alone meanwhile
    owner.reserve(count);
    std::vector<size_t> rest;
    for (size_t i = 0; i < count; ++i) {
        if (!pairs[i].dos.empty()) continue;
        if (!Fits83(hostNames[i])) {
            rest.push_back(i);
            continue;
        }
        upper[i] = Upper(hostNames[i]);
        if (taken.count(upper[i])) {
            rest.push_back(i);
            continue;
        }
        const auto [at, first] = owner.try_emplace(upper[i], i);
        if (first) continue;
        size_t second = i;
        if (sorted(i, at->second)) std::swap(second, at->second);
        rest.push_back(second);
    }
    std::vector<size_t> owners;
    owners.reserve(owner.size());
    for (const auto& [name, i] : owner) owners.push_back(i);
    // Only aliases still to be made need to know every name taken (none, in a folder of 8.3
    // names).
    if (rest.empty()) {
        for (size_t i : owners) pairs[i].dos = std::move(upper[i]);
        return pairs;
    }
    taken.reserve(count);
    for (size_t i : owners) hand(i, std::move(upper[i]));

    std::sort(rest.begin(), rest.end(), sorted);
    std::unordered_map<std::string, uint32_t> nextNumber;
    for (size_t i : rest) {
        const AliasParts parts = SplitForAlias(hostNames[i]);
        uint32_t& number = nextNumber[parts.base.substr(0, 6) + "." + parts.ext];
        if (number == 0) number = 1;
        std::string alias;
        do {
            alias = AliasCandidate(parts, number++);
        } while (taken.count(alias) && number < 10'000'000);
        hand(i, std::move(alias));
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
    // The memory holds the name each entry goes by now, so that reading the directory again
    // gives every entry that stayed the name it had.
    for (const NamePair& pair : pairs) {
        if (pair.dos != Upper(pair.host))
            given.insert_or_assign(pair.host, pair.dos);
        else if (!given.empty())
            given.erase(pair.host);
    }
    return pairs;
}

namespace {

// Timestamps of some file systems are coarse (FAT keeps two seconds, others a clock tick), so a
// change made just after a read may leave a directory's stamp as it was. What was read of a
// directory that had changed this shortly before is therefore checked against the host before
// it is believed: a name found must still be there, and a listing is read again.
constexpr int64_t kQuietNanos = 2'000'000'000;

bool Settled(const Listing& listing) {
    // The modification time alone: a change of entries moves it with the change time, while
    // the change time also moves for a chmod or a touch, which change no names.
    return listing.readAt - listing.stamp.modified > kQuietNanos;
}

// Whether a name new in a kept listing goes by itself, every other entry keeping its name, as
// naming the whole directory again would give: an 8.3 name nobody else goes by, that was never
// an alias here and cannot be mistaken for one.
bool GoesByItsOwnName(const std::string& directory, const Listing& listing,
                      const std::string& name, const std::string& dos) {
    if (!Fits83(name) || dos.find('~') != std::string::npos || listing.FindDos(dos)) return false;
    const AliasMemory& aliases = platform::Current().dos.aliases;
    const auto given = aliases.find(directory);
    return given == aliases.end() || !given->second.count(name);
}

// Brings a kept listing to what was read now without naming every entry again, when the
// directory only lost entries or gained names that go by themselves; false (and the listing
// as it was) otherwise.
bool Refresh(const std::string& directory, Listing& listing, const HostListing& read) {
    size_t stayed = 0;
    std::vector<size_t> added;
    for (size_t i = 0; i < read.names.size(); ++i) {
        if (const NamePair* entry = listing.FindHost(read.names[i])) {
            ++stayed;
            if (entry->type != read.types[i]) listing.SetType(*entry, read.types[i]);
        } else {
            added.push_back(i);
        }
    }
    std::vector<NamePair> news;
    std::unordered_set<std::string> newNames;
    for (size_t i : added) {
        NamePair pair{read.names[i], Upper(read.names[i]), read.types[i]};
        if (!GoesByItsOwnName(directory, listing, pair.host, pair.dos) ||
            !newNames.insert(pair.dos).second)
            return false;
        news.push_back(std::move(pair));
    }
    if (stayed < listing.Size()) {
        const std::unordered_set<std::string_view> present(read.names.begin(), read.names.end());
        std::vector<std::string> gone;
        listing.ForEach([&](const NamePair& entry) {
            if (!present.count(entry.host)) gone.push_back(entry.host);
        });
        for (const std::string& host : gone) listing.Remove(host);
    }
    for (NamePair& pair : news) listing.Add(std::move(pair));
    listing.stamp = read.stamp;
    listing.readAt = read.readAt;
    if (read.watch >= 0) listing.watch = read.watch;
    return true;
}

Listing Named(const std::string& directory, const HostListing& read) {
    std::vector<NamePair> pairs = DosNamesIn(directory, read.names);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i].type = read.types[i];
    Listing listing(std::move(pairs));
    listing.stamp = read.stamp;
    listing.readAt = read.readAt;
    listing.watch = read.watch;
    return listing;
}

// Applies what the notifier reported of the watched directories since the last look: names
// made, removed and renamed there by anyone. A directory that went, a new name that needs the
// folder named again, or reports lost (too many at once) leave it to be read again.
void TakeNotices(DirectoryCache& cache) {
    if (!cache.Watching()) return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = read(cache.Notifier(), buffer, sizeof buffer);
        if (length <= 0) break;  // nothing more (EAGAIN)
        for (const char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                cache.ForgetWatched();
                continue;
            }
            std::string directory;
            Listing* listing = cache.FindWatched(event->wd, &directory);
            if (!listing) continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                cache.Forget(directory);
                continue;
            }
            const std::string name = event->len ? event->name : "";
            if (name.empty()) continue;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                listing->Remove(name);
                continue;
            }
            const bool isDirectory = event->mask & IN_ISDIR;
            if (const NamePair* entry = listing->FindHost(name)) {
                // Made again, or another entry renamed over it: what it is now (a FIFO, say)
                // is looked up when it matters.
                listing->SetType(*entry, isDirectory ? DT_DIR : DT_UNKNOWN);
                continue;
            }
            std::string dos = Upper(name);
            if (GoesByItsOwnName(directory, *listing, name, dos))
                listing->Add({name, std::move(dos), isDirectory ? uint8_t{DT_DIR} : uint8_t{0}});
            else
                cache.Forget(directory);
        }
    }
    cache.Trim();
}

// What is known of a host directory's entries: the listing the current machine keeps of it
// while the directory's stamp is as it was (`reread` false), else the directory read now
// (`justRead`). Without a machine it is read each time, into `own`. Null when it cannot be read.
const Listing* Listed(const std::string& directory, bool reread, Listing& own, bool& justRead,
                      IoError& error) {
    justRead = false;
    Listing* kept = nullptr;
    if (platform::HasCurrent()) {
        DirectoryCache& cache = platform::Current().dos.directories;
        TakeNotices(cache);
        kept = cache.Find(directory);
        // A watched directory reports its own changes, but not that a folder above it was
        // renamed and another one put at its path: that its path still leads to it, tells.
        DirectoryStamp now;
        if (kept && !reread && StampOf(directory, now) &&
            (kept->watch >= 0 ? now.device == kept->stamp.device && now.inode == kept->stamp.inode
                              : now == kept->stamp)) {
            error = IoError::None;
            return kept;
        }
    }
    HostListing read;
    error = ReadHostNames(directory, read);
    if (!platform::HasCurrent()) {
        if (error != IoError::None) return nullptr;
        own = Named(directory, read);
        justRead = true;
        return &own;
    }
    DirectoryCache& cache = platform::Current().dos.directories;
    if (error != IoError::None) {
        if (!kept || kept->watch != read.watch) cache.Unwatch(read.watch);
        cache.Forget(directory);
        return nullptr;
    }
    justRead = true;
    if (kept && kept->watch != read.watch) {  // another directory stands there now
        cache.Unwatch(kept->watch);
        kept->watch = -1;
    }
    if (kept && Refresh(directory, *kept, read)) {
        cache.Trim();
        return kept;
    }
    return &cache.Keep(directory, Named(directory, read));
}

// The entry of a host directory that `match` picks from a listing. Unless the directory is
// watched, a kept listing that does not have it is read again first, since another program may
// have made it meanwhile; one that has it, but was read while the directory was still changing,
// has it only if the host still does. Null when there is none, `error` saying why a directory
// could not be read.
template <typename Match>
const NamePair* FindListed(const std::string& directory, Listing& own, IoError& error,
                           const Match& match) {
    bool justRead = false;
    const Listing* listing = Listed(directory, false, own, justRead, error);
    if (!listing) return nullptr;
    const NamePair* found = match(*listing);
    if (justRead || listing->watch >= 0) return found;
    if (found && !Settled(*listing) && !Exists(Join(directory, found->host))) found = nullptr;
    if (found) return found;
    listing = Listed(directory, true, own, justRead, error);
    return listing ? match(*listing) : nullptr;
}

enum class Lookup { Found, Missing, Unlisted };

// Finds the entry of a host directory that a DOS name component means: by DOS name with case
// folded, or failing that by the exact host name (a host path typed as it is, say in COMSPEC).
// A directory that cannot be listed (search but no read permission) is still searched under
// the name as typed and in either case, as the host itself would find it.
Lookup FindEntry(const std::string& directory, std::string_view component, std::string& host,
                 IoError& error) {
    const std::string wanted = Upper(WithoutEmptyExtension(component));
    Listing own;
    const NamePair* found = FindListed(directory, own, error, [&](const Listing& listing) {
        const NamePair* pair = listing.FindDos(wanted);
        return pair ? pair : listing.FindHost(component);
    });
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
    if (!found) return Lookup::Missing;
    host = found->host;
    return Lookup::Found;
}

// The DOS name of one entry of a host directory; when the directory cannot be listed the name
// is made as if the entry stood alone.
bool DosNameOf(const std::string& directory, const std::string& name, std::string& dos) {
    Listing own;
    IoError error = IoError::None;
    const NamePair* found = FindListed(directory, own, error, [&](const Listing& listing) {
        return listing.FindHost(name);
    });
    if (found) {
        dos = found->dos;
        return true;
    }
    dos = DosNames({name}).front().dos;
    return false;
}

// The parent directory of a host path and the entry's name in it.
bool SplitLast(std::string_view hostPath, std::string& directory, std::string& name) {
    const std::vector<std::string> parts = SplitHost(hostPath);
    if (parts.empty()) return false;
    name = parts.back();
    directory = JoinHost(std::vector<std::string>(parts.begin(), parts.end() - 1));
    return true;
}

}  // namespace

IoError ReadDirectory(std::string_view hostDirectory, std::vector<NamePair>& entries) {
    entries.clear();
    const std::string directory(hostDirectory);
    Listing own;
    bool justRead = false;
    IoError error = IoError::None;
    const Listing* listing = Listed(directory, false, own, justRead, error);
    // A whole listing cannot be checked name by name: one read while the directory was still
    // changing is read again.
    if (listing && !justRead && listing->watch < 0 && !Settled(*listing))
        listing = Listed(directory, true, own, justRead, error);
    if (listing) entries = listing->Entries();
    return error;
}

void NoteCreated(std::string_view hostPath) {
    std::string directory, name;
    if (!platform::HasCurrent() || !SplitLast(hostPath, directory, name)) return;
    DirectoryCache& cache = platform::Current().dos.directories;
    Listing* kept = cache.Find(directory);
    if (!kept || kept->FindHost(name)) return;  // a file written again leaves its directory be
    // A name that does not simply go by itself is named with the others when next looked up.
    const std::string dos = Upper(name);
    struct stat info;
    DirectoryStamp stamp;
    if (!GoesByItsOwnName(directory, *kept, name, dos) || !StampOf(directory, stamp) ||
        lstat(std::string(hostPath).c_str(), &info) != 0) {
        cache.Forget(directory);
        return;
    }
    kept->Add({name, dos, static_cast<uint8_t>(IFTODT(info.st_mode))});
    // The stamp now is that of our own change, later than the read: what is kept is from then on
    // checked against the host (Settled), since another program's change in the same moment
    // would not show in it.
    kept->stamp = stamp;
    cache.Trim();
}

void NoteRemoved(std::string_view hostPath) {
    std::string directory, name;
    if (!platform::HasCurrent() || !SplitLast(hostPath, directory, name)) return;
    DirectoryCache& cache = platform::Current().dos.directories;
    cache.Forget(std::string(hostPath));  // a directory removed or renamed: its own listing
    Listing* kept = cache.Find(directory);
    if (!kept) return;
    DirectoryStamp stamp;
    if (!kept->Remove(name) || !StampOf(directory, stamp)) {
        cache.Forget(directory);
        return;
    }
    kept->stamp = stamp;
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
