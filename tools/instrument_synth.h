// Draws an instrument of a module source as 8-bit sample data: the waveform at its reference
// pitch (one cycle every `cycle` samples when played at C-2), shaped by its envelope, with the
// sustain kept as a seamless loop when the instrument loops.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/module_source.h"

namespace instrument_synth {

// The rate a sample plays at for C-2 on a PAL Amiga, which the envelope times are measured at.
constexpr double kReferenceRate = 7093789.2 / (2 * 428);
constexpr size_t kSampleMax = 2 * 65535;  // a MOD sample's length is a 16-bit count of words

struct SampleData {
    std::vector<int8_t> data;  // even length; the first two bytes are silent, as ProTracker keeps
    size_t loopStart = 0;      // bytes, even
    size_t loopLength = 0;     // bytes, even; 0 when the sample plays once
};

// Throws module_source::SourceError (on the instrument's line) when the sound is too long for a
// MOD sample.
SampleData Synthesise(const module_source::Instrument& instrument, uint32_t noiseSeed);

}  // namespace instrument_synth
