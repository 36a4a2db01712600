#include "platform/host/sdl/gl_drivers.h"
#include "platform/machine/address_sanitizer.h"

#if defined(VLM_ADDRESS_SANITIZER)
#include <dlfcn.h>
#include <link.h>

#include <string_view>
#endif

namespace platform::gl {

void KeepDriversLoaded() {
#if defined(VLM_ADDRESS_SANITIZER)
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
