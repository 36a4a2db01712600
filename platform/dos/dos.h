// DOS services: files, directories, the environment, running a program, the console handles.
// Errors come back as IoError values; programs pass them to CheckIo, which ends the program.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dosfs.h"
#include "platform/machine/fatal.h"
#include "platform/machine/in_module_program.h"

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
    // The current directory as a host path. Kept here rather than in the process, so that every
    // machine has its own and DOS names resolve against a directory that cannot shift.
    std::string hostDirectory = "/";
    // A program run inside the module whose parent reads what it writes: its standard output and
    // error, kept here as a pipe would carry them (null: the host's handles).
    std::string* output = nullptr;
    // Raw read gave the 0 of an extended key: its scan code comes next.
    bool scanPending = false;
    uint8_t pendingScan = 0;
    // A folder of the host's for files a program cannot put where it stands (made on first use,
    // removed with the machine).
    std::string scratchHost;
    // The aliases handed out so far: they stay with their entries for the machine's life.
    dosfs::AliasMemory aliases;
    // What was read of host directories, kept while they stay as they were.
    dosfs::DirectoryCache directories;

  private:
    friend struct DosAccess;
    Machine& machine_;
};

}  // namespace platform

namespace dos {

using platform::IoError;

enum class OpenMode : uint8_t { Read, Write, ReadWrite };

// A DOS file handle on a host file, closed when it goes. A read that meets the end moves fewer
// bytes and is no error; a write that stops short (disk full) is 101, `moved` telling how far it
// got. Operations on a handle that is not open are 6.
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
// A read-only file (its owner may not write it) is 5 to open for writing, to create over and to
// delete, whoever runs the program, root too; it may be renamed.
IoError Open(std::string_view name, OpenMode mode, File& file);
IoError Create(std::string_view name, File& file);  // truncates an existing file
IoError Delete(std::string_view name);
// A file the program makes (or has a child make) and deletes again before it ends, named before
// it is made: a run ended at once by a second signal removes it too. Delete forgets it.
void RemovedAtAnyEnd(std::string_view name);
IoError Rename(std::string_view from, std::string_view to);

// Block transfers as the run-time support does them: a short read is 100, a short write 101.
IoError BlockRead(File& file, void* buffer, uint32_t count);
IoError BlockWrite(File& file, const void* buffer, uint32_t count);

// A text file of the run-time support: lines end CR LF, the text ends at the physical end or at
// the first Ctrl-Z. Reading also takes lines ended by LF or CR alone. A file still open when it
// goes is flushed and closed (errors then have nobody to go to).
class TextFile {
  public:
    TextFile() = default;
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;  // this one is closed first
    ~TextFile();
    IoError Reset(std::string_view name);    // open for reading
    IoError Rewrite(std::string_view name);  // create for writing
    IoError Close();
    bool Eof();                     // at the end or at a Ctrl-Z
    IoError ReadChar(uint8_t& ch);  // at the end: Ctrl-Z
    // Without its CR LF; as a string holds at most 255 characters, the rest of a longer line is
    // passed over.
    IoError ReadLine(std::string& line);
    IoError Write(std::string_view text);
    IoError WriteLine(std::string_view text);  // text, CR, LF
    bool IsOpen() const { return file_.IsOpen(); }

