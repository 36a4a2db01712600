// Scratch directories and unprivileged runs for the DOS tests.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/common/unprivileged.h"

namespace dostest {

// Removes a tree through directory descriptors, so that depth past PATH_MAX and directories
// the tests made unreadable go too.
inline void RemoveTreeAt(int parent, const char* name) {
    fchmodat(parent, name, 0700, 0);
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(fd)) {
            while (const dirent* entry = readdir(dir)) {
                const std::string child = entry->d_name;
                if (child == "." || child == "..") continue;
                struct stat info;
                if (fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(info.st_mode))
                    RemoveTreeAt(fd, child.c_str());
                else
                    unlinkat(fd, child.c_str(), 0);
            }
            closedir(dir);
        } else {
            close(fd);
        }
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// A fresh directory under /tmp whose own name is already a DOS name ("DTxxxxxx"), so that no
// other test creating its directory beside it can shift the name it goes by.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/DTXXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        chmod(path_.c_str(), 0777);  // the unprivileged runs work in it too
    }
    ~TempDir() { RemoveTreeAt(AT_FDCWD, path_.c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    // "C:\TMP\DTXXXXXX"
    std::string Dos() const {
        std::string dos = "C:" + path_;
        for (char& c : dos) {
            if (c == '/')
                c = '\\';
            else if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return dos;
    }
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void MakeDir(const std::string& name, mode_t mode = 0777) const {
        mkdir(Path(name).c_str(), mode);
        chmod(Path(name).c_str(), mode);
    }

private:
    std::string path_;
};

// Runs `body` in a child process that cannot override permissions (as nobody when the tests run
// as root) and answers its exit code; -1 when it did not exit. Callers skip first when
// vlmtest::UnprivilegedRunRefused() says why it cannot be.
inline int Unprivileged(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && !vlmtest::BecomeNobody()) _exit(250);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same for anything that changes the whole process (limits, signal dispositions).
inline int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace dostest
