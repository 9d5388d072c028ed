// The speed tracker's angles of a turn against the library's.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "quick_turn_angles.h"
#include "turn_angle.h"

namespace {

using cplx = std::complex<double>;

// 2 units in the last place of pi.
constexpr double tolerance = 9e-16;

TEST(TurnAngle, AsTheLibraryOnTheAxesAndTheDiagonals) {
    const double pi = std::numbers::pi;
    const struct {
        cplx z;
        double angle;
    } cases[] = {
        {{0, 0}, 0},
        {{-0.0, 0}, pi},
        {{-0.0, -0.0}, -pi},
        {{0, -0.0}, -0.0},
        {{1, 0}, 0},
        {{-1, 0}, pi},
        {{-1, -0.0}, -pi},
        {{0, 1}, pi / 2},
        {{0, -1}, -pi / 2},
        {{1, 1}, pi / 4},
        {{-1, 1}, 3 * pi / 4},
        {{-1, -1}, -3 * pi / 4},
        {{1e-300, 1e-300}, pi / 4},
        {{1e300, -1e300}, -pi / 4},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(turn_angle(c.z), c.angle, tolerance) << c.z;
        EXPECT_NEAR(turn_angle(c.z), std::arg(c.z), tolerance) << c.z;
        EXPECT_EQ(std::signbit(turn_angle(c.z)), std::signbit(std::arg(c.z))) << c.z;
    }
}

TEST(TurnAngle, AsTheLibraryOnTheTurnsOfNoisyTones) {
    // What the tracker measures: a window's correlation against the one before, a tone a
    // little off its mixer in noise, at every strength (a whisper to full scale, and none).
    std::mt19937_64 random(11);
    std::normal_distribution<double> noise(0, 1);
    std::uniform_real_distribution<double> offset(-0.4, 0.4), level(-12, 4);
    for (int i = 0; i < 200000; ++i) {
        const double size = std::pow(10.0, level(random));
        const double turn = offset(random) * (i % 10 == 0 ? 8 : 1);  // now and then any angle
        const cplx earlier = size * cplx{1 + 0.3 * noise(random), 0.3 * noise(random)};
        const cplx later = std::polar(size, turn) + size * 0.3 * cplx{noise(random), noise(random)};
        const cplx z = later * std::conj(earlier);
        ASSERT_NEAR(turn_angle(z), std::arg(z), tolerance) << z;
        ASSERT_NEAR(turn_angle(std::conj(z)), -std::arg(z), tolerance) << z;
        ASSERT_NEAR(turn_angle(-z), std::arg(-z), tolerance) << z;
    }
}

// The quick pair's bound: its polynomial's error, with rounding to spare.
constexpr double quick_tolerance = 2e-10;

TEST(QuickTurnAngles, WithinItsBoundOfTheLibraryOnTheAxesDiagonalsAndZeros) {
    // Zeros as the library takes their signs; the edge of the polynomial's range (tan(pi/8))
    // from both sides; the largest and smallest sizes.
    const std::vector<cplx> zs = {{0, 0},
                                  {-0.0, 0},
                                  {-0.0, -0.0},
                                  {0, -0.0},
                                  {1, 0},
                                  {-1, 0},
                                  {-1, -0.0},
                                  {0, 1},
                                  {0, -1},
                                  {1, 1},
                                  {-1, 1},
                                  {-1, -1},
                                  {1, -1},
                                  {1e-300, 1e-300},
                                  {1e300, -1e300},
                                  {1, 0.41421356237309504},
                                  {1, 0.41421356237309509},
                                  {0.41421356237309504, -1},
                                  {-3, 1e-9}};
    for (size_t i = 0; i < zs.size(); ++i) {
        const cplx first = zs[i], second = zs[(i * 5 + 2) % zs.size()];
        const std::array<double, 2> both = quick_turn_angles(first, second);
        EXPECT_NEAR(both[0], std::arg(first), quick_tolerance) << first;
        EXPECT_NEAR(both[1], std::arg(second), quick_tolerance) << second;
        if (first == cplx{0, 0}) {
            EXPECT_EQ(both[0], std::arg(first)) << first;
            EXPECT_EQ(std::signbit(both[0]), std::signbit(std::arg(first))) << first;
        }
    }
}

TEST(QuickTurnAngles, WithinItsBoundOfTheLibraryOnTheTurnsOfNoisyTones) {
    // As the tracker takes them: a hop's turn in one lane, a half bit's in the other, each a
    // tone a little off its mixer in noise at any strength, now and then any angle.
    std::mt19937_64 random(13);
    std::normal_distribution<double> noise(0, 1);
    std::uniform_real_distribution<double> offset(-0.4, 0.4), level(-12, 4);
    const auto turn_of = [&](int i) {
        const double size = std::pow(10.0, level(random));
        const double turn = offset(random) * (i % 10 == 0 ? 8 : 1);
        const cplx earlier = size * cplx{1 + 0.3 * noise(random), 0.3 * noise(random)};
        const cplx later = std::polar(size, turn) + size * 0.3 * cplx{noise(random), noise(random)};
        return later * std::conj(earlier);
    };
    for (int i = 0; i < 200000; ++i) {
        const cplx first = turn_of(i), second = turn_of(i + 5);
        const std::array<double, 2> both = quick_turn_angles(first, second);
        ASSERT_NEAR(both[0], std::arg(first), quick_tolerance) << first;
        ASSERT_NEAR(both[1], std::arg(second), quick_tolerance) << second;
        const std::array<double, 2> mirrored = quick_turn_angles(std::conj(first), -second);
        ASSERT_NEAR(mirrored[0], -std::arg(first), quick_tolerance) << first;
        ASSERT_NEAR(mirrored[1], std::arg(-second), quick_tolerance) << second;
    }
}

}  // namespace
