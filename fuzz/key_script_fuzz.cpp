// The key script of VLM_KEYS: any bytes are read as a script or refused with a message that names
// the variable and shows the token in printable characters; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/machine/key_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    try {
        platform::MakeKeyScript(script);
    } catch (const std::invalid_argument& e) {
        const std::string_view message = e.what();
        if (message.find(" in VLM_KEYS: ") == std::string_view::npos) std::abort();
        for (char c : message)
            if (c < 0x20 || c > 0x7E) std::abort();
    }
    return 0;
}
