// The tones' oscillator carried on without making its samples: skipped, or resumed elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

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

}  // namespace
