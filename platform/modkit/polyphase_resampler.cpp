#include "platform/modkit/polyphase_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace modkit {

namespace {

constexpr double kKaiserBeta = 8;
// The -6 dB point as a share of the lower rate's Nyquist frequency; with kTaps and the window,
// the band to 4 kHz of a 10 kHz mix passes and 5 kHz is past the transition.
constexpr double kCutoff = 0.84;

double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= x / (2 * k);
        sum += term * term;
    }
    return sum;
}

}  // namespace

PolyphaseResampler::PolyphaseResampler(int inRate, int outRate) : outRate_(outRate) {
    inRate = std::max(inRate, 1);
    outRate = std::max(outRate, 1);
    const int common = std::gcd(inRate, outRate);
    phases_ = outRate / common;
    step_ = inRate / common;
    const int tables = std::min(phases_, kMaxPhases);

    // Below the input's rate the output's Nyquist frequency bounds the band instead.
    const double cutoff = kCutoff * std::min(1.0, static_cast<double>(outRate) / inRate);
    const double half = kTaps / 2.0;
    // Output 0 is input 0's moment, with kTaps / 2 inputs after it already in the window: the
    // window is centred on each output's moment.
    const int delay = kTaps / 2;
    taps_.resize(static_cast<size_t>(tables) * kTaps);
    for (int p = 0; p < tables; ++p) {
        const double fraction = static_cast<double>(p) / tables;  // of an input sample
        std::array<double, kTaps> h{};
        double sum = 0;
        for (int j = 0; j < kTaps; ++j) {
            // How long before the output's moment input j of the window was (oldest first).
            const double u = (kTaps - 1 - j) + fraction - delay;
            const double x = cutoff * u;
            const double sinc =
                x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double r = u / half;
            const double window = r * r < 1 ? BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) : 0;
            h[j] = cutoff * sinc * window;
            sum += h[j];
        }
        // Every phase passes the same DC level, so no phase whistles at the ratio's rate.
        for (int j = 0; j < kTaps; ++j)
            taps_[static_cast<size_t>(p) * kTaps + j] =
                static_cast<int16_t>(std::lround(h[j] / sum * kUnity));
    }
    due_ = delay + 1;
}

}  // namespace modkit
