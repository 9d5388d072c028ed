// The run loop and the sample table, observed through a stand-in for the record decoder.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include "cycle_signal.h"

#include "cycles/run_loop.h"
#include "entry_compare.h"
#include "memory_conversion.h"

namespace {

// What the decoder was handed at one call.
struct hand_over {
    uint32_t sample_tbl_ndx;
    bool in_mark;
    uint32_t sample_pos;
    uint32_t class_len;
    std::vector<sample_entry> table;
};

struct run_loop_run {
    memory_conversion m;
    std::vector<uint8_t> samples;
    std::vector<hand_over> calls;  // the final call included

    run_loop_run(std::vector<uint8_t> data, uint32_t rate = 44100)
        : m(rate), samples(std::move(data)) {
        feed_samples(m, samples);
        process_wave_with(
            m.c,
            [this](conversion& c) {
                sample_table& t = c.table;
                calls.push_back(
                    {t.sample_tbl_ndx, t.in_mark, t.sample_pos, c.tracker.class_len,
                     std::vector<sample_entry>(t.sample_tbl.get(),
                                               t.sample_tbl.get() + t.sample_tbl_ndx + 1)});
                // Keep only the open entry, as the decoder's carry-over does for a record.
                t.sample_tbl[0] = t.sample_tbl[t.sample_tbl_ndx];
                t.sample_tbl_ndx = 0;
            },
            [](conversion&) {});
    }
};

TEST(RunLoop, WorkedExample) {
    run_loop_run r(cycles_signal({8, 9, 11, 12, 8, 11, 16}));
    ASSERT_EQ(r.calls.size(), 1u);  // the final call only
    const hand_over& last = r.calls[0];
    EXPECT_EQ(last.class_len, 0u);
    EXPECT_EQ(last.sample_tbl_ndx, 2u);
    EXPECT_TRUE(last.in_mark);
    EXPECT_EQ(last.sample_pos, 75u);
    EXPECT_EQ(last.table, (std::vector<sample_entry>{{0, 17, 23}, {40, 8, 11}, {59, 16, 0}}));
    EXPECT_EQ(r.m.out.text(), "\n");
}

TEST(RunLoop, NoSamplesMakesOnlyTheFinalCall) {
    run_loop_run r({});
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].sample_tbl_ndx, 0u);
    EXPECT_EQ(r.calls[0].sample_pos, 0u);
    EXPECT_EQ(r.m.out.text(), "\n");
}

TEST(RunLoop, ConstantSignalIsOneMarkRun) {
    run_loop_run r(std::vector<uint8_t>(5000, 77));
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].table, (std::vector<sample_entry>{{0, 5000, 0}}));
}

// The leader ends while it is entry 0; a tape that starts with space leaves entry 0's mark at 0.
TEST(RunLoop, LongMarkHandOverAtItsFirstSpaceCycle) {
    for (const uint32_t rate : {44100u, 22050u}) {
        const uint32_t long_mark = rate == 44100 ? 1000 : 500;
        const uint32_t mark = rate == 44100 ? 8 : 4;
        const uint32_t space = rate == 44100 ? 12 : 6;
        // Exactly long_mark samples of mark, then space: no hand-over.
        std::vector<uint32_t> at_limit = repeat(mark, long_mark / mark);
        at_limit.insert(at_limit.end(), {space, space, mark});
        run_loop_run exact(cycles_signal(at_limit), rate);
        EXPECT_EQ(exact.calls.size(), 1u) << rate;

        // One sample more: a hand-over at the first space cycle.
        std::vector<uint32_t> over = repeat(mark, long_mark / mark - 2);
        over.insert(over.end(), {2 * mark + 1, space, space, mark});
        run_loop_run longer(cycles_signal(over), rate);
        ASSERT_EQ(longer.calls.size(), 2u) << rate;
        const hand_over& call = longer.calls[0];
        EXPECT_FALSE(call.in_mark);
        EXPECT_EQ(call.sample_pos, long_mark + 1);
        EXPECT_NE(call.class_len, 0u);
        EXPECT_EQ(call.table, (std::vector<sample_entry>{{0, long_mark + 1, space}}));
        // The space run goes on growing after the call.
        EXPECT_EQ(longer.calls[1].table[0].space, 2 * space);
    }
}

