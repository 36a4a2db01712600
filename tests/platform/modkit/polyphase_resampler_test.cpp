// The card's resampler: it sounds as the band-limited converter it replaced did (libsamplerate's
// fastest sinc, run here on the same input), within a small error, and nothing of the 10 kHz mix
// comes back above 5 kHz as an image.
#include "platform/modkit/polyphase_resampler.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using modkit::PolyphaseResampler;

constexpr int kIn = 10'000;

// An 8-bit mix as the card had it: -128 to 127.
std::vector<int> Tones(std::initializer_list<double> hertz, double amplitude, int samples) {
    std::vector<int> out(samples);
    for (int i = 0; i < samples; ++i) {
        double v = 0;
        for (double f : hertz) v += std::sin(2 * std::numbers::pi * f * i / kIn);
        out[i] = static_cast<int>(std::lround(v * amplitude / hertz.size()));
    }
    return out;
}

// The fixture module's note as the mix has it: a 259 Hz square wave, its harmonics up the band.
std::vector<int> Square(int samples) {
    std::vector<int> out(samples);
    for (int i = 0; i < samples; ++i) out[i] = (i * 259 * 2 / kIn) % 2 ? -100 : 100;
    return out;
}

std::vector<double> Ours(const std::vector<int>& in, int rate) {
    PolyphaseResampler resampler(kIn, rate);
    size_t at = 0;
    auto pull = [&] { return at < in.size() ? in[at++] : 0; };
    std::vector<double> out(in.size() * rate / kIn);
    for (double& v : out) v = resampler.Next(pull) / (128.0 * PolyphaseResampler::kUnity);
    return out;
}

std::vector<double> Libsamplerate(const std::vector<int>& in, int rate) {
    std::vector<float> input(in.size()), output(in.size() * rate / kIn + 16);
    for (size_t i = 0; i < in.size(); ++i) input[i] = in[i] / 128.0f;
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(input.size());
    data.data_out = output.data();
    data.output_frames = static_cast<long>(output.size());
    data.src_ratio = static_cast<double>(rate) / kIn;
    data.end_of_input = 1;
    EXPECT_EQ(src_simple(&data, SRC_SINC_FASTEST, 1), 0);
    return {output.begin(), output.begin() + data.output_frames_gen};
}

// Level of `hertz` in `signal` at `rate`, as a share of full scale (a sine of amplitude 1 is 1).
double Level(const std::vector<double>& signal, int rate, double hertz, size_t from, size_t to) {
    double re = 0, im = 0;
    for (size_t k = from; k < to; ++k) {
        re += signal[k] * std::cos(2 * std::numbers::pi * hertz * k / rate);
        im += signal[k] * std::sin(2 * std::numbers::pi * hertz * k / rate);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

struct CompareCase {
    const char* what;
    std::vector<int> input;
    int rate;
    double error;  // relative RMS difference allowed
    friend void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.what; }
};

class AgainstLibsamplerate : public testing::TestWithParam<CompareCase> {};

TEST_P(AgainstLibsamplerate, SoundsTheSameWithinASmallError) {
    const CompareCase& c = GetParam();
    const std::vector<double> ours = Ours(c.input, c.rate);
    const std::vector<double> theirs = Libsamplerate(c.input, c.rate);
    // Away from the ends, where the two treat the silence before and after differently.
    const size_t from = c.rate / 10, to = std::min(ours.size(), theirs.size()) - c.rate / 10;
    double difference = 0, power = 0;
    for (size_t k = from; k < to; ++k) {
        difference += (ours[k] - theirs[k]) * (ours[k] - theirs[k]);
        power += theirs[k] * theirs[k];
    }
    EXPECT_LT(std::sqrt(difference / power), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AgainstLibsamplerate,
    testing::Values(CompareCase{"TonesTo48k", Tones({220, 1000, 3100}, 120, 20'000), 48000, 0.002},
                    CompareCase{"TonesTo44k1", Tones({220, 1000, 3100}, 120, 20'000), 44100, 0.002},
                    CompareCase{"SquareTo48k", Square(20'000), 48000, 0.02},
                    CompareCase{"SquareTo44k1", Square(20'000), 44100, 0.02}),
    [](const auto& info) { return std::string(info.param.what); });

// A tone at the top of the band, and one a sweep's step lower each time: whatever they make above
// 5 kHz (their images about 10 kHz and 20 kHz) stays 70 dB below full scale.
TEST(PolyphaseResampler, LeavesNoImageAboveTheBand) {
    for (const int rate : {48000, 44100}) {
        for (double f = 4900; f > 0; f -= 600) {
            const std::vector<double> out = Ours(Tones({f}, 127, 20'000), rate);
            const size_t from = rate / 10, to = out.size() - rate / 10;
            for (const double image : {kIn - f, kIn + f, 2 * kIn - f, 2 * kIn + f}) {
                if (image >= rate / 2.0) continue;
                EXPECT_LT(Level(out, rate, image, from, to), std::pow(10, -70 / 20.0))
                    << f << " Hz at " << rate << " Hz: its image at " << image << " Hz";
            }
            if (f < 3500) {
                EXPECT_NEAR(Level(out, rate, f, from, to), 1.0, 0.02) << f << " Hz passes";
            }
        }
    }
}

TEST(PolyphaseResampler, PutsEachOutputSampleAtItsInputsMoment) {
    // One click at input 1000 comes out centred on output 4800 at 48 kHz.
    std::vector<int> click(2000, 0);
    click[1000] = 127;
    const std::vector<double> out = Ours(click, 48000);
    size_t peak = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        if (std::abs(out[k]) > std::abs(out[peak])) peak = k;
    }
    EXPECT_EQ(peak, 4800u);
}

}  // namespace
