#include "platform/host/sdl/gl_drivers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <string_view>
#endif

namespace platform::gl {

void KeepDriversLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            const bool driver = name.ends_with("_dri.so") || name.find("/libgallium") != name.npos;
            // NOLOAD only marks a library that is there; NODELETE makes it stay.
            if (driver) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}

}  // namespace platform::gl
