// Where a command's standard output goes: the host's standard output, the NUL device, or a file
// that is made (or, for >>, opened at its end) before the command runs, as DOS makes it.
#pragma once
#include <optional>
#include <string_view>

#include "command/command_line.h"
#include "platform/dos/dos.h"

namespace command {

class Output {
  public:
    // No redirection: standard output.
    std::optional<Failure> Open(const std::optional<Redirection>& redirection);
    std::optional<Failure> Write(std::string_view text);
    std::optional<Failure> Close();

  private:
    enum class Kind { Standard, Null, File };
    Kind kind_ = Kind::Standard;
    dos::File file_;
};

}  // namespace command
