#include "tools/instrument_synth.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace instrument_synth {
namespace {

using module_source::Instrument;
using module_source::Wave;

constexpr double kPi = 3.14159265358979323846;

// The value of the waveform at `phase` cycles (only its fraction matters).
double WaveAt(const Instrument& ins, double phase, uint32_t& noise) {
    const double x = phase - std::floor(phase);
    switch (ins.wave) {
        case Wave::Sine:
            return std::sin(2 * kPi * x);
        case Wave::Triangle:
            return x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4;
        case Wave::Saw:
            return 2 * x - 1;
        case Wave::Square:
            return x < 0.5 ? 1 : -1;
        case Wave::Pulse:
            return x < ins.duty ? 1 : -1;
        case Wave::Noise:
            noise = noise * 1664525u + 1013904223u;  // a fixed sequence: the build is repeatable
            return static_cast<double>(noise >> 8) / (1 << 23) - 1;
    }
    return 0;
}

// The envelope from 0 to 1 at sample `i`: a straight attack, then a rounded fall to the sustain
// level, then (unlooped) a rounded fall to silence.
double EnvelopeAt(const Instrument& ins, double i, double attack, double decay, double release) {
    if (i < attack) return i / attack;
    i -= attack;
    if (i < decay) {
        const double fall = 1 - i / decay;
        return ins.sustain + (1 - ins.sustain) * fall * fall;
    }
    i -= decay;
    if (ins.loop) return ins.sustain;
    if (i < release) {
        const double fall = 1 - i / release;
        return ins.sustain * fall * fall;
    }
    return 0;
}

size_t RoundUp(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

}  // namespace

SampleData Synthesise(const Instrument& ins, uint32_t noiseSeed) {
    const double perMs = kReferenceRate / 1000;
    const double attack = ins.attackMs * perMs;
    const double decay = ins.decayMs * perMs;
    const double release = ins.releaseMs * perMs;
    const auto cycle = static_cast<size_t>(ins.cycle);

    // A detuned second voice makes one cycle more than the first every `beat` cycles, so that
    // the two meet again at the end of the loop.
    size_t beat = 1;
    double detuneRatio = 1;
    if (ins.detuneCents > 0) {
        beat = std::max<size_t>(
            1, static_cast<size_t>(std::lround(1 / (std::pow(2, ins.detuneCents / 1200) - 1))));
        detuneRatio = static_cast<double>(beat + 1) / static_cast<double>(beat);
    }
    const size_t loopLength = ins.loop ? beat * cycle : 0;
    // Once the envelope and the sweep are done the sound repeats every loopLength samples, so any
    // loopLength of them loop without a seam. The loop is drawn twice and the second one kept, by
    // when the filter has settled.
    const double sweep = ins.sweepMs * perMs;
    size_t length;
    if (ins.loop) {
        const double settled = std::max(attack + decay, ins.sweepSemitones != 0 ? sweep : 0.0);
        length = RoundUp(static_cast<size_t>(std::ceil(settled)) + 2, 2) + 2 * loopLength;
    } else {
        length = RoundUp(static_cast<size_t>(std::ceil(attack + decay + release)) + 2, 2);
    }
    if (length > kSampleMax)
        throw module_source::SourceError(ins.line, "the sound is " + std::to_string(length) +
                                                       " bytes, more than a MOD sample's " +
                                                       std::to_string(kSampleMax));

    // A one-pole low-pass, run over the whole sound.
    const double smoothing =
        ins.filterHz > 0 ? 1 - std::exp(-2 * kPi * ins.filterHz / kReferenceRate) : 1;
    std::vector<double> sound(length);
    uint32_t noise = noiseSeed;
    double phase = 0, phase2 = 0, filtered = 0;
    for (size_t i = 0; i < length; ++i) {
        double step = 1.0 / static_cast<double>(cycle);
        if (ins.sweepSemitones != 0) {
            const double left = std::max(0.0, 1 - static_cast<double>(i) / sweep);
            step *= std::pow(2, ins.sweepSemitones * left * left / 12);
        }
        double value = WaveAt(ins, phase, noise);
        if (ins.detuneCents > 0) value = (value + WaveAt(ins, phase2, noise)) / 2;
        phase += step;
        phase2 += step * detuneRatio;
        filtered += smoothing * (value - filtered);
        sound[i] = filtered * EnvelopeAt(ins, static_cast<double>(i), attack, decay, release);
    }
    SampleData out;
    out.data.resize(length);
    for (size_t i = 0; i < length; ++i) {
        const double value = std::round(sound[i] * ins.level * 127);
        out.data[i] = static_cast<int8_t>(std::clamp(value, -128.0, 127.0));
    }
    out.data[0] = out.data[1] = 0;
    if (ins.loop) {
        out.loopLength = loopLength;
        out.loopStart = length - loopLength;
    }
    return out;
}

}  // namespace instrument_synth
