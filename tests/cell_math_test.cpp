// The framing units' rounding of positions to samples.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
