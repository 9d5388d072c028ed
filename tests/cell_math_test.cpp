// The framing units' rounding of positions to samples, and their length of a correlation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "cell_math.h"

namespace {

uint64_t by_library(double position) {
    return static_cast<uint64_t>(std::llround(std::max(0.0, position)));
}

TEST(CellMath, SampleAtRoundsAsTheLibraryDoes) {
    const double below_half = std::nextafter(0.5, 0.0);
    const struct {
        double position;
        uint64_t sample;
    } cases[] = {
        {0.0, 0},
        {-3.7, 0},  // never before the first
        {-0.0, 0},
        {below_half, 0},  // x + 0.5 would round up to 1
        {0.5, 1},
        {1.5, 2},
        {2.5, 3},  // half away from zero, not to even
        {std::nextafter(2.5, 0.0), 2},
        {1e6 + 0.5, 1000001},
        {4503599627370495.5, 4503599627370496},         // the last doubles with a fraction
        {9007199254740993.0, 9007199254740992},         // not a double: 2^53 itself
        {9223372036854774784.0, 9223372036854774784u},  // the last double below 2^63
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sample_at(c.position), c.sample) << c.position;
        EXPECT_EQ(sample_at(c.position), by_library(c.position)) << c.position;
    }
}

TEST(CellMath, SampleAtMatchesTheLibraryOnCellEdges) {
    // Cell edges as the framer steps them: a start plus k periods at any baud, every fraction.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> start(0, 1e8), period(40, 120);
    for (int i = 0; i < 100000; ++i) {
        const double a = start(random), p = period(random);
        for (int k = 0; k < 20; ++k) {
            const double edge = a + k * p;
            ASSERT_EQ(sample_at(edge), by_library(edge)) << edge;
            const double half = std::floor(edge) + 0.5;
            ASSERT_EQ(sample_at(half), by_library(half)) << half;
        }
    }
}

TEST(CellMath, LengthIsTheLibrarysToTheLastBit) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The library's own paths, and the edges of the inline one's.
    const std::complex<double> edges[] = {
        {0, 0},       {-0.0, 0},      {3, 4},           {-3, -4},
        {1, 1e-17},   {1e-17, 1},     {1, 0x1p-54},     {1, 0x1.0000000000001p-54},
        {0x1p500, 1}, {1e300, 1e300}, {1e-300, 1e-300}, {0x1p-500, 1},
        {inf, 1},     {1, -inf},      {nan, 1},         {1, nan},
        {0.1, 0.2},
    };
    for (const auto z : edges) {
        const double plain = std::abs(z), fast = length(z);
        EXPECT_TRUE(plain == fast || (std::isnan(plain) && std::isnan(fast))) << z;
    }
    // Correlations of any size and either sign, the parts alike or far apart, where the last
    // bit of the square root's rounding is what the correction step decides.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> part(-1, 1), scale(-40, 40), apart(-30, 30);
    for (int i = 0; i < 1000000; ++i) {
        const double s = std::exp2(scale(random));
        const std::complex<double> z{part(random) * s,
                                     part(random) * s * std::exp2(i % 2 == 0 ? 0 : apart(random))};
        ASSERT_EQ(length(z), std::abs(z)) << z;
    }
}

}  // namespace
