#include "command/messages.h"

#include <cstdio>

namespace command {

Failure DosFailure(platform::IoError error) {
    using platform::IoError;
    switch (error) {
        case IoError::FileNotFound:
            return {"File not found", kNothingFound};
        case IoError::PathNotFound:
            return {"Path not found", kNothingFound};
        case IoError::AccessDenied:
            return {"Access denied", kDosError};
        case IoError::DiskWriteError:
            return {"Insufficient disk space", kDosError};
        case IoError::WriteProtected:
            return {"Write protect error", kDosError};
        default:
            return {"General failure", kDosError};
    }
}

int Complain(const Failure& failure) {
    std::fprintf(stderr, "%s\r\n", failure.message.c_str());
    std::fflush(stderr);
    return failure.exitCode;
}

}  // namespace command
