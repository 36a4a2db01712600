#include "platform/dos/dos.h"

#include <fcntl.h>
#include <poll.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "platform/dos/console.h"
#include "platform/dos/dosfs.h"
#include "platform/dos/exec_host.h"
#include "platform/host/end_signals.h"
#include "platform/machine/machine.h"

extern char** environ;

namespace {

using platform::IoError;

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string HostWorkingDirectory() {
    std::unique_ptr<char, void (*)(void*)> path(getcwd(nullptr, 0), std::free);
    return path ? std::string(path.get()) : std::string("/");
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

platform::Dos& State() {
    return platform::Current().dos;
}

}  // namespace

namespace dos::exec_host {

// ENOENT says "file not found" only when the directory it was looked for in is there.
IoError ErrorFor(const std::string& path, int error) {
    if (error == ENOENT) {
        const size_t slash = path.rfind('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        if (!IsDirectory(parent)) return IoError::PathNotFound;
    }
    return dosfs::FromErrno(error);
}

IoError Resolve(std::string_view name, bool mustExist, std::string& host) {
    return dosfs::ToHostFrom(name, State().hostDirectory, mustExist, host);
}

}  // namespace dos::exec_host

namespace {

using dos::exec_host::ErrorFor;
using dos::exec_host::Resolve;

// A file its owner may not write is read-only, as DIR shows it. DOS refuses to write, truncate
// or delete it whoever asks; the host would let root through, so the check is ours.
bool ReadOnly(const struct stat& info) {
    return (info.st_mode & S_IWUSR) == 0;
}

// Opens a host file only when it is a regular file. The look before the open keeps devices
// and FIFOs from being opened at all (opening some devices does something); O_NONBLOCK covers
// the moment between the look and the open, so a FIFO swapped in then cannot block us. A
// read-only file is not opened for writing, and O_TRUNC waits for that check.
IoError OpenRegular(const std::string& host, int flags, int& fd) {
    struct stat info;
    const bool existed = stat(host.c_str(), &info) == 0;
    if (existed && !S_ISREG(info.st_mode)) return IoError::AccessDenied;
    fd = ::open(host.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return ErrorFor(host, errno);
    auto refuse = [&](IoError error) {
        ::close(fd);
        fd = -1;
        return error;
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return refuse(IoError::AccessDenied);
    if ((flags & O_ACCMODE) != O_RDONLY && ReadOnly(info)) {
        if (existed) return refuse(IoError::AccessDenied);
        // Made just now under a umask that takes the owner's write: a file DOS makes has no
        // attributes, and the program may delete it again.
        fchmod(fd, (info.st_mode & 07777) | S_IWUSR);
    }
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) return refuse(dosfs::FromErrno(errno));
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return IoError::None;
}

// Writes all of it: retries interrupted and partial writes, waits on a non-blocking
// descriptor. Answers 0 or the errno that stopped it; a write that moves nothing is a full disk.
int WriteAll(int fd, const void* data, size_t count, size_t& moved) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    moved = 0;
    while (moved < count) {
        const ssize_t n = ::write(fd, bytes + moved, count - moved);
        if (n > 0) {
            moved += static_cast<size_t>(n);
        } else if (n == 0) {
            return ENOSPC;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd wait{fd, POLLOUT, 0};
            poll(&wait, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// A handle's access mode is the only way a valid descriptor refuses a read or a write.
IoError TransferError(int error) {
    return error == EBADF ? IoError::AccessDenied : dosfs::FromErrno(error);
}

uint32_t Clamp32(int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

// An 8.3 name or mask as the 11 characters of a DOS directory search: "*" fills the rest of its
// part with "?".
std::string SearchForm(std::string_view name) {
    std::string form(11, ' ');
    if (name == "." || name == "..") {
        form.replace(0, name.size(), name);
        return form;
    }
    const size_t dot = name.find('.');
    auto fill = [&](std::string_view part, size_t at, size_t width) {
        for (size_t i = 0; i < part.size() && i < width; ++i) {
            if (part[i] == '*') {
                std::fill(form.begin() + at + i, form.begin() + at + width, '?');
                return;
            }
            form[at + i] = part[i];
        }
    };
    fill(Upper(name.substr(0, dot)), 0, 8);
    if (dot != std::string_view::npos) fill(Upper(name.substr(dot + 1)), 8, 3);
    return form;
}

dos::DosDateTime DateTimeOf(time_t when) {
    std::tm local{};
    if (!localtime_r(&when, &local) || local.tm_year < 80) return {};
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
            static_cast<uint8_t>(local.tm_min)};
}

bool Matches(const std::string& mask, const std::string& name) {
    for (size_t i = 0; i < 11; ++i)
        if (mask[i] != '?' && mask[i] != name[i]) return false;
    return true;
}

constexpr size_t kTextBuffer = 4096;
constexpr size_t kMaxLine = 255;
constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

namespace platform {

Dos::Dos(Machine& machine) : machine_(machine) {
    if (const ProgramStart* start = machine_.options.start) {
        // A program run inside the module: what its parent gave it, COMSPEC included.
        environment = start->environment;
        hostDirectory = start->directory;
        output = start->output;
        return;
    }
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string_view hostName = text.substr(0, equals);
        const std::string name = Upper(hostName);
        const std::string value(text.substr(equals + 1));
        // Of "path" and "PATH", the one already in upper case wins.
        if (hostName == name)
            environment[name] = value;
        else
            environment.emplace(name, value);
    }
    {
        // Named as this machine names directories from then on, its memory of them taking this
        // first look too (the DOS state is made by now; nothing else of the machine is used).
        MachineScope scope(machine_);
        if (auto comspec = dos::exec_host::OwnCommandInterpreter(machine_))
            environment["COMSPEC"] = *comspec;
    }
    hostDirectory = HostWorkingDirectory();
}

Dos::~Dos() {
    if (scratchHost.empty()) return;
    // Only what is in it: the scratch folder holds plain files of the programs.
    if (DIR* folder = opendir(scratchHost.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((scratchHost + "/" + name).c_str());
        }
        closedir(folder);
    }
    rmdir(scratchHost.c_str());
}

}  // namespace platform

namespace dos {

// ---- handles

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

IoError File::Read(void* buffer, uint32_t count, uint32_t& moved) {
    moved = 0;
    if (fd_ < 0) return IoError::InvalidHandle;
    // A DOS call: where a program that reads and draws without waiting hears of a signal.
    if (platform::HasCurrent()) platform::Current().PumpOnEndSignal();
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (moved < count) {
        const ssize_t n = ::read(fd_, bytes + moved, count - moved);
        if (n > 0)
            moved += static_cast<uint32_t>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            return TransferError(errno);
    }
    return IoError::None;
}

IoError File::Write(const void* buffer, uint32_t count, uint32_t& moved) {
    moved = 0;
    if (fd_ < 0) return IoError::InvalidHandle;
    size_t done = 0;
    const int error = WriteAll(fd_, buffer, count, done);
    moved = static_cast<uint32_t>(done);
    return error ? TransferError(error) : IoError::None;
}

IoError File::Seek(int64_t position) {
    if (fd_ < 0) return IoError::InvalidHandle;
    if (position < 0 || position > UINT32_MAX) return IoError::AccessDenied;  // DOS cannot say it
    if (lseek(fd_, position, SEEK_SET) < 0) return dosfs::FromErrno(errno);
    return IoError::None;
}

IoError File::Size(uint32_t& size) {
    size = 0;
    if (fd_ < 0) return IoError::InvalidHandle;
    struct stat info;
    if (fstat(fd_, &info) != 0) return dosfs::FromErrno(errno);
    size = Clamp32(info.st_size);
    return IoError::None;
}

IoError File::Position(uint32_t& position) {
    position = 0;
    if (fd_ < 0) return IoError::InvalidHandle;
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return dosfs::FromErrno(errno);
    position = Clamp32(at);
    return IoError::None;
}

IoError File::Close() {
    if (fd_ < 0) return IoError::InvalidHandle;
    // The descriptor is gone whatever close answers; EINTR must not make us close it twice.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR ? IoError::None : dosfs::FromErrno(errno);
}

IoError Open(std::string_view name, OpenMode mode, File& file) {
    std::string host;
    if (IoError error = Resolve(name, true, host); error != IoError::None) return error;
    const int flags = mode == OpenMode::Read    ? O_RDONLY
                      : mode == OpenMode::Write ? O_WRONLY
                                                : O_RDWR;
    int fd = -1;
    if (IoError error = OpenRegular(host, flags, fd); error != IoError::None) return error;
    file = File();
    file.fd_ = fd;
    return IoError::None;
}

IoError Create(std::string_view name, File& file) {
    std::string host;
    if (IoError error = Resolve(name, false, host); error != IoError::None) return error;
    int fd = -1;
    if (IoError error = OpenRegular(host, O_RDWR | O_CREAT | O_TRUNC, fd); error != IoError::None)
        return error;
    dosfs::NoteCreated(host);
    file = File();
    file.fd_ = fd;
    return IoError::None;
}

IoError Delete(std::string_view name) {
    std::string host;
    if (IoError error = Resolve(name, true, host); error != IoError::None) return error;
    struct stat info;
    if (stat(host.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || ReadOnly(info)))
        return IoError::AccessDenied;
    if (unlink(host.c_str()) != 0) return ErrorFor(host, errno);
    dosfs::NoteRemoved(host);
    platform::end_signals::ForgetRemoval(host);
    return IoError::None;
}

void RemovedAtAnyEnd(std::string_view name) {
    std::string host;
    if (Resolve(name, false, host) == IoError::None) platform::end_signals::KeepForRemoval(host);
}

// A read-only file may be renamed, as DOS renames it: only its directory entry changes, and
// the attribute goes with it.
IoError Rename(std::string_view from, std::string_view to) {
    std::string source, target;
    if (IoError error = Resolve(from, true, source); error != IoError::None) return error;
    struct stat info;
    if (stat(source.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return IoError::AccessDenied;
    if (IoError error = Resolve(to, false, target); error != IoError::None) return error;
    if (Exists(target)) return IoError::AccessDenied;  // DOS never renames over a file
#ifdef RENAME_NOREPLACE
    bool renamed =
        renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
#else
    // A C library without it (the web's): the plain rename below.
    bool renamed = false;
    errno = ENOSYS;
#endif
    if (!renamed && (errno == EINVAL || errno == ENOSYS))  // no no-replace rename there
        renamed = ::rename(source.c_str(), target.c_str()) == 0;
    if (!renamed) return ErrorFor(target, errno);
    dosfs::NoteRemoved(source);
    dosfs::NoteCreated(target);
    return IoError::None;
}

IoError BlockRead(File& file, void* buffer, uint32_t count) {
    uint32_t moved = 0;
    if (IoError error = file.Read(buffer, count, moved); error != IoError::None) return error;
    return moved < count ? IoError::DiskReadError : IoError::None;
}

IoError BlockWrite(File& file, const void* buffer, uint32_t count) {
    uint32_t moved = 0;
    if (IoError error = file.Write(buffer, count, moved); error != IoError::None) return error;
    return moved < count ? IoError::DiskWriteError : IoError::None;
}

// ---- text files

TextFile::TextFile(TextFile&& other) noexcept
    : file_(std::move(other.file_)),
      writing_(other.writing_),
      buffer_(std::exchange(other.buffer_, {})),
      position_(std::exchange(other.position_, 0)),
      atEnd_(other.atEnd_),
      pending_(std::exchange(other.pending_, IoError::None)) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
    if (this != &other) {
        if (IsOpen()) Close();
        file_ = std::move(other.file_);
        writing_ = other.writing_;
        buffer_ = std::exchange(other.buffer_, {});
        position_ = std::exchange(other.position_, 0);
        atEnd_ = other.atEnd_;
        pending_ = std::exchange(other.pending_, IoError::None);
    }
    return *this;
}

TextFile::~TextFile() {
    if (IsOpen()) Close();
}

IoError TextFile::Reset(std::string_view name) {
    if (IsOpen()) Close();
    File file;
    if (IoError error = Open(name, OpenMode::Read, file); error != IoError::None) return error;
    file_ = std::move(file);
    writing_ = false;
    buffer_.clear();
    position_ = 0;
    atEnd_ = false;
    pending_ = IoError::None;
    return IoError::None;
}

IoError TextFile::Rewrite(std::string_view name) {
    if (IsOpen()) Close();
    File file;
    if (IoError error = Create(name, file); error != IoError::None) return error;
    file_ = std::move(file);
    writing_ = true;
    buffer_.clear();
    position_ = 0;
    atEnd_ = false;
    pending_ = IoError::None;
    return IoError::None;
}

IoError TextFile::Close() {
    if (!IsOpen()) return IoError::FileNotOpen;
    const IoError flushed = writing_ ? Flush() : IoError::None;
    const IoError closed = file_.Close();
    buffer_.clear();
    position_ = 0;
    atEnd_ = false;
    pending_ = IoError::None;
    return flushed != IoError::None ? flushed : closed;
}

IoError TextFile::Fill() {
    buffer_.resize(kTextBuffer);
    position_ = 0;
    uint32_t moved = 0;
    const IoError error = file_.Read(buffer_.data(), kTextBuffer, moved);
    buffer_.resize(error == IoError::None ? moved : 0);
    if (error == IoError::None && moved == 0) atEnd_ = true;
    return error;
}

IoError TextFile::Peek(int& ch) {
    ch = -1;
    if (position_ >= buffer_.size()) {
        if (atEnd_) return IoError::None;
        if (IoError error = Fill(); error != IoError::None) return error;
        if (atEnd_) return IoError::None;
    }
    ch = buffer_[position_];
    return IoError::None;
}

bool TextFile::Eof() {
    if (!IsOpen() || writing_) return true;
    int ch = -1;
    if (IoError error = Peek(ch); error != IoError::None) {
        pending_ = error;
        return true;
    }
    return ch < 0 || ch == kCtrlZ;
}

IoError TextFile::ReadChar(uint8_t& ch) {
    ch = kCtrlZ;
    if (!IsOpen()) return IoError::FileNotOpen;
    if (writing_) return IoError::FileNotOpenForInput;
    if (pending_ != IoError::None) return std::exchange(pending_, IoError::None);
    int next = -1;
    if (IoError error = Peek(next); error != IoError::None) return error;
    // The Ctrl-Z stays where it is: the text ends there for every later read too.
    if (next < 0 || next == kCtrlZ) return IoError::None;
    ch = static_cast<uint8_t>(next);
    ++position_;
    return IoError::None;
}

IoError TextFile::ReadLine(std::string& line) {
    line.clear();
    if (!IsOpen()) return IoError::FileNotOpen;
    if (writing_) return IoError::FileNotOpenForInput;
    if (pending_ != IoError::None) return std::exchange(pending_, IoError::None);
    for (;;) {
        int ch = -1;
        if (IoError error = Peek(ch); error != IoError::None) return error;
        if (ch < 0 || ch == kCtrlZ) return IoError::None;
        ++position_;
        if (ch == '\n') return IoError::None;
        if (ch == '\r') {
            if (IoError error = Peek(ch); error != IoError::None) return error;
            if (ch == '\n') ++position_;
            return IoError::None;
        }
        if (line.size() < kMaxLine) line += static_cast<char>(ch);
    }
}

IoError TextFile::Write(std::string_view text) {
    if (!IsOpen()) return IoError::FileNotOpen;
    if (!writing_) return IoError::FileNotOpenForOutput;
    buffer_.insert(buffer_.end(), text.begin(), text.end());
    return buffer_.size() >= kTextBuffer ? Flush() : IoError::None;
}

IoError TextFile::WriteLine(std::string_view text) {
    if (IoError error = Write(text); error != IoError::None) return error;
    return Write("\r\n");
}

IoError TextFile::Flush() {
    if (buffer_.empty()) return IoError::None;
    uint32_t moved = 0;
    const IoError error = file_.Write(buffer_.data(), static_cast<uint32_t>(buffer_.size()), moved);
    buffer_.clear();
    return error;
}

// ---- directories

std::string CurrentDirectory() {
    std::string dos;
    dosfs::ToDos(State().hostDirectory, dos);
    return dos;
}

bool CanCreateFilesIn(std::string_view directory) {
    std::string host;
    if (Resolve(directory, true, host) != IoError::None || !IsDirectory(host)) return false;
    // An unnamed file that vanishes on close; file systems without them are asked by access().
    const int fd = ::open(host.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    return access(host.c_str(), W_OK | X_OK) == 0;
}

IoError ScratchDirectory(std::string& directory) {
    platform::Dos& state = State();
    if (state.scratchHost.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/vlm.XXXXXX";
        if (!mkdtemp(pattern.data())) return dosfs::FromErrno(errno);
        state.scratchHost = pattern;
    }
    return dosfs::ToDos(state.scratchHost, directory);
}

IoError ChangeDirectory(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') {
        if (Upper(path.substr(0, 1)) != "C") return IoError::InvalidDrive;
        if (path.size() == 2) return IoError::None;  // the drive alone: C: is already current
    }
    std::string host;
    IoError error = Resolve(path, true, host);
    if (error == IoError::FileNotFound) return IoError::PathNotFound;
    if (error != IoError::None) return error;
    if (!IsDirectory(host)) return IoError::PathNotFound;
    if (access(host.c_str(), X_OK) != 0) return dosfs::FromErrno(errno);
    // DOS keeps the current directory in a buffer of its own and refuses a change that would
    // not fit it: what it hands back in full must be a path a program can pass again.
    std::string dos;
    if (dosfs::ToDos(host, dos) != IoError::None || dos.size() > dosfs::kMaxDosPath)
        return IoError::PathNotFound;
    State().hostDirectory = host;
    return IoError::None;
}

uint8_t CurrentDrive() {
    return 2;
}

IoError SelectDrive(uint8_t drive) {
    return drive == 2 ? IoError::None : IoError::InvalidDrive;
}

IoError MakeDirectory(std::string_view path) {
    std::string host;
    if (IoError error = Resolve(path, false, host); error != IoError::None) return error;
    if (Exists(host)) return IoError::AccessDenied;
    if (mkdir(host.c_str(), 0777) != 0) return ErrorFor(host, errno);
    dosfs::NoteCreated(host);
    return IoError::None;
}

IoError RemoveDirectory(std::string_view path) {
    std::string host;
    IoError error = Resolve(path, true, host);
    if (error == IoError::FileNotFound) return IoError::PathNotFound;
    if (error != IoError::None) return error;
    if (!IsDirectory(host)) return IoError::PathNotFound;
    const std::string& current = State().hostDirectory;
    if (current == host || current.starts_with(host == "/" ? host : host + "/"))
        return dosfs::kRemoveCurrentDirectory;
    if (rmdir(host.c_str()) != 0) return ErrorFor(host, errno);
    dosfs::NoteRemoved(host);
    return IoError::None;
}

IoError FindAll(std::string_view pattern, std::vector<DirEntry>& out, FindDetail detail) {
    out.clear();
    const size_t split = pattern.find_last_of("\\/:");
    const std::string_view where =
        split == std::string_view::npos ? "" : pattern.substr(0, split + 1);
    std::string_view mask = split == std::string_view::npos ? pattern : pattern.substr(split + 1);
    if (mask.empty()) mask = "*.*";

    std::string host = State().hostDirectory;
    if (!where.empty()) {
        IoError error = Resolve(where, true, host);
        if (error == IoError::FileNotFound) return IoError::PathNotFound;
        if (error != IoError::None) return error;
    }
    if (!IsDirectory(host)) return IoError::PathNotFound;
    std::vector<dosfs::NamePair> entries;
    if (IoError error = dosfs::ReadDirectory(host, entries); error != IoError::None) return error;

    // Entries are looked at from the directory itself, not walked to from the root each time.
    const int folder = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string searchMask = SearchForm(mask);
    for (const dosfs::NamePair& entry : entries) {
        if (!Matches(searchMask, SearchForm(entry.dos))) continue;
        // The host's listing already says what an entry is; a link is followed, and what it does
        // not say (or everything, when it is all wanted) is looked up.
        bool directory = entry.type == DT_DIR;
        bool regular = entry.type == DT_REG;
        struct stat info {};
        const bool look = detail == FindDetail::Full || (!directory && !regular);
        if (look) {
            if (folder < 0 || fstatat(folder, entry.host.c_str(), &info, 0) != 0) continue;
            directory = S_ISDIR(info.st_mode);
            regular = S_ISREG(info.st_mode);
        }
        if (!regular && !directory) continue;
        DirEntry found;
        found.name = entry.dos;
        found.directory = directory;
        found.hidden = entry.host.front() == '.';
        if (look) {
            found.readOnly = (info.st_mode & S_IWUSR) == 0;
            found.size = regular ? Clamp32(info.st_size) : 0;
            found.modified = DateTimeOf(info.st_mtime);
        }
        out.push_back(std::move(found));
    }
    if (folder >= 0) ::close(folder);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    if (host != "/") {
        std::vector<DirEntry> dots;
        struct stat info {};
        stat(host.c_str(), &info);
        for (const char* dot : {".", ".."})
            if (Matches(searchMask, SearchForm(dot)))
                dots.push_back({dot, true, false, false, 0, DateTimeOf(info.st_mtime)});
        out.insert(out.begin(), dots.begin(), dots.end());
    }
    return IoError::None;
}

IoError FreeSpace(uint64_t& bytes) {
    bytes = 0;
    struct statvfs info;
    if (statvfs(State().hostDirectory.c_str(), &info) != 0) return dosfs::FromErrno(errno);
    bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return IoError::None;
}

// ---- environment and programs

std::optional<std::string> GetEnv(std::string_view name) {
    const auto& environment = State().environment;
    const auto found = environment.find(Upper(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// ---- standard handles

IoError WriteStdout(std::string_view text) {
    platform::Machine& machine = platform::Current();
    if (machine.dos.output) {
        machine.dos.output->append(text);
        return IoError::None;
    }
    if (machine.dos.stdoutRedirected) {
        size_t moved = 0;
        const int error = WriteAll(STDOUT_FILENO, text.data(), text.size(), moved);
        return error ? dosfs::FromErrno(error) : IoError::None;
    }
    for (char c : text) FastConsoleOutput(static_cast<uint8_t>(c));
    if (console::BreakWaiting()) console::UserBreak();
    return IoError::None;
}

IoError WriteStderr(std::string_view text) {
    platform::Machine& machine = platform::Current();
    if (machine.dos.output) {
        machine.dos.output->append(text);
        return IoError::None;
    }
    size_t moved = 0;
    const int error = WriteAll(STDERR_FILENO, text.data(), text.size(), moved);
    return error ? dosfs::FromErrno(error) : IoError::None;
}

IoError WriteStdoutLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return WriteStdout(line);
}

bool InputStatus() {
    platform::Machine& machine = platform::Current();
    if (machine.dos.scanPending) return true;
    if (machine.keyboard.Empty()) machine.keyboard.WaitForKey(platform::KeyLook::Poll);
    if (console::BreakWaiting()) console::UserBreak();
    return !machine.keyboard.Empty();
}

uint8_t RawRead() {
    platform::Machine& machine = platform::Current();
    platform::Dos& state = machine.dos;
    if (state.scanPending) {
        state.scanPending = false;
        return state.pendingScan;
    }
    for (;;) {
        while (machine.keyboard.Empty()) machine.keyboard.WaitForKey(platform::KeyLook::Blocking);
        const platform::Key key = machine.keyboard.Pop();
        // 0000h is what Ctrl-Break leaves in the BIOS buffer: no character to give.
        if (key.ch == 0 && key.scan == 0) continue;
        if (key.ch == 0) {
            state.scanPending = true;
            state.pendingScan = key.scan;
        }
        return key.ch;
    }
}

}  // namespace dos
