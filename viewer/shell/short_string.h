// A string of at most N characters kept with its length, as the viewer's records hold them: a
// length byte and N character bytes, so a record has the same size whatever it holds.
#pragma once
#include <cstdint>
#include <string_view>

template <uint8_t N>
struct ShortString {
    uint8_t length = 0;
    char chars[N] = {};

    std::string_view view() const { return {chars, length}; }
    bool empty() const { return length == 0; }
    void Clear() { length = 0; }
    // Appends what fits; the rest is dropped.
    void Append(char c) {
        if (length < N) chars[length++] = c;
    }
    void Assign(std::string_view text) {
        Clear();
        for (char c : text) Append(c);
    }
};
