// Fatal errors of the run-time support: one exception with the error number and the place.
#pragma once
#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

namespace platform {

// Error numbers a program can end with (DOS error codes, run-time codes, critical errors).
enum class IoError : uint8_t {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InsufficientMemory = 8,
    InvalidDrive = 15,
    NoMoreFiles = 18,
    DiskReadError = 100,   // a block read moved fewer bytes than asked
    DiskWriteError = 101,  // a write that was not completed (disk full)
    FileNotAssigned = 102,
    FileNotOpen = 103,
    FileNotOpenForInput = 104,
    FileNotOpenForOutput = 105,
    WriteProtected = 150,  // critical errors: 150 + the DOS critical-error number
    UnknownUnit = 151,
    DriveNotReady = 152,
    HeapOverflow = 203,
    UserBreak = 255,
};

// Where a fatal error was raised, shown as SSSS:OOOO in the run-time report.
// Derived from the call site's file and line, so one call site always shows the same place.
struct ErrorPlace {
    uint16_t segment = 0;
    uint16_t offset = 0;
    static ErrorPlace From(const std::source_location& where);
};

class FatalError : public std::runtime_error {
public:
    FatalError(int code, ErrorPlace place);
    FatalError(IoError code, const std::source_location& where = std::source_location::current())
        : FatalError(static_cast<int>(code), ErrorPlace::From(where)) {}
    int code() const { return code_; }
    ErrorPlace place() const { return place_; }

private:
    int code_;
    ErrorPlace place_;
};

// The program's I/O check: a failed operation ends the program with its number.
inline void CheckIo(IoError result,
                    const std::source_location& where = std::source_location::current()) {
    if (result != IoError::None) throw FatalError(result, where);
}

// "Runtime error 002 at 0000:0000." (no line end).
std::string RuntimeErrorText(int code, ErrorPlace place);

// Ends the run at once when the key script is used up and the program still waits for a key.
// Not a program's fault: no exit routine runs for it.
class ScriptExhausted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace platform
