// The source of one of our music modules: synthesised instruments and tracker rows, as written in
// viewer/music/*.txt, read into what a four-channel, 31-sample ProTracker module holds.
//
// The format, line by line ('#' at the start of a word starts a comment; blank lines are free):
//
//   title "name of the song"          at most 20 characters
//   order 00 01 02 01                 the song's patterns in play order (hex; more lines append)
//   restart 00                        optional: where the song goes on after its end (hex)
//
//   instrument 01 "name"              01-1F (hex); the settings below belong to it
//     wave triangle                   sine, triangle, saw, square, pulse, noise
//     duty 0.25                       pulse only: the high part of the cycle
//     cycle 32                        samples per cycle at C-2 (even); 32 puts C-2 near 259 Hz
//     volume 48                       the default volume, 0-64
//     finetune 1                      -8..7, eighths of a semitone
//     level 0.9                       peak of the sample, 0-1 of full scale
//     attack 4                        milliseconds (at C-2) from silence to the peak
//     decay 300                       milliseconds from the peak down to the sustain level
//     sustain 0.5                     0-1 of the peak
//     release 200                     unlooped only: milliseconds from sustain down to silence
//     loop yes                        yes: the sustain repeats for as long as the note plays
//     detune 12                       cents: a second voice, as far above, for a slow chorus
//     filter 2500                     a gentle low-pass at this many Hz (at C-2); 0 is none
//     sweep 24 40                     the pitch starts this many semitones off and glides home
//                                     over this many milliseconds (drums)
//
//   pattern 00                        00-3F (hex); then up to 64 rows, each
//   00 | C-2 01 ... | --- .. ... | E-3 02 C20 | ... .. F06 |
//                                     row (hex, rising; rows left out are empty), then per
//                                     channel a note (C-1..B-3, '#' for sharps; --- or ... none),
//                                     a sample (01-1F; .. none), an effect (3 hex digits; ... none)
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace module_source {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kInstruments = 31;
constexpr int kPatternsMax = 64;  // what an "M.K." module holds
constexpr int kOrderMax = 128;

// A fault of the source, with the line it is on.
class SourceError : public std::runtime_error {
  public:
    SourceError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
    int Line() const { return line_; }

  private:
    int line_;
};

struct Cell {
    uint8_t note = 0;  // 0: none; 1 is C-1, 36 is B-3
    uint8_t instrument = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct Pattern {
    bool defined = false;
    std::array<std::array<Cell, kChannels>, kRows> rows{};
};

enum class Wave { Sine, Triangle, Saw, Square, Pulse, Noise };

struct Instrument {
    bool defined = false;
    int line = 0;
    std::string name;
    Wave wave = Wave::Sine;
    double duty = 0.5;
    int cycle = 32;
    int volume = 64;
    int finetune = 0;
    double level = 1.0;
    double attackMs = 0;
    double decayMs = 0;
    double sustain = 1.0;
    double releaseMs = 0;
    bool loop = false;
    double detuneCents = 0;
    double filterHz = 0;
    double sweepSemitones = 0;
    double sweepMs = 0;
};

struct Song {
    std::string title;
    std::vector<uint8_t> order;
    uint8_t restart = 0x7F;  // ProTracker's "none": the song starts again from its beginning
    std::array<Instrument, kInstruments> instruments{};  // instrument n at [n - 1]
    std::vector<Pattern> patterns;                       // up to the highest one the song has
};

// Reads a whole source; throws SourceError on the first fault.
Song ParseSong(const std::string& text);

}  // namespace module_source
