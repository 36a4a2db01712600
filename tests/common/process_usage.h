// What the test process holds, for checks that many runs in a row do not grow it.
#pragma once
#include <malloc.h>

#include <cstddef>
#include <filesystem>

#include "platform/machine/address_sanitizer.h"
#if defined(VLM_ADDRESS_SANITIZER)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vlmtest {

// Live bytes of the process's own allocator.
inline size_t LiveBytes() {
#if defined(VLM_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

inline size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace vlmtest
