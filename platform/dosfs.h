// DOS names for the host file system. Drive C: is the host's "/". DOS names are upper-case 8.3;
// host names that do not fit get a stable alias (first letters, ~N, extension), the same in a
// listing and when opened. Lookups fold case. Only regular files are files: FIFOs, devices and
// sockets are never opened.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/fatal.h"

namespace dosfs {

using platform::IoError;

// Whether a host name is already a valid DOS 8.3 name once upper-cased.
bool Fits83(std::string_view hostName);

// The DOS names of a host directory's entries, in the directory's order, aliases resolved
// against each other: each entry pairs its host name with its DOS name.
struct NamePair {
    std::string host;
    std::string dos;
};
std::vector<NamePair> DosNames(const std::vector<std::string>& hostNames);

// The host path for a DOS path, relative to the DOS current directory `currentDos` ("C:\X\Y").
// Each component is matched against the directory's entries by DOS name, case folded.
// With mustExist false, the last component may be new (create): it is then taken as typed.
IoError ToHost(std::string_view dosPath, std::string_view currentDos, bool mustExist,
               std::string& hostPath);

// The DOS form of a host directory: "C:\" plus its components' DOS names.
IoError ToDos(std::string_view hostPath, std::string& dosPath);

// Maps a host errno to the DOS error number.
IoError FromErrno(int error);

}  // namespace dosfs
