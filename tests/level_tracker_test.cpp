// The level tracker on crafted sample streams, following the run loop's calling protocol.
#include <gtest/gtest.h>

#include <numbers>

#include "cycle_signal.h"
#include "cycles/level_tracker.h"
#include "memory_conversion.h"

namespace {

struct reported {
    uint32_t cycle_len;
    uint32_t class_len;
    bool operator==(const reported&) const = default;
};

std::ostream& operator<<(std::ostream& os, const reported& r) {
    return os << "(" << r.cycle_len << "," << r.class_len << ")";
}

// Every cycle reported, from the first to the one cut off by the end of the data.
std::vector<reported> track(std::vector<uint8_t> samples, uint32_t rate = 44100) {
    memory_conversion m(rate);
    feed_samples(m, samples);
    start_buffer(m.c);
    set_start_direction(m.c);
    next_cycle(m.c);
    EXPECT_EQ(m.c.tracker.class_len, 0u);  // the first call only measures
    std::vector<reported> out;
    for (next_cycle(m.c); m.c.tracker.class_len != 0; next_cycle(m.c)) {
        out.push_back({m.c.tracker.cycle_len, m.c.tracker.class_len});
    }
    return out;
}

std::vector<uint32_t> lengths(const std::vector<reported>& cycles) {
    std::vector<uint32_t> out;
    for (const reported& r : cycles) {
        out.push_back(r.cycle_len);
    }
    return out;
}

TEST(LevelTracker, WorkedExamplePassesOverAnEarlyPeak) {
    const std::vector<uint8_t> samples = {100, 120, 140, 130, 110, 90, 80,  95,  115, 135,
                                          145, 125, 105, 85,  75,  90, 110, 130, 150, 140};
    EXPECT_EQ(track(samples), (std::vector<reported>{{11, 11}, {8, 8}, {1, 1}}));
}

TEST(LevelTracker, NoSamplesReportsNothing) {
    EXPECT_TRUE(track({}).empty());
}

TEST(LevelTracker, ShortDataIsOneCycle) {
    EXPECT_EQ(lengths(track({10, 20, 30, 20, 10, 20, 30}))[0], 7u);
    EXPECT_EQ(lengths(track({10, 20, 10, 20}, 22050)), std::vector<uint32_t>{4});
}

// Every cycle of a constant signal but the last, which the end of the data cuts off.
TEST(LevelTracker, ConstantSignal) {
    struct level_case {
        uint8_t level;
        uint32_t rate;
        uint32_t cycle;
    };
    for (const level_case& c :
         {level_case{1, 44100, 7}, level_case{128, 44100, 7}, level_case{254, 22050, 7},
          level_case{0, 44100, 8}, level_case{255, 44100, 8}, level_case{0, 22050, 5},
          level_case{255, 22050, 5}}) {
        const std::vector<uint32_t> got =
            lengths(track(std::vector<uint8_t>(200, c.level), c.rate));
        ASSERT_GT(got.size(), 2u);
        for (size_t i = 0; i + 1 < got.size(); ++i) {
            EXPECT_EQ(got[i], c.cycle) << int(c.level) << " at " << c.rate;
        }
        uint32_t total = 0;
        for (uint32_t len : got) {
            total += len;
        }
        EXPECT_EQ(total, 200u);
    }
}

// A sine of a period between n and n + 1 gives cycles of n and n + 1 (first and last apart).
TEST(LevelTracker, SineCyclesStraddleThePeriod) {
    for (const double period : {8.3, 8.5, 8.9, 11.2, 11.5, 11.8}) {
        for (const double amplitude : {30.0, 120.0}) {
            std::vector<uint8_t> samples;
            for (int i = 0; i < 2000; ++i) {
                samples.push_back(static_cast<uint8_t>(
                    std::lround(128 + amplitude * std::sin(2 * std::numbers::pi * i / period))));
            }
            const std::vector<uint32_t> got = lengths(track(samples));
            const auto low = static_cast<uint32_t>(period);
            for (size_t i = 1; i + 1 < got.size(); ++i) {
                EXPECT_TRUE(got[i] == low || got[i] == low + 1)
                    << "period " << period << " cycle " << i << " is " << got[i];
            }
        }
    }
}

TEST(LevelTracker, SamplesCompareAsUnsignedBytes) {
    // 127 then 128 rises; compared as signed bytes 128 would be the lowest level.
    memory_conversion m;
    std::vector<uint8_t> samples = {127, 128, 200, 250};
    feed_samples(m, samples);
    start_buffer(m.c);
    set_start_direction(m.c);
    EXPECT_TRUE(m.c.tracker.rising);
    EXPECT_EQ(lengths(track(cycles_signal({8, 12, 9, 16}))), (std::vector<uint32_t>{8, 12, 9, 16}));
}

// A cycle of exactly space_min is nudged to mark between a shorter one and one no longer.
TEST(LevelTracker, TieBreakOnSpaceMin) {
    struct tie_case {
        uint32_t rate;
        std::vector<uint32_t> cycles;
        std::vector<uint32_t> classes;
    };
    const std::vector<tie_case> cases = {
        {44100, {8, 10, 9, 12}, {8, 9, 9, 12}},    {44100, {8, 10, 10, 12}, {8, 9, 10, 12}},
        {44100, {8, 10, 11, 12}, {8, 10, 11, 12}}, {44100, {11, 10, 8, 12}, {11, 10, 8, 12}},
        {44100, {10, 8, 12}, {9, 8, 12}},     // the first cycle follows a length of 0
        {44100, {10, 11, 12}, {10, 11, 12}},  // ... unless the next one is longer
        {44100, {12, 8, 10}, {12, 8, 9}},     // the last cycle precedes a length of 0
        {44100, {12, 11, 10}, {12, 11, 10}},  // ... unless the one before is not shorter
        {22050, {4, 5, 4, 7}, {4, 4, 4, 7}},       {22050, {4, 5, 6, 7}, {4, 5, 6, 7}},
    };
    for (const tie_case& c : cases) {
        const std::vector<reported> got = track(cycles_signal(c.cycles), c.rate);
        ASSERT_EQ(got.size(), c.cycles.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], (reported{c.cycles[i], c.classes[i]}))
                << "case at " << c.rate << " cycle " << i;
        }
    }
}

}  // namespace