  private:
    IoError Fill();
    IoError Flush();
    IoError Peek(int& ch);  // the next byte without taking it; -1 at the physical end
    File file_;
    bool writing_ = false;
    std::vector<uint8_t> buffer_;
    size_t position_ = 0;
    bool atEnd_ = false;
    IoError pending_ = IoError::None;  // a read error met while Eof looked ahead
};

// Directories. Paths are DOS form: "C:\PATH\NAME".
std::string CurrentDirectory();  // "C:\..." for the default drive
// A directory whose full DOS form would be longer than a path a program can pass (255) is 3,
// as DOS refuses a current directory its buffer cannot hold.
IoError ChangeDirectory(std::string_view path);
uint8_t CurrentDrive();              // 0 = A:, 2 = C:
IoError SelectDrive(uint8_t drive);  // only C: exists
IoError MakeDirectory(std::string_view path);
IoError RemoveDirectory(std::string_view path);
// Whether a file could be created in the directory now (tried without leaving one behind).
bool CanCreateFilesIn(std::string_view directory);
// The machine's own scratch folder as a DOS path, for files that cannot go where the program
// stands (a read-only folder); made on first use, removed with its files when the machine goes.
IoError ScratchDirectory(std::string& directory);

// A directory search (find first / find next) over regular files and directories, in DOS name
// order; other directories than the root also give "." and "..". FIFOs, devices, sockets and
// dangling links are not there. Wildcards match as DOS matches them ("*" alone: names without
// an extension). No match is an empty list, not an error.
// Date and time of the last change, local time, as a directory entry keeps them.
struct DosDateTime {
    uint16_t year = 1980;
    uint8_t month = 1, day = 1, hour = 0, minute = 0;
};
struct DirEntry {
    std::string name;  // the DOS 8.3 name (or alias)
    bool directory = false;
    bool hidden = false;    // host names starting with a dot
    bool readOnly = false;  // the owner may not write it
    uint32_t size = 0;
    DosDateTime modified;
};
// What a search tells of each entry: everything, or only its name, whether it is a directory
// and whether it is hidden. The size, time and read-only bit cost the host a look at every entry,
// which a bare listing of a big folder does without (they are then 0, 1980 and false).
enum class FindDetail : uint8_t { Full, Kinds };
IoError FindAll(std::string_view pattern, std::vector<DirEntry>& out,
                FindDetail detail = FindDetail::Full);

// Free bytes on the drive of the current directory (int 21h AH=36h, without its 2 GB ceiling).
IoError FreeSpace(uint64_t& bytes);

// The environment, taken from the host's when the machine is built; names match in upper case.
// COMSPEC names the pack's own command interpreter when it sits next to the running program.
std::optional<std::string> GetEnv(std::string_view name);

// Runs a program and waits for it: the DOS program path (resolved through dosfs) with the command
// tail split into arguments, never through a shell. The child's exit code (128 + the signal when
// a signal ended it), or an error. It runs in the DOS current directory, with the DOS
// environment less the machine's VLM_ settings; the front end gives it the console meanwhile.
// A signal that asks the run to end goes on to the child, which is ended if it does not end of
// it; Exec then ends the program with the user break the signal is.
// Natively a process; on the web, where a page starts none, a program of the machine's
// Fittings::programs (COMSPEC names the interpreter among them) run by ExecInModule.
IoError Exec(std::string_view program, const std::vector<std::string>& arguments, int& exitCode);

// Runs `program` inside this module as Exec runs a process: on a machine of its own that it
// builds, in the DOS current directory, with the DOS environment less the VLM_ settings. What it
// writes to standard output and error is shown on the screen, as a process's pipe is, unless
// standard output is redirected, when it shares the host's handles. A fatal error ends its run,
// not ours; its exit code is given as a process's is.
IoError ExecInModule(const platform::InModuleProgram& program,
                     const std::vector<std::string>& arguments, int& exitCode);

// The console handles: standard output goes to the screen through int 29h unless redirected,
// then to the host's standard output. Writes check for a user break when they reach the screen.
IoError WriteStdout(std::string_view text);
IoError WriteStdoutLine(std::string_view text);  // text, CR, LF
// Standard error: the host's, or with standard output to the parent that reads it.
IoError WriteStderr(std::string_view text);

// Int 21h keyboard services.
bool InputStatus();  // AH=0Bh: a look; notices Ctrl-C and Ctrl-Break (user break)
uint8_t RawRead();   // AH=07h: waits, no echo, no Ctrl-C check

}  // namespace dos
