// The module source reader of tools/make_module on any text: it gives a song or throws a
// SourceError on a line the text has (0: the whole source), nothing else. A song it gives holds
// only what a four-channel, 31-sample module can: the limits of tools/module_source.h, every
// pattern the order plays written, every sample a row plays an instrument, every jump and the
// restart inside the order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/module_source.h"

namespace {

using namespace module_source;

void Check(bool holds) {
    if (!holds) std::abort();
}

bool Printable(const std::string& text, size_t most) {
    if (text.size() > most) return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

bool Within(double value, double low, double high) {
    return value >= low && value <= high;
}

void CheckInstrument(const Instrument& ins) {
    Check(Printable(ins.name, 22));
    Check(Within(ins.duty, 0.05, 0.95));
    Check(ins.cycle >= 2 && ins.cycle <= 1024 && ins.cycle % 2 == 0);
    Check(ins.volume >= 0 && ins.volume <= 64);
    Check(ins.finetune >= -8 && ins.finetune <= 7);
    Check(Within(ins.level, 0, 1) && Within(ins.sustain, 0, 1));
    Check(Within(ins.attackMs, 0, 5000) && Within(ins.decayMs, 0, 5000) &&
          Within(ins.releaseMs, 0, 5000));
    Check(!(ins.loop && ins.releaseMs > 0));
    Check(Within(ins.detuneCents, 0, 100));
    Check(ins.filterHz == 0 || Within(ins.filterHz, 50, 4000));
    Check(Within(ins.sweepSemitones, -48, 48));
    Check(ins.sweepMs == 0 || Within(ins.sweepMs, 1, 5000));
}

void CheckSong(const Song& song) {
    Check(Printable(song.title, 20));
    Check(!song.order.empty() && song.order.size() <= static_cast<size_t>(kOrderMax));
    Check(song.patterns.size() <= static_cast<size_t>(kPatternsMax));
    for (uint8_t number : song.order)
        Check(number < song.patterns.size() && song.patterns[number].defined);
    Check(song.restart == 0x7F || song.restart < song.order.size());
    for (const Instrument& ins : song.instruments)
        if (ins.defined) CheckInstrument(ins);
    for (const Pattern& pattern : song.patterns) {
        if (!pattern.defined) continue;
        for (const auto& row : pattern.rows)
            for (const Cell& cell : row) {
                Check(cell.note <= 36);
                Check(cell.instrument <= kInstruments);
                if (cell.instrument != 0) Check(song.instruments[cell.instrument - 1].defined);
                Check(cell.effect <= 0xF);
                if (cell.effect == 0xB) Check(cell.param < song.order.size());
                if (cell.effect == 0xD)
                    Check((cell.param >> 4) * 10 + (cell.param & 15) < kRows &&
                          (cell.param & 15) <= 9);
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        const size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    try {
        CheckSong(ParseSong(text));
    } catch (const SourceError& e) {
        Check(e.Line() >= 0 && e.Line() <= lines);
        Check(*e.what() != '\0');
    }
    return 0;
}
