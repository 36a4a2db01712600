// DOS services: files, directories, the environment, running a program, the console handles.
// Errors come back as IoError values; programs pass them to CheckIo, which ends the program.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fatal.h"

namespace platform {

class Machine;

class Dos {
public:
    explicit Dos(Machine& machine);
    ~Dos();
    // Standard input and output: the console, unless the host's are redirected (fd of the host).
    bool stdoutRedirected = false;
    bool stdinRedirected = false;
    std::map<std::string, std::string> environment;  // names upper case
    int exitCode = 0;

private:
    friend struct DosAccess;
    Machine& machine_;
};

}  // namespace platform

namespace dos {

using platform::IoError;

enum class OpenMode : uint8_t { Read, Write, ReadWrite };

// A DOS file handle on a host file, closed when it goes.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();
    bool IsOpen() const { return fd_ >= 0; }

    IoError Read(void* buffer, uint32_t count, uint32_t& moved);
    IoError Write(const void* buffer, uint32_t count, uint32_t& moved);
    IoError Seek(int64_t position);  // from the start
    IoError Size(uint32_t& size);
    IoError Position(uint32_t& position);
    IoError Close();

private:
    friend IoError Open(std::string_view, OpenMode, File&);
    friend IoError Create(std::string_view, File&);
    int fd_ = -1;
};

// DOS names (relative or absolute, C:\ or /, any case, 8.3 aliases) resolve through dosfs.
IoError Open(std::string_view name, OpenMode mode, File& file);
IoError Create(std::string_view name, File& file);  // truncates an existing file
IoError Delete(std::string_view name);
IoError Rename(std::string_view from, std::string_view to);

// Block transfers as the run-time support does them: a short read is 100, a short write 101.
IoError BlockRead(File& file, void* buffer, uint32_t count);
IoError BlockWrite(File& file, const void* buffer, uint32_t count);

// A text file of the run-time support: lines end CR LF, the text ends at the physical end or at
// the first Ctrl-Z.
class TextFile {
public:
    IoError Reset(std::string_view name);    // open for reading
    IoError Rewrite(std::string_view name);  // create for writing
    IoError Close();
    bool Eof();                    // at the end or at a Ctrl-Z
    IoError ReadChar(uint8_t& ch);  // at the end: Ctrl-Z
    IoError ReadLine(std::string& line);  // without its CR LF
    IoError Write(std::string_view text);
    IoError WriteLine(std::string_view text);  // text, CR, LF
    bool IsOpen() const { return file_.IsOpen(); }

private:
    IoError Fill();
    IoError Flush();
    File file_;
    bool writing_ = false;
    std::vector<uint8_t> buffer_;
    size_t position_ = 0;
    bool atEnd_ = false;
};

// Directories. Paths are DOS form: "C:\PATH\NAME".
std::string CurrentDirectory();  // "C:\..." for the default drive
IoError ChangeDirectory(std::string_view path);
uint8_t CurrentDrive();               // 0 = A:, 2 = C:
IoError SelectDrive(uint8_t drive);   // only C: exists
IoError MakeDirectory(std::string_view path);
IoError RemoveDirectory(std::string_view path);

// A directory search (find first / find next) over regular files and directories.
struct DirEntry {
    std::string name;  // the DOS 8.3 name (or alias)
    bool directory = false;
    bool hidden = false;  // host names starting with a dot
    uint32_t size = 0;
};
IoError FindAll(std::string_view pattern, std::vector<DirEntry>& out);

// The environment: names match in upper case.
std::optional<std::string> GetEnv(std::string_view name);

// Runs a program and waits for it: the DOS program path (resolved through dosfs) with the command
// tail split into arguments, never through a shell. The child's exit code, or an error.
IoError Exec(std::string_view program, const std::vector<std::string>& arguments,
             int& exitCode);

// The console handles: standard output goes to the screen through int 29h unless redirected,
// then to the host's standard output. Writes check for a user break when they reach the screen.
IoError WriteStdout(std::string_view text);
IoError WriteStdoutLine(std::string_view text);  // text, CR, LF

// Int 21h keyboard services.
bool InputStatus();  // AH=0Bh: a look; notices Ctrl-C and Ctrl-Break (user break)
uint8_t RawRead();   // AH=07h: waits, no echo, no Ctrl-C check

}  // namespace dos
