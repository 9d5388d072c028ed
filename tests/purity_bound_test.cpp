// The framing's purity test without a division, against the purity it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "purity_bound.h"

namespace {

// Compares purer_than with the comparison it replaces, purity(n) > share, and asks for the same
// answer, not merely a close one. One test draws random energies crowded around the threshold; the
// other takes zeros, infinities, NaN and subnormals. This helper builds their inputs.
tone_energy energy(double mark, double space, double power) {
    tone_energy e;
    e.mark = mark;
    e.space = space;
    e.power = power;
    return e;
}

TEST(PurityBound, DecidesAsThePurityDoes) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const double shares[] = {0.25, 0.4};
    const double lengths[] = {38, 80, 81};
    for (const double share : shares) {
        for (const double n : lengths) {
            for (int i = 0; i < 200000; ++i) {
                // The exponent runs from -30 to 29, so powers of very different size occur.
                const double power =
                    std::ldexp(unit(random), static_cast<int>(unit(random) * 60) - 30);
                // Most near the tie, where the products cannot tell and the division must.
                const double target = share * n * power / 2;
                // Even rounds land within 5e-9 of the threshold, relatively. Odd ones start one
                // representable step below or above it, then shift by about a rounding error.
                const double best = i % 2 == 0 ? target * (1 + (unit(random) - 0.5) * 1e-8)
                                               : std::nextafter(target, i % 4 == 1 ? 0.0 : 1e300) *
                                                     (1 + (unit(random) - 0.5) * 4e-16);
                const double other = best * unit(random);
                for (const tone_energy& e :
                     {energy(best, other, power), energy(other, best, power)}) {
                    // Fatal, as a broken bound could otherwise report up to 2.4 million
                    // mismatches.
                    ASSERT_EQ(purer_than(e, n, share), e.purity(n) > share)
                        << e.mark << " " << e.space << " " << e.power << " " << n;
                }
            }
        }
    }
}

TEST(PurityBound, TakesTheEdgesAsThePurityDoes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const tone_energy cases[] = {
        energy(0, 0, 0),
        energy(1, 0, 0),
        energy(1, 0, -1),
        energy(0, 0, 1),
        energy(1, 1, 1),
        energy(20, 0, 1),
        energy(1, 0, tiny),
        energy(tiny, 0, tiny),
        energy(inf, 0, 1),
        energy(1, 0, inf),
        energy(nan, 0, 1),
        energy(1, 0, nan),
        energy(1e300, 0, 1e-300),
        energy(8 * tiny, 0, tiny),  // a tie among subnormals, where products round coarsely
        energy(7 * tiny, 0, tiny),
        energy(8 * tiny, 0, 1.05 * tiny),
    };
    for (const tone_energy& e : cases) {
        // With 38 the threshold is 0.4 * 38 / 2 = 7.6 times the power, so 7 * tiny and 8 * tiny
        // fall on either side.
        for (const double n : {38.0, 80.0}) {
            EXPECT_EQ(purer_than(e, n, 0.4), e.purity(n) > 0.4)
                << e.mark << " " << e.space << " " << e.power << " " << n;
        }
    }
}

}  // namespace
