// The mixers' steps turned by a speed's small change are `unit_turns`' within a few units of the
// last place, along the paths a tracker's speed takes; a change beyond the turn's reach gives
// `unit_turns`' exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mixer_steps.h"
#include "tape_signal.h"
#include "unit_turn.h"

namespace {

// Three units in the last place of a part near 1 (the worst seen is two).
constexpr double tolerance = 3 * 0x1p-52;

struct speed_path {
    const char* name;
    double start, step;    // a random walk of steps up to `step` a hop
    double wow, wow_hops;  // and a sine of that depth, over that many hops a cycle
};

TEST(MixerSteps, AsUnitTurnsAlongATrackersSpeeds) {
    const speed_path paths[] = {
        {"steady", 1.0, 1e-6, 0, 1},
        {"slow tape", 0.84, 1e-5, 0, 1},
        {"fast tape", 1.2, 1e-5, 0, 1},
        {"wow 8 % at 1 Hz", 1.0, 1e-6, 0.08, 600},
        {"wow 5 % at 4 Hz", 1.0, 1e-6, 0.05, 150},
        {"flutter", 1.0, 1e-5, 0.01, 30},
        {"jumps", 1.0, 2e-2, 0, 1},
    };
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
        for (const speed_path& p : paths) {
            mixer_steps steps(rate);
            std::mt19937_64 random(7);
            std::uniform_real_distribution<double> walk(-p.step, p.step);
            double drift = 0;
            size_t turned = 0;
            for (int hop = 0; hop < 20000; ++hop) {
                drift += walk(random);
                const double speed =
                    p.start + drift + p.wow * std::sin(2 * std::numbers::pi * hop / p.wow_hops);
                mixer_steps::pair c, s;
                steps.tune(speed, c, s);
                const auto want = unit_turns(-(tape_signal::mark_hz * speed) / rate,
                                             -(tape_signal::space_hz * speed) / rate);
                for (int m = 0; m < 2; ++m) {
                    ASSERT_NEAR(c[m], want[m].real(), tolerance) << p.name << " " << rate;
                    ASSERT_NEAR(s[m], want[m].imag(), tolerance) << p.name << " " << rate;
                }
                turned += c[0] != want[0].real() || s[0] != want[0].imag();
            }
            // Most steps came from a turn, not derived in full (which alone would pass).
            if (p.step < 1e-3) {
                EXPECT_GT(turned, 0u) << p.name << " " << rate;
            }
        }
    }
}

TEST(MixerSteps, BeyondTheTurnsReachDerivedInFull) {
    for (const double rate : {22050.0, 48000.0, 96000.0}) {
        mixer_steps steps(rate);
        const double reach = steps.turn_reach();
        // The first speed, changes just beyond the reach, one within it, far ones.
        const struct {
            double speed;
            bool in_full;
        } tunes[] = {
            {1.0, true}, {1.0 + 1.01 * reach, true}, {1.0 + 0.5 * reach, false}, {0.75, true},
            {1.3, true}, {1.3 - 1.5 * reach, true},  {1.3 - reach, false}};
        for (const auto& t : tunes) {
            mixer_steps::pair c, s;
            steps.tune(t.speed, c, s);
            const auto want = unit_turns(-(tape_signal::mark_hz * t.speed) / rate,
                                         -(tape_signal::space_hz * t.speed) / rate);
            for (int m = 0; m < 2; ++m) {
                if (t.in_full) {
                    EXPECT_EQ(c[m], want[m].real()) << t.speed << " " << rate;
                    EXPECT_EQ(s[m], want[m].imag()) << t.speed << " " << rate;
                } else {
                    EXPECT_NEAR(c[m], want[m].real(), tolerance) << t.speed << " " << rate;
                    EXPECT_NEAR(s[m], want[m].imag(), tolerance) << t.speed << " " << rate;
                }
            }
        }
    }
}

}  // namespace