namespace {

// The vector build of the turn masks agrees with the plain one over every valid position, and a
// search finds the first turn however far it lies (across words and bytes).
TEST(TurnMasks, BuildsAgreeAndSearchesFindTheFirstTurn) {
    static uint8_t buf[wave_input::size + wave_input::slack];
    uint32_t x = 3;
    for (int round = 0; round < 12; ++round) {
        const uint32_t count = round == 0 ? wave_input::size : 1 + (x >> 16) % 3000;
        for (uint32_t k = 0; k < count; ++k) {
            x = x * 1664525u + 1013904223u;
            // Runs of equal samples now and then, which count as turns both ways, and long
            // falls, which leave stretches of a mask empty.
            buf[k] = round % 3 == 0   ? static_cast<uint8_t>((x >> 29) * 40)
                     : round % 3 == 1 ? static_cast<uint8_t>(x >> 24)
                                      : static_cast<uint8_t>(255 - k % 200);
        }
        static turn_masks fast;
        static turn_masks plain;
        build_turn_masks(buf, count, fast);
        scalar_turn_masks(buf, count, plain);
        for (uint32_t k = 1; k < count; ++k) {
            const uint64_t bit = uint64_t{1} << (k % 64);
            ASSERT_EQ(fast.fall_ends[k / 64] & bit, plain.fall_ends[k / 64] & bit) << k;
            ASSERT_EQ(fast.rise_ends[k / 64] & bit, plain.rise_ends[k / 64] & bit) << k;
        }
        for (uint32_t from = 1; from + 1 < count; ++from) {
            uint32_t expected = from;
            while (expected < count && buf[expected] < buf[expected - 1]) {
                ++expected;
            }
            if (expected < count) {
                ASSERT_EQ(next_turn(fast.fall_ends, from), expected) << from << " of " << count;
            }
        }
    }
}

}  // namespace
