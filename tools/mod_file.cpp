#include "tools/mod_file.h"

#include <array>

#include "tools/instrument_synth.h"

namespace mod_file {
namespace {

using module_source::Song;

// The Amiga periods of C-1 to B-3 at finetune 0.
constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 340, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

void Put16(std::string& out, size_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void PutText(std::string& out, const std::string& text, size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    out += field;
}

}  // namespace

std::string ModuleBytes(const Song& song) {
    std::vector<instrument_synth::SampleData> samples(module_source::kInstruments);
    for (int i = 0; i < module_source::kInstruments; ++i)
        if (song.instruments[i].defined)
            samples[i] = instrument_synth::Synthesise(song.instruments[i], 0x5EED0000u + i);

    std::string out;
    PutText(out, song.title, 20);
    for (int i = 0; i < module_source::kInstruments; ++i) {
        const module_source::Instrument& ins = song.instruments[i];
        const instrument_synth::SampleData& sample = samples[i];
        PutText(out, ins.name, 22);
        Put16(out, sample.data.size() / 2);
        out += static_cast<char>(ins.finetune & 0x0F);
        out += static_cast<char>(ins.defined ? ins.volume : 0);
        Put16(out, sample.loopLength > 0 ? sample.loopStart / 2 : 0);
        Put16(out, sample.loopLength > 0 ? sample.loopLength / 2 : 1);
    }
    out += static_cast<char>(song.order.size());
    out += static_cast<char>(song.restart);
    std::array<uint8_t, module_source::kOrderMax> order{};
    std::copy(song.order.begin(), song.order.end(), order.begin());
    for (uint8_t p : order) out += static_cast<char>(p);
    out += "M.K.";
    for (const module_source::Pattern& pattern : song.patterns)
        for (const auto& row : pattern.rows)
            for (const module_source::Cell& cell : row) {
                const uint16_t period = cell.note == 0 ? 0 : kPeriods[cell.note - 1];
                out += static_cast<char>((cell.instrument & 0xF0) | (period >> 8));
                out += static_cast<char>(period & 0xFF);
                out += static_cast<char>(((cell.instrument & 0x0F) << 4) | cell.effect);
                out += static_cast<char>(cell.param);
            }
    for (const instrument_synth::SampleData& sample : samples)
        out.append(reinterpret_cast<const char*>(sample.data.data()), sample.data.size());
    return out;
}

}  // namespace mod_file
