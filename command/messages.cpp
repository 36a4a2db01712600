#include "command/messages.h"

#include "platform/dos/dos.h"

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
    // To whoever reads our standard error: the host's, or the program that runs us in its module.
    dos::WriteStderr(failure.message + "\r\n");
    return failure.exitCode;
}

}  // namespace command