TEST(RunLoop, FullTableIsHandedOverBeforeTheNewEntry) {
    std::vector<uint32_t> cycles;
    for (int i = 0; i < 3001; ++i) {
        cycles.insert(cycles.end(), {8, 12});
    }
    run_loop_run r(cycles_signal(cycles));
    ASSERT_EQ(r.calls.size(), 2u);
    const hand_over& full = r.calls[0];
    EXPECT_EQ(full.sample_tbl_ndx, 2999u);
    EXPECT_TRUE(full.in_mark);
    EXPECT_EQ(full.sample_pos, 3000u * 20);  // the first sample of the new mark cycle
    EXPECT_EQ(full.table[2999], (sample_entry{2999 * 20, 8, 12}));
    // After the call the new entry opens at the index the call left, plus 1.
    const hand_over& last = r.calls[1];
    EXPECT_EQ(last.sample_tbl_ndx, 1u);
    EXPECT_EQ(last.table[1], (sample_entry{3000 * 20, 8, 12}));
    EXPECT_FALSE(last.in_mark);
}

TEST(RunLoop, NudgedCycleAddsItsFullLengthToTheMarkRun) {
    run_loop_run r(cycles_signal({8, 10, 9, 12, 12}));
    EXPECT_EQ(r.calls[0].table, (std::vector<sample_entry>{{0, 27, 24}}));
}

TEST(RunLoop, LongCyclesCountAsMark) {
    run_loop_run r(cycles_signal({8, 12, 15, 30, 14, 10}));
    EXPECT_EQ(r.calls[0].table, (std::vector<sample_entry>{{0, 8, 12}, {20, 45, 24}}));
}

// The buffer's edges: every sample is consumed once, so sample_pos counts them all, whether
// the data ends inside the first fill, at a refill or just past one.
TEST(SampleBuffer, EverySampleIsConsumedOnce) {
    constexpr size_t size = wave_input::size;
    for (const size_t n :
         {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{513}, size - wave_input::carry,
          size - 1, size, size + 1, 2 * size - 700, size_t{100000}}) {
        std::vector<uint8_t> samples(n);
        for (size_t i = 0; i < n; ++i) {
            samples[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.7));
        }
        run_loop_run r(samples);
        EXPECT_EQ(r.calls.back().sample_pos, n);
        EXPECT_EQ(r.m.c.wave.buffer_avail, 0u);
    }
}

TEST(SampleBuffer, StartingReadsAndSlides) {
    constexpr uint32_t size = wave_input::size;
    struct fill_case {
        size_t samples;
        uint32_t start_len;
        uint32_t slide_read;
    };
    for (const fill_case& f : {fill_case{0, 0, 0}, fill_case{1, 1, 0}, fill_case{size, size, 0},
                               fill_case{size + 1, size, 1}, fill_case{size + 999, size, 999}}) {
        memory_conversion m;
        std::vector<uint8_t> samples(f.samples, 9);
        m.c.wave.sample_buffer[1] = 0;
        feed_samples(m, samples);
        start_buffer(m.c);
        EXPECT_EQ(m.c.wave.buffer_len, f.start_len);
        EXPECT_EQ(m.c.wave.buffer_avail, f.start_len);
        EXPECT_EQ(m.c.wave.ended, f.start_len < size);
        if (f.samples == 1) {
            EXPECT_EQ(m.c.wave.sample_buffer[1], 0);  // not filled by the file
        }
        if (f.start_len == size) {
            m.c.wave.buffer_ndx = size - 300;  // all but a short tail consumed
            m.c.wave.buffer_avail = 300;
            EXPECT_EQ(fill_buffer(m.c), f.slide_read);
            EXPECT_EQ(m.c.wave.buffer_ndx, 0u);
            EXPECT_EQ(m.c.wave.buffer_len, 300 + f.slide_read);
            EXPECT_EQ(m.c.wave.buffer_avail, 300 + f.slide_read);
            EXPECT_EQ(m.c.wave.sample_buffer[299], 9);  // the tail kept in front
        }
    }
}

