// The coherent reader's turns: its drift spins against the library's sines and cosines, its
// mixers' turns against unit_turn's.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "small_turns.h"

namespace {

// A few units in the last place of a part near 1.
constexpr double tolerance = 1e-15;

void expect_near_library(double cycles, std::complex<double> turn) {
    const std::complex<double> plain = std::polar(1.0, 2 * std::numbers::pi * cycles);
    EXPECT_NEAR(turn.real(), plain.real(), tolerance) << cycles;
    EXPECT_NEAR(turn.imag(), plain.imag(), tolerance) << cycles;
}

TEST(SmallTurns, AsTheLibraryOnTheEdgesAndBeyond) {
    // No turn, the eighth where the series stops, just past it (unit_turns; within half a turn,
    // where the plain form's own angle stays that exact).
    const double cases[] = {0.0,       -0.0,  1e-9, -1e-9, 0.125, -0.125,
                            0.1250001, -0.13, 0.25, -0.45, 0.5};
    for (const double a : cases) {
        for (const double b : {0.0, 0.01, -0.125}) {
            const auto [first, second] = small_turns(a, b);
            expect_near_library(a, first);
            expect_near_library(b, second);
        }
    }
    const auto [zero, other] = small_turns(0.0, 0.0);
    EXPECT_EQ(zero, std::complex<double>(1, 0));
    EXPECT_EQ(other, std::complex<double>(1, 0));
}

TEST(SmallTurns, AsTheLibraryOverTheDriftsSpins) {
    // A drift of up to 2 % over half a cell at 300 to 1200 baud, at either tone.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> cycles(-0.2, 0.2);
    for (int i = 0; i < 200000; ++i) {
        const double a = cycles(random), b = cycles(random) * 1e-3;
        const auto [first, second] = small_turns(a, b);
        ASSERT_NO_FATAL_FAILURE(expect_near_library(a, first));
        ASSERT_NO_FATAL_FAILURE(expect_near_library(b, second));
        ASSERT_NEAR(std::norm(first), 1.0, 2 * tolerance) << a;
    }
}

TEST(SmallTurns, QuickTurnAsUnitTurnFromQuartersToHoursOfTape) {
    // The quarters exactly, the eighths where the reduction turns, and the mixers' turn over up
    // to ten hours of tape (the tones' difference times the tape time).
    const double edges[] = {0.0, 0.25, 0.5, -0.75, 1.0, 0.125, -0.125, 0.375, 1e7 + 0.125};
    for (const double cycles : edges) {
        const std::complex<double> quick = quick_turn(cycles), plain = unit_turn(cycles);
        EXPECT_NEAR(quick.real(), plain.real(), tolerance) << cycles;
        EXPECT_NEAR(quick.imag(), plain.imag(), tolerance) << cycles;
    }
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> seconds(0, 36000);
    for (int i = 0; i < 200000; ++i) {
        const double cycles = 1332 * seconds(random) * (i % 2 == 0 ? 1 : 1e-4);
        const std::complex<double> quick = quick_turn(cycles), plain = unit_turn(cycles);
        ASSERT_NEAR(quick.real(), plain.real(), tolerance) << cycles;
        ASSERT_NEAR(quick.imag(), plain.imag(), tolerance) << cycles;
    }
}

}  // namespace
