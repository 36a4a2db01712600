// Small modules made by the tests: a four-channel "M.K." module (or an untagged 15-sample one)
// with one synthesised sample, patterns of notes and effects, and any song length and order list.
#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace vlmtest {

struct ModNote {
    int row = 0, channel = 0;
    uint16_t period = 428;  // C-2
    uint8_t sample = 1;
    uint8_t effect = 0, param = 0;
};

struct ModFixture {
    std::vector<std::vector<ModNote>> patterns = {{{0, 0}}};
    std::vector<uint8_t> orders = {0};
    int songLength = -1;  // -1: the number of orders
    uint8_t restart = 127;
    bool fifteenSamples = false;
    // The sample: a square wave of this many bytes a cycle at full level, looped.
    int cycle = 32;
    int sampleBytes = 2048;
    int8_t amplitude = 100;

    std::string Bytes() const {
        std::string out;
        auto put8 = [&](int v) { out += static_cast<char>(v & 0xFF); };
        auto put16 = [&](int v) { put8(v >> 8), put8(v); };  // big-endian, as the Amiga
        out += std::string("fixture").append(13, '\0');
        const int samples = fifteenSamples ? 15 : 31;
        for (int i = 0; i < samples; ++i) {
            std::string name = i == 0 ? "square" : "";
            name.resize(22, '\0');
            out += name;
            put16(i == 0 ? sampleBytes / 2 : 0);
            put8(0);                              // finetune
            put8(i == 0 ? 64 : 0);                // volume
            put16(0);                             // loop start
            put16(i == 0 ? sampleBytes / 2 : 1);  // loop length, words
        }
        put8(songLength < 0 ? static_cast<int>(orders.size()) : songLength);
        put8(restart);
        for (int i = 0; i < 128; ++i) put8(i < static_cast<int>(orders.size()) ? orders[i] : 0);
        if (!fifteenSamples) out += "M.K.";
        for (const auto& pattern : patterns) {
            std::string cells(64 * 4 * 4, '\0');
            for (const ModNote& note : pattern) {
                const size_t at = (note.row * 4 + note.channel) * 4;
                cells[at] = static_cast<char>((note.sample & 0xF0) | (note.period >> 8));
                cells[at + 1] = static_cast<char>(note.period & 0xFF);
                cells[at + 2] = static_cast<char>(((note.sample & 0x0F) << 4) | note.effect);
                cells[at + 3] = static_cast<char>(note.param);
            }
            out += cells;
        }
        for (int i = 0; i < sampleBytes; ++i) put8(i % cycle < cycle / 2 ? amplitude : -amplitude);
        return out;
    }
};

// A module that sounds from its first row: one long note on every channel.
inline ModFixture LoudModule() {
    ModFixture m;
    m.patterns = {{{0, 0}, {0, 1}, {0, 2}, {0, 3}}};
    return m;
}

// Orders that each last one row (a pattern break on row 0), 0.12 s at the default speed.
inline ModFixture OneRowOrders(int count, uint8_t restart) {
    ModFixture m;
    m.patterns.clear();
    m.orders.clear();
    for (int i = 0; i < count; ++i) {
        m.patterns.push_back({{0, 0, static_cast<uint16_t>(428 - 40 * i), 1, 0xD, 0x00}});
        m.orders.push_back(static_cast<uint8_t>(i));
    }
    m.restart = restart;
    return m;
}

}  // namespace vlmtest