TEST(SampleBuffer, PanicWaitsForAKeyAndStaysInsideTheBuffer) {
    memory_conversion m;
    std::vector<uint8_t> samples(wave_input::size + 1000, 5);
    feed_samples(m, samples);
    char key[] = "x";
    m.c.io.in = fmemopen(key, 1, "r");
    m.c.wave.buffer_len = 400;
    m.c.wave.buffer_ndx = 450;
    m.c.wave.sample_buffer[400] = 0;
    EXPECT_EQ(fill_buffer(m.c), wave_input::size - 400);
    EXPECT_EQ(m.c.wave.buffer_len, wave_input::size);
    EXPECT_EQ(std::fgetc(m.c.io.in), EOF);  // the key was taken
    EXPECT_EQ(m.err.text(), "\nPanic: Beyond end of buffer.\n");
    std::fclose(m.c.io.in);
}

}  // namespace

#include "reference_front_end.h"

namespace {

// Signals that reach every path of the tracker: noise, clipped noise full of 0s and 255s, noisy
// tones, flat stretches, and lengths that end anywhere in the buffer.
std::vector<uint8_t> mixed_signal(uint32_t seed, size_t n) {
    std::vector<uint8_t> x(n);
    uint32_t r = seed;
    auto next = [&] {
        r = r * 1664525u + 1013904223u;
        return r >> 8;
    };
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const int kind = static_cast<int>((i / 1500 + seed) % 5);
        const double noise = static_cast<double>(next() % 200) - 100;
        double v = 128;
        if (kind == 0) {
            v += noise;
        } else if (kind == 1) {
            v += 3 * noise;  // clipped below
        } else if (kind == 2 || kind == 3) {
            phase += kind == 2 ? 0.12 : 0.085;
            v += 100 * std::sin(2 * std::numbers::pi * phase) + noise / (kind == 2 ? 4 : 1.5);
        } else {
            v = (i / 37) % 2 ? 255 : 0;  // flat runs of the extremes
        }
        x[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return x;
}

// Streams longer than several buffers, in stretches of random length: tones of every cycle
// length from 1 to past the longest space, the longest cycles there are (full ramps down and up),
// flat runs of 0x00, 0xFF and 0x55 with single-sample spikes and dips in them, clipped noise and
// tape-like tones. The stretches fall anywhere against the refills, so the buffer's end lands
// inside cycles of every kind.
std::vector<uint8_t> adversarial_signal(uint32_t seed, size_t n) {
    std::vector<uint8_t> x;
    x.reserve(n + 2000);
    uint32_t r = seed;
    auto next = [&] {
        r = r * 1664525u + 1013904223u;
        return r >> 8;
    };
    while (x.size() < n) {
        const uint32_t kind = next() % 7;
        const uint32_t len = 1 + next() % 1500;
        if (kind == 0) {
            const uint32_t cycle = 1 + next() % 40;
            for (uint32_t k = 0; k < len; ++k) {
                x.push_back(static_cast<uint8_t>(
                    std::lround(128 + 120 * std::cos(2 * std::numbers::pi * k / cycle))));
            }
        } else if (kind == 1) {
            const uint8_t level = std::array<uint8_t, 3>{0x00, 0xFF, 0x55}[next() % 3];
            for (uint32_t k = 0; k < len; ++k) {
                const bool spike = next() % 97 == 0;
                x.push_back(spike ? static_cast<uint8_t>(level + 1 + next() % 254) : level);
            }
        } else if (kind == 2) {
            for (int v = 255; v >= 0; --v) {
                x.push_back(static_cast<uint8_t>(v));
            }
            for (int v = 0; v <= 255; ++v) {
                x.push_back(static_cast<uint8_t>(v));
            }
        } else if (kind == 3) {
            for (uint32_t k = 0; k < len; ++k) {
                const int v = static_cast<int>(next() % 512) - 128;
                x.push_back(static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
            }
        } else {
            // Mark and space tones at 44100 and 22050 Hz, a little noisy.
            const double period = std::array<double, 3>{8.28, 11.04, 5.52}[kind - 4];
            for (uint32_t k = 0; k < len; ++k) {
                const double v = 128 + 90 * std::sin(2 * std::numbers::pi * k / period) +
                                 static_cast<double>(next() % 9) - 4;
                x.push_back(static_cast<uint8_t>(std::lround(v)));
            }
        }
    }
    x.resize(n);
    return x;
}

// Runs `check` on the portable cycle ends and turn masks and on the ones this processor may run
// instead.
template <typename Check>
void on_every_path(Check&& check) {
    const cycle_ends_path chosen = cycle_ends_choice();
    const bool wide = turn_masks_wide();
    const bool wide_marks = mark_bits_wide();
    const bool wide_ends = mark_ends_wide();
    const bool wide_clean = clean_ends_wide();
    for (const bool fast : {false, true}) {
        cycle_ends_choice() = fast ? chosen : cycle_ends_path::portable;
        turn_masks_wide() = fast && wide;
        mark_bits_wide() = fast && wide_marks;
        mark_ends_wide() = fast && wide_ends;
        clean_ends_wide() = fast && wide_clean;
        check();
        if (chosen == cycle_ends_path::portable && !wide && !wide_marks && !wide_ends &&
            !wide_clean) {
            break;
        }
    }
    cycle_ends_choice() = chosen;
    turn_masks_wide() = wide;
    mark_bits_wide() = wide_marks;
    mark_ends_wide() = wide_ends;
    clean_ends_wide() = wide_clean;
}

// Compares every hand-over of the run loop with the plain loop's, on every path.
void expect_plain_hand_overs(const std::vector<uint8_t>& x, uint32_t rate, const char* what,
                             uint32_t which) {
    const auto expected = reference_front_end(x, rate == 44100 ? settings_44100 : settings_22050);
    on_every_path([&] {
        const int path = static_cast<int>(cycle_ends_choice());
        run_loop_run got(x, rate);
        ASSERT_EQ(got.calls.size(), expected.size())
            << what << " " << which << " at " << rate << " path " << path;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(got.calls[i].table, expected[i].table)
                << "call " << i << " " << what << " " << which << " at " << rate << " path "
                << path;
            ASSERT_EQ(got.calls[i].in_mark, expected[i].in_mark);
            ASSERT_EQ(got.calls[i].sample_pos, expected[i].sample_pos);
            ASSERT_EQ(got.calls[i].class_len == 0, expected[i].final);
        }
    });
}

// The same signal with its 0s and 255s moved one step in: a buffer without them takes its cycle
// ends from the clean turns, so the flat runs, spikes and short cycles reach that path too.
std::vector<uint8_t> without_extremes(std::vector<uint8_t> x) {
    for (uint8_t& v : x) {
        v = v == 0 ? 1 : v == 255 ? 254 : v;
    }
    return x;
}

TEST(RunLoop, HandsOverWhatThePlainLoopDoesAcrossRefills) {
    for (const uint32_t rate : {44100u, 22050u}) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            const size_t n = 3 * wave_input::size + seed * 7919;
            const std::vector<uint8_t> x =
                seed % 2 ? adversarial_signal(seed, n) : mixed_signal(seed, n);
            expect_plain_hand_overs(x, rate, "seed", seed);
            expect_plain_hand_overs(without_extremes(x), rate, "seed without 0 and 255", seed);
        }
    }
}

