// Whether this build runs under AddressSanitizer: gcc says so with __SANITIZE_ADDRESS__, clang
// (before 17) only through __has_feature. The few places that must know (the sanitizer's own
// counts and suppressions) ask VLM_ADDRESS_SANITIZER.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VLM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLM_ADDRESS_SANITIZER 1
#endif
#endif
