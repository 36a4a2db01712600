// Runs one of the pack's programs as a child process, the way a person or a batch job would:
// a headless machine, a key script, standard output into a pipe, none of the caller's VLM_
// settings.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/child_output.h"
#include "tests/common/clean_settings.h"
#include "tests/common/signal_defaults.h"
#include "tests/common/unprivileged.h"

namespace vlmtest {

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

struct ProgramOptions {
    std::string keys;
    std::string directory = ".";
    std::map<std::string, std::string> environment;  // more VLM_ settings
    bool unprivileged = false;                       // run as nobody when the tests run as root
    std::vector<std::string> companions;  // programs copied beside it for such a run (command)
    // A copy of the program (and its companions) in a folder of its own, without the window's
    // module beside it; the music module comes along unless left out too.
    bool withoutWindowModule = false;
    bool withoutMusicModule = false;
    std::vector<std::string> arguments;  // the command line (the command interpreter's tail)
    std::string stdoutFile;  // standard output redirected to this file instead of the pipe
    // No file it writes (standard output's file too) may grow past this many bytes: a file-size
    // limit, with SIGXFSZ left as a shell leaves it.
    int64_t fileSizeLimit = -1;
};

// A copy of a program in a folder of its own under /tmp that every user can reach: the build
// folder may lie where nobody cannot (a 0700 home, a `mktemp -d` clone). The program's shared
// libraries are the system's, so the copy loads as the original does.
class ReachableCopy {
  public:
    explicit ReachableCopy(const std::string& program,
                           const std::vector<std::string>& companions = {}) {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/vlm-bin-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        for (const std::string& file : companions) Copy(file);
        path_ = Copy(program);
    }
    ~ReachableCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string Copy(const std::string& file) const {
        namespace fs = std::filesystem;
        const std::string copy = folder_ + "/" + fs::path(file).filename().string();
        fs::copy_file(file, copy);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        return copy;
    }
    std::string folder_, path_;
};

// A program started and still running: its process and the ends of its output pipes. One that a
// test leaves unfinished (a failed assertion) is killed when this goes.
struct StartedProgram {
    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    std::unique_ptr<ReachableCopy> copy;

    StartedProgram() = default;
    StartedProgram(StartedProgram&& other) noexcept
        : pid(std::exchange(other.pid, -1)),
          outFd(std::exchange(other.outFd, -1)),
          errFd(std::exchange(other.errFd, -1)),
          copy(std::move(other.copy)) {}
    StartedProgram& operator=(StartedProgram&&) = delete;
    ~StartedProgram() {
        if (pid < 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(outFd);
        close(errFd);
    }
};

inline StartedProgram StartPackProgram(const std::string& program, const ProgramOptions& options) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    std::string path = std::string(VLM_BIN_DIR) + "/" + program;
    std::unique_ptr<ReachableCopy> copy;
    if ((options.unprivileged && geteuid() == 0) || options.withoutWindowModule ||
        options.withoutMusicModule) {
        std::vector<std::string> companions;
        for (const std::string& name : options.companions)
            companions.push_back(std::string(VLM_BIN_DIR) + "/" + name);
        if (!options.withoutMusicModule)
            companions.push_back(std::string(VLM_BIN_DIR) + "/vlm-openmpt.so");
        copy = std::make_unique<ReachableCopy>(path, companions);
        path = copy->path();
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (options.stdoutFile.empty()) {
            dup2(out[1], STDOUT_FILENO);
        } else {
            const int file = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0) _exit(126);
            dup2(file, STDOUT_FILENO);
        }
        dup2(err[1], STDERR_FILENO);
        dup2(in[0], STDIN_FILENO);  // nothing to read: the write end closes at once
        if (chdir(options.directory.c_str()) != 0) _exit(126);
        if (options.fileSizeLimit >= 0) {
            // The limit goes on through exec; the signal a write past it sends ends the process
            // unless the program sees to it.
            signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (options.unprivileged && geteuid() == 0 && !BecomeNobody()) _exit(126);
        DefaultEndingSignals();
        ClearVlmSettings();
        setenv("VLM_DISPLAY", "none", 1);
        setenv("VLM_CLOCK", "virtual", 1);
        setenv("VLM_KEYS", options.keys.c_str(), 1);
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> arguments = options.arguments;
        std::vector<char*> argv{path.data()};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(in[1]);
    close(out[1]);
    close(err[1]);
    StartedProgram started;
    started.pid = pid;
    started.outFd = out[0];
    started.errFd = err[0];
    started.copy = std::move(copy);
    return started;
}

// What a started program wrote and how it ended, once it has.
inline ProgramRun FinishPackProgram(StartedProgram& started) {
    if (started.pid < 0) return {};
    const ChildOutput child = CollectChild(started.pid, started.outFd, started.errFd);
    started.pid = -1;
    ProgramRun run;
    run.exitCode = child.exitCode;
    run.out = child.out;
    run.err = child.err;
    return run;
}

inline ProgramRun RunPackProgram(const std::string& program, const ProgramOptions& options) {
    StartedProgram started = StartPackProgram(program, options);
    return FinishPackProgram(started);
}

// The text half of a dump: its first 25 lines, one a row.
inline std::vector<std::string> DumpRows(const std::string& dump) {
    std::vector<std::string> rows;
    size_t start = 0;
    while (rows.size() < 25 && start < dump.size()) {
        const size_t end = dump.find('\n', start);
        rows.push_back(dump.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

}  // namespace vlmtest