// A tone faster than the shortest cycle: each cycle takes two or three of its periods, so where
// a cycle ends depends on where the counting started and a measurement begun at the wrong peak
// never falls in step. Whatever the buffer's parts start with, the ends stay the true ones.
TEST(RunLoop, ToneFasterThanTheShortestCycleKeepsItsPhase) {
    for (const uint32_t period : {2u, 3u, 4u, 5u}) {
        for (uint32_t lead = 0; lead < 12; lead += 3) {
            std::vector<uint8_t> x(lead, 0x55);
            while (x.size() < 3 * wave_input::size) {
                for (uint32_t k = 0; k < period; ++k) {
                    x.push_back(static_cast<uint8_t>(100 + 100 * k / period));
                }
            }
            expect_plain_hand_overs(x, 44100, "period", period);
            expect_plain_hand_overs(x, 22050, "period", period);
        }
    }
}

// The longest cycles (a full ramp down and up, 511 samples) end at every offset around the first
// refill, and the data ends inside one.
TEST(RunLoop, LongestCyclesAcrossTheRefill) {
    for (uint32_t shift = 0; shift < 1100; shift += 7) {
        std::vector<uint8_t> x(wave_input::size - wave_input::carry - 600 + shift, 0x55);
        for (int round = 0; round < 3; ++round) {
            for (int v = 255; v >= 0; --v) {
                x.push_back(static_cast<uint8_t>(v));
            }
            for (int v = 1; v <= 255; ++v) {
                x.push_back(static_cast<uint8_t>(v));
            }
        }
        x.resize(x.size() - shift % 300);
        expect_plain_hand_overs(x, 44100, "shift", shift);
    }
}

