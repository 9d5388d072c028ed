// The tones' oscillator carried on without making its samples: skipped, or resumed elsewhere;
// and its 8-bit samples made directly.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "pcm_quantiser.h"
#include "tape_signal.h"
#include "tone_oscillator.h"

namespace {

tone_oscillator oscillator(tone_mode mode) {
    tone_oscillator o;
    o.mark_hz = tape_signal::mark_hz;
    o.space_hz = tape_signal::space_hz;
    o.mode = mode;
    return o;
}

// Over more than two of the oscillator's blocks, and not a whole number of them.
constexpr size_t marks = 1300, spaces = 1100;

TEST(ToneOscillator, SkippedOrResumedItGoesOnAsIfItHadMadeTheSamples) {
    for (const tone_mode mode : {tone_mode::continuous, tone_mode::two}) {
        tone_oscillator made = oscillator(mode), skipped = oscillator(mode);
        std::vector<double> mark(marks), space(spaces), after_skip(spaces), resumed(spaces);
        made.steady(true, 1.0, marks, mark.data());
        tone_oscillator elsewhere = oscillator(mode);
        elsewhere.resume(made.where());
        made.steady(false, 1.0, spaces, space.data());
        skipped.skip(true, 1.0, marks);
        skipped.steady(false, 1.0, spaces, after_skip.data());
        elsewhere.steady(false, 1.0, spaces, resumed.data());
        EXPECT_EQ(after_skip, space) << "mode " << int(mode);
        EXPECT_EQ(resumed, space) << "mode " << int(mode);

        // The space tone at its frequency, from where the mark tone left its phase (continuous)
        // or from where its own channel ran to meanwhile (two); both start on a peak.
        const double rate = made.rate;
        const double hz = mode == tone_mode::two ? tape_signal::space_hz : tape_signal::mark_hz;
        const double start = 0.25 + hz * static_cast<double>(marks) / rate;
        for (size_t k = 0; k < spaces; ++k) {
            const double turn = start + tape_signal::space_hz * static_cast<double>(k) / rate;
            ASSERT_NEAR(space[k], 0.9 * std::sin(2 * std::numbers::pi * turn), 1e-9)
                << "mode " << int(mode) << ", sample " << k;
        }
    }
}

TEST(ToneOscillator, ItsEightBitSamplesAreThoseOfItsSamplesQuantised) {
    // Stretches shorter than the vector, across blocks, of either tone, at speeds that clip at
    // full amplitude and over it, in every mode, square too.
    const size_t counts[] = {1, 7, 8, 9, 513, 1300, 3};
    for (const tone_mode mode : {tone_mode::continuous, tone_mode::two, tone_mode::restart}) {
        for (const bool square : {false, true}) {
            for (const double amplitude : {0.9, 1.0, 1.3}) {
                tone_oscillator plain = oscillator(mode), direct = oscillator(mode);
                plain.square = direct.square = square;
                plain.amplitude = direct.amplitude = amplitude;
                bool mark = true;
                double speed = 1.0;
                for (const size_t n : counts) {
                    std::vector<double> x(n);
                    std::vector<uint8_t> quantised(n), made(n);
                    plain.steady(mark, speed, n, x.data());
                    quantise(x.data(), n, 8, quantised.data());
                    direct.steady_pcm8(mark, speed, n, made.data());
                    ASSERT_EQ(made, quantised) << n << " " << amplitude;
                    mark = !mark;
                    speed *= 1.003;
                }
                EXPECT_EQ(direct.where().phases[0], plain.where().phases[0]);
                EXPECT_EQ(direct.where().phases[1], plain.where().phases[1]);
            }
        }
    }
}

}  // namespace
