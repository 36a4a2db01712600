// The terminal key decoder: any bytes from standard input give keys, and the same keys whether
// they come in one read or in two. The first byte of the input picks where the second read begins.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/host/tty/key_decoder.h"

namespace {

using platform::Key;
using platform::tty::KeyDecoder;

std::vector<Key> Decode(std::string_view first, std::string_view second) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.Feed(first, 0, keys);
    decoder.Feed(second, 0, keys);
    decoder.Expire(KeyDecoder::kEscapeWaitMicros, keys);
    // Once the wait is over, nothing is left waiting.
    if (decoder.Deadline() != -1) std::abort();
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = data[0] % (bytes.size() + 1);
    if (Decode(bytes, {}) != Decode(bytes.substr(0, split), bytes.substr(split))) std::abort();
    return 0;
}