TEST(RunLoop, HandsOverWhatThePlainSampleBySampleLoopDoes) {
    size_t hand_overs = 0;
    for (const uint32_t rate : {44100u, 22050u}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            const size_t n = 20000 + seed * 3001;
            const std::vector<uint8_t> x = mixed_signal(seed, n);
            const auto expected =
                reference_front_end(x, rate == 44100 ? settings_44100 : settings_22050);
            hand_overs += expected.size();
            on_every_path([&] {
                run_loop_run got(x, rate);
                ASSERT_EQ(got.calls.size(), expected.size()) << rate << " seed " << seed;
                for (size_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(got.calls[i].table, expected[i].table)
                        << "call " << i << " seed " << seed;
                    EXPECT_EQ(got.calls[i].in_mark, expected[i].in_mark);
                    EXPECT_EQ(got.calls[i].sample_pos, expected[i].sample_pos);
                    EXPECT_EQ(got.calls[i].class_len == 0, expected[i].final);
                }
            });
        }
    }
    EXPECT_GT(hand_overs, 100u);  // long marks end often enough to compare many tables
}

// The classes taken four or eight at a time agree with the plain ones, for lengths around and at
// every edge of the space class (the nudged space_min among them).
TEST(CycleClasses, FourAtATimeAsOneAtATime) {
    for (const rate_settings& r : {settings_44100, settings_22050}) {
        uint32_t state = 12345;
        for (uint32_t round = 0; round < 50; ++round) {
            std::vector<uint32_t> starts(256 + 72);
            uint32_t at = 4000000000u + round;  // the starts wrap around past 2^32
            for (uint32_t& s : starts) {
                s = at;
                state = state * 1103515245u + 12345u;
                const uint32_t pick = (state >> 16) % 8;
                at += pick < 6 ? r.space_min - 2 + pick : 1 + (state >> 20) % 600;
            }
            std::vector<uint64_t> fast(4), plain(4);
            scalar_mark_bits(starts.data(), 256, r.space_min, r.space_max, plain.data());
            const uint32_t count = 256 - round % 64;
            // Four at a time and, where the processor has it, eight.
            const bool wide = mark_bits_wide();
            for (const bool use : {false, wide}) {
                mark_bits_wide() = use;
                mark_bits(starts.data(), count, r.space_min, r.space_max, fast.data());
                for (uint32_t e = 0; e < count; ++e) {
                    ASSERT_EQ(fast[e / 64] >> (e % 64) & 1, plain[e / 64] >> (e % 64) & 1)
                        << "cycle " << e << " round " << round << " wide " << use;
                }
            }
            mark_bits_wide() = wide;
        }
    }
}

