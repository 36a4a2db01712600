#include "platform/machine/program_module.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

std::string ProgramModulePath(const char* file) {
    std::string self(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    // Never a bare name: dlopen would look for that along the library path.
    if (length <= 0 || static_cast<size_t>(length) >= self.size()) return "";
    self.resize(static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) return "";
    return self.substr(0, slash + 1) + file;
}

void* ProgramModuleEntry(const char* file, const char* name, std::string& error) {
    const std::string path = ProgramModulePath(file);
    if (path.empty()) {
        error = "the program's own folder, where the module is, is not known";
        return nullptr;
    }
    // Every symbol is bound now, so that a module that does not fit the program fails here and not
    // in the middle of a run. It is never unloaded: what it holds may leave threads and handlers
    // behind (SDL does).
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        const char* why = dlerror();
        error = why ? why : path + ": cannot be loaded";
        return nullptr;
    }
    void* entry = dlsym(module, name);
    if (!entry) error = path + ": no entry " + name;
    dlclose(module);  // stays loaded (RTLD_NODELETE): only the reference is given back
    return entry;
}

}  // namespace platform
