// DOS names for the host file system. Drive C: is the host's "/". DOS names are upper-case 8.3;
// host names that do not fit get a stable alias (first letters, ~N, extension), the same in a
// listing and when opened. Lookups fold case. Only regular files are files: FIFOs, devices and
// sockets are never opened.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/directory_cache.h"
#include "platform/machine/fatal.h"

namespace dosfs {

using platform::IoError;

// Whether a host name is already a valid DOS 8.3 name once upper-cased.
bool Fits83(std::string_view hostName);

// The DOS names of a host directory's entries (without "." and ".."), in the directory's order,
// aliases resolved against each other: each entry pairs its host name with its DOS name. Aliases
// depend only on the set of names, never on their order.
std::vector<NamePair> DosNames(const std::vector<std::string>& hostNames);

// The aliases a machine has handed out, by host directory: host name to DOS name. Once given, an
// alias stays with its entry for the machine's life however the directory's other entries come
// and go (a folder under /tmp, say), so a DOS path a program keeps leads back to the same place.
// It holds the alias each entry went by last, so naming a folder again gives what it gave.
using AliasMemory = std::map<std::string, std::map<std::string, std::string>>;

// DosNames of the entries of host directory `directory`, the aliases the current machine has
// already handed out there taking precedence and new ones noted.
std::vector<NamePair> DosNamesIn(const std::string& directory,
                                 const std::vector<std::string>& hostNames);

// The longest DOS path a program can pass (a string holds 255 characters).
constexpr size_t kMaxDosPath = 255;

// DOS error numbers the run-time has no name for.
constexpr IoError kInsufficientMemory = static_cast<IoError>(8);
constexpr IoError kInvalidFormat = static_cast<IoError>(11);  // not a program the host can run
constexpr IoError kRemoveCurrentDirectory = static_cast<IoError>(16);
constexpr IoError kNotSameDevice = static_cast<IoError>(17);
constexpr IoError kGeneralFailure = static_cast<IoError>(162);  // critical error 12

// The host path for a DOS path, relative to the DOS current directory `currentDos` ("C:\X\Y").
// Each component is matched against the directory's entries by DOS name, case folded, or else by
// its exact host name. With mustExist false, the last component may be new (create): it is then
// taken as typed, and must be an 8.3 name. Paths longer than kMaxDosPath, on another drive or
// above the root are 3; a missing last component 2.
IoError ToHost(std::string_view dosPath, std::string_view currentDos, bool mustExist,
               std::string& hostPath);
// The same from a current directory given as a host path (what Dos keeps).
IoError ToHostFrom(std::string_view dosPath, std::string_view currentHost, bool mustExist,
                   std::string& hostPath);

// The DOS form of a host directory: "C:\" plus its components' DOS names. A component that is
// not there gives 3, with the best form that can be made still in dosPath.
IoError ToDos(std::string_view hostPath, std::string& dosPath);

// The DOS names of a host directory's entries, as the host has them now. The current machine
// keeps what it read of a directory (DirectoryCache) and reads it again only when it changed:
// on the host's local disks it is told of every change as it is made, elsewhere the directory's
// stamp tells. Entries come in the order they were first seen.
IoError ReadDirectory(std::string_view hostDirectory, std::vector<NamePair>& entries);

// What the current machine itself did to a host directory's entries, told after the host call
// succeeded, so that what it keeps of the directory follows without reading it again: a file or
// directory made (or renamed to `hostPath`), and one removed (or renamed away).
void NoteCreated(std::string_view hostPath);
void NoteRemoved(std::string_view hostPath);

// Maps a host errno to the DOS error number.
IoError FromErrno(int error);

}  // namespace dosfs