// The classes of cycle ends given as bits, and where they switch, agree with the plain ones from
// their lengths, one word at a time and four, for lengths around and at every edge of the space
// class and long ones that span words.
TEST(CycleClasses, FromEndBitsAsFromLengths) {
    for (const rate_settings& r : {settings_44100, settings_22050}) {
        uint32_t state = 777;
        for (uint32_t round = 0; round < 40; ++round) {
            std::vector<uint64_t> ends(turn_masks::words);
            std::vector<uint32_t> at;
            for (uint32_t k = round % 50; k < 64 * (turn_masks::words - 2);) {
                at.push_back(k);
                ends[k / 64] |= uint64_t{1} << (k % 64);
                state = state * 1103515245u + 12345u;
                const uint32_t pick = (state >> 16) % 9;
                k += pick < 7 ? r.space_min - 2 + pick : 1 + (state >> 20) % 150;
            }
            const uint32_t first = round % 3;
            const uint32_t last = turn_masks::words - 3 - round % 5;
            const bool wide = mark_ends_wide();
            for (const bool use : {false, wide}) {
                mark_ends_wide() = use;
                auto classes = std::make_unique<end_classes>();
                ASSERT_TRUE(
                    mark_ends(ends.data(), first, last, r.space_min, r.space_max, *classes));
                const uint64_t* marks = classes->marks;
                const uint64_t* switches = classes->switches;
                for (uint32_t w = first; w <= last; ++w) {
                    ASSERT_EQ(classes->switch_words[w / 64] >> (w % 64) & 1,
                              static_cast<uint64_t>(switches[w] != 0))
                        << "word " << w << " round " << round << " wide " << use;
                }
                for (size_t i = 2; i + 1 < at.size() && at[i] / 64 <= last; ++i) {
                    if (at[i] / 64 < first) {
                        continue;
                    }
                    const bool expected =
                        is_mark_cycle(at[i - 1] - at[i - 2], at[i] - at[i - 1], at[i + 1] - at[i],
                                      r.space_min, r.space_max);
                    ASSERT_EQ((marks[at[i] / 64] >> (at[i] % 64) & 1) != 0, expected)
                        << "end " << at[i] << " round " << round << " wide " << use;
                    if (i + 2 < at.size()) {
                        const bool next =
                            is_mark_cycle(at[i] - at[i - 1], at[i + 1] - at[i],
                                          at[i + 2] - at[i + 1], r.space_min, r.space_max);
                        ASSERT_EQ((switches[at[i] / 64] >> (at[i] % 64) & 1) != 0, next != expected)
                            << "switch at " << at[i] << " round " << round << " wide " << use;
                    }
                }
            }
            mark_ends_wide() = wide;
        }
    }
}

}  // namespace

namespace {

// The clean turns built four words at a time agree with the plain ones, on mark and space tones
// alone, with a peak too soon among them, and with a flat trough (where the plain way is taken).
TEST(CleanEnds, FourWordsAtATimeAsOne) {
    enum class extra { none, peak_too_soon, flat_trough };
    for (const uint32_t cycle_min : {settings_44100.cycle_min, settings_22050.cycle_min}) {
        for (const extra kind : {extra::none, extra::peak_too_soon, extra::flat_trough}) {
            // Mark and space in turn, the phase running on across each change.
            std::vector<uint8_t> x(wave_input::size);
            double phase = 0.3;
            for (size_t i = 0; i < x.size(); ++i) {
                phase += 1 / ((i / 700) % 2 ? 8.28 : 11.04);
                x[i] = static_cast<uint8_t>(
                    std::lround(128 + 110 * std::sin(2 * std::numbers::pi * phase)));
            }
            if (kind == extra::peak_too_soon) {
                // After a space peak: down, up twice and down again, 3 samples after the turn.
                uint32_t j = 40700;
                while (!(x[j] > x[j - 1] && x[j + 1] <= x[j])) {
                    ++j;
                }
                for (const int step : {1, 2, 3, 4}) {
                    x[j + step] = static_cast<uint8_t>(x[j] - std::array{50, 30, 10, 60}[step - 1]);
                }
            } else if (kind == extra::flat_trough) {
                x[40001] = x[40000] = 1;
            }
            const uint32_t count = wave_input::size - 77;
            auto built = [&](bool wide) {
                auto m = std::make_unique<turn_masks>();
                auto e = std::make_unique<clean_ends>();
                build_turn_masks(x.data(), count, *m);
                const bool was = clean_ends_wide();
                clean_ends_wide() = wide;
                build_clean_ends(*m, count, cycle_min, *e);
                clean_ends_wide() = was;
                const uint32_t words = (count + 63) / 64;
                return std::pair(std::vector<uint64_t>(e->turns_down, e->turns_down + words),
                                 std::vector<uint64_t>(e->unsure, e->unsure + words));
            };
            const auto plain = built(false);
            const auto wide = built(clean_ends_wide());
            const int which = static_cast<int>(kind);
            EXPECT_EQ(wide.first, plain.first) << cycle_min << " kind " << which;
            EXPECT_EQ(wide.second, plain.second) << cycle_min << " kind " << which;
            EXPECT_EQ(std::count_if(plain.second.begin(), plain.second.end(),
                                    [](uint64_t u) { return u != 0; }),
                      kind == extra::none ? 0 : 1)
                << cycle_min << " kind " << which;
        }
    }
}

}  // namespace
