// The card's 10 kHz mix brought to an output rate at a fixed ratio: a polyphase FIR, one set of
// taps for every phase of the ratio, computed once. The taps are a Kaiser-windowed sinc that passes
// the band up to about 4 kHz and is silent (more than 80 dB down) from 5 kHz, the mix's Nyquist
// frequency, on: the images of the mix above the band never sound. Output sample k is centred on
// the input's time k * inRate / outRate, so nothing is delayed; the input is read 2 ms ahead.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace modkit {

class PolyphaseResampler {
  public:
    static constexpr int kTaps = 40;  // input samples each output sample is made of
    // Above this many phases (rates that share few factors with the input's) the nearest of this
    // many is taken.
    static constexpr int kMaxPhases = 2048;
    // Output samples are in the input's units times kUnity.
    static constexpr int kUnity = 1 << 15;

    // Program thread (the taps are computed here).
    PolyphaseResampler(int inRate, int outRate);
    int outRate() const { return outRate_; }

    // The next output sample; `pull` gives the input samples (-128 to 127) as they are needed.
    template <typename Pull>
    int32_t Next(Pull&& pull) {
        for (; due_ > 0; --due_) Push(static_cast<int16_t>(pull()));
        const int16_t* taps = &taps_[static_cast<std::size_t>(TableIndex()) * kTaps];
        const int16_t* window = &history_[newest_ + 1];
        int32_t sum = 0;
        for (int j = 0; j < kTaps; ++j) sum += int32_t{window[j]} * taps[j];
        phase_ += step_;
        while (phase_ >= phases_) {
            phase_ -= phases_;
            ++due_;
        }
        return sum;
    }

  private:
    void Push(int16_t sample) {
        newest_ = newest_ + 1 == kTaps ? 0 : newest_ + 1;
        // Twice, so that the last kTaps samples always lie in a row, oldest first.
        history_[newest_] = history_[newest_ + kTaps] = sample;
    }
    int TableIndex() const {
        return phases_ <= kMaxPhases ? phase_
                                     : static_cast<int>(int64_t{phase_} * kMaxPhases / phases_);
    }

    int outRate_;
    int phases_ = 1, step_ = 1;  // the ratio in lowest terms: phases_ output samples a step_ inputs
    int phase_ = 0;              // of the next output sample, in 1/phases_ of an input sample
    int due_ = 0;                // input samples to take before the next output sample
    std::vector<int16_t> taps_;  // for each phase, kTaps taps oldest input first, kUnity = 1
    std::array<int16_t, 2 * kTaps> history_{};
    int newest_ = kTaps - 1;  // where the newest input sample is (and kTaps further on)
};

}  // namespace modkit
