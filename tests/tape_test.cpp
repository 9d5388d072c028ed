// The cassette handler's record layout and the image reader.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "band_filter.h"
#include "image/checksum.h"
#include "image/chunks.h"
#include "pcm_quantiser.h"
#include "tape.h"
#include "tape_wav.h"

namespace {

// The sizes sit on both sides of the 128-byte record boundary. 129 bytes give a full record
// (0xFC), a partial one (0xFA) holding 1 byte and the end record (0xFE); exactly 128 give no
// partial record, and no data gives the end record alone.
TEST(CassetteRecords, FullPartialAndEndRecords) {
    struct layout {
        size_t size;
        std::vector<uint8_t> controls;
        uint8_t partial_count;
    };
    for (const layout& l :
         {layout{0, {0xFE}, 0}, layout{1, {0xFA, 0xFE}, 1}, layout{127, {0xFA, 0xFE}, 127},
          layout{128, {0xFC, 0xFE}, 0}, layout{129, {0xFC, 0xFA, 0xFE}, 1}}) {
        const std::vector<uint8_t> data = sample_data(l.size);
        const auto records = cassette_records(data);
        ASSERT_EQ(records.size(), l.controls.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const std::vector<uint8_t>& r = records[i];
            ASSERT_EQ(r.size(), 132u);
            EXPECT_EQ(r[0], 0x55);
            EXPECT_EQ(r[1], 0x55);
            EXPECT_EQ(r[2], l.controls[i]);
            EXPECT_EQ(r[131], record_checksum(r.data(), 132));
            const size_t from = 128 * i;
            // The end record counts as 0 bytes, so the comparison below asks nothing of its data
            // area.
            const size_t count = r[2] == 0xFC ? 128 : r[2] == 0xFA ? l.partial_count : 0;
            EXPECT_TRUE(std::equal(r.begin() + 3, r.begin() + 3 + count, data.begin() + from));
            // Byte 130 is the last of the 128 data bytes (3 to 130). A partial record keeps its
            // count there, which is why it holds 127 bytes at most.
            if (r[2] == 0xFA) {
                EXPECT_EQ(r[130], l.partial_count);
            }
        }
    }
}

TEST(ImageReader, ChunksWithTheirOffsets) {
    // The explicit lengths keep the zero bytes, at which a plain C string would end. Each chunk is
    // a 4-byte id, a 2-byte length, a 2-byte aux and the payload, so the first takes 8 + 2 = 10
    // bytes and the second, without payload, 8: hence the offsets 10 and 18.
    const std::string text = std::string("FUJI\2\0\0\0hi", 10) +
                             std::string("baud\0\0\x58\x02", 8) +
                             std::string("data\1\0\xFA\0\x7F", 9);
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(std::vector<uint8_t>(text.begin(), text.end()), chunks), "");
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].offset, 10u);
    // Low byte first: 58 02 is 0x0258 = 600.
    EXPECT_EQ(chunks[1].aux, 600);
    EXPECT_EQ(chunks[2].offset, 18u);
    EXPECT_EQ(chunks[2].aux, 250);
    EXPECT_EQ(chunks[2].payload, std::vector<uint8_t>{0x7F});
}

TEST(ImageReader, BaudChunksSetTheRateOfLaterRecords) {
    std::vector<cas_chunk> chunks(4);
    chunks[0].id = "FUJI";
    chunks[1].id = "data";
    chunks[2].id = "baud";
    chunks[2].aux = 300;
    chunks[3].id = "data";
    chunks[3].aux = 1500;
    std::vector<std::string> warnings;
    const auto blocks = blocks_from_image(chunks, warnings);
    // Four chunks make two blocks, as only the data chunks become blocks. The first comes before
    // the baud chunk and gets 600; the second gets the 300 set in between, and its aux of 1500 is
    // a gap in milliseconds.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].baud, 600u);
    EXPECT_EQ(blocks[1].baud, 300u);
    EXPECT_DOUBLE_EQ(blocks[1].gap_seconds, 1.5);
    EXPECT_TRUE(warnings.empty());
}

// A block of samples comes out as each sample alone would, four at a time or one by one.
TEST(Quantiser, BlocksRoundAsSingleSamples) {
    // Fourteen values, so groups of four leave two over. Among them are values past full scale,
    // neighbours of zero, half an 8-bit step (0.5 / 127.5) and NaN.
    const std::vector<double> x = {-2.0, -1.0, -0.999, -1e-17, 0.0,  1e-17,        0.5 / 127.5,
                                   0.3,  0.99, 1.0,    3.0,    -0.5, std::nan(""), 0.25};
    for (const uint32_t bits : {8u, 16u}) {
        std::vector<uint8_t> out(x.size() * bits / 8);
        quantise(x.data(), x.size(), bits, out.data());
        for (size_t i = 0; i < x.size(); ++i) {
            if (bits == 8) {
                // NaN is compared in 8 bits only; the 16-bit branch passes over it.
                EXPECT_EQ(out[i], pcm8(x[i])) << x[i];
            } else if (!std::isnan(x[i])) {
                EXPECT_EQ(static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8),
                          pcm16_sample(x[i]))
                    << x[i];
            }
        }
    }
    // The 255 steps from -1 to 1 have their middle at 127.5, so silence has to round to one side:
    // up, to 128.
    EXPECT_EQ(pcm8(-1.0), 0);
    EXPECT_EQ(pcm8(1.0), 255);
    EXPECT_EQ(pcm8(0.0), 128);
}

// ---- The signals of sound chips and decks, each measured back.

constexpr double rate = 44100;

// The samples of a 16-bit synthesis, as fractions of full scale.
std::vector<double> samples_of(const pcm_audio& a) {
    std::vector<double> x;
    // Stops at the last whole pair of bytes.
    for (size_t i = 0; i + 1 < a.data.size(); i += 2) {
        x.push_back(static_cast<int16_t>(a.data[i] | a.data[i + 1] << 8) / 32767.0);
    }
    return x;
}

// The phase (in cycles, of the sine's argument) and the peak of `hz` in x[from, from + count).
std::complex<double> tone_in(const std::vector<double>& x, double hz, size_t from, size_t count) {
    std::complex<double> c;
    for (size_t n = 0; n < count; ++n) {
        // n counts from the start of the window, so the phase found is the one at x[from], not at
        // x[0].
        c += x[from + n] * std::polar(1.0, -2 * std::numbers::pi * hz * n / rate);
    }
    // A sin(w n + p) correlates to (A N / 2) e^(i (p - pi / 2)).
    return c * std::complex<double>(0, 2.0 / static_cast<double>(count));
}

double cycles(std::complex<double> c) {
    // arg lies between minus and plus half a turn; taking off the floor brings it into 0 to 1, so
    // -0.25 becomes 0.75.
    const double p = std::arg(c) / (2 * std::numbers::pi);
    return p - std::floor(p);
}

double cycle_distance(double a, double b) {
    // Goes the short way round the circle: 0.99 and 0.01 differ by 0.98, which is a distance of
    // 0.02. Both arguments must already lie in 0 to 1, as cycles() returns them.
    const double d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

struct tone_case {
    tone_mode mode;
    // Where each stretch's tone starts, in cycles, for mark 441 samples, space 441, mark 441.
    double starts[3];
};

TEST(ToneModes, EachToneStartsWhereItsHardwareLeavesIt) {
    // The cycles each tone runs through in one stretch of 441 samples, which is 0.01 s at 44100.
    const double m = tape_signal::mark_hz * 441 / rate, s = tape_signal::space_hz * 441 / rate;
    // The first stretch starts on a peak, 0.25 cycles, in every mode. In continuous mode one phase
    // runs on through both tones, so the advances add up. In two mode each tone has its own phase
    // that also runs while the other sounds: the space has already advanced by one stretch and the
    // second mark by two. In restart mode a change of tone begins at phase 0.
    for (const tone_case& c :
         {tone_case{tone_mode::continuous, {0.25, 0.25 + m, 0.25 + m + s}},
          tone_case{tone_mode::two,
                    {0.25, 0.25 + tape_signal::space_hz * 441 / rate, 0.25 + 2 * m}},
          tone_case{tone_mode::restart, {0.25, 0.0, 0.0}}}) {
        synth_options o;
        o.bits = 16;
        o.tones = c.mode;
        fsk_synth synth = make_synth(o);
        synth_tone(synth, true, 0.01);
        synth_tone(synth, false, 0.01);
        synth_tone(synth, true, 0.01);
        const std::vector<double> x = samples_of(synth.audio);
        ASSERT_EQ(x.size(), 3 * 441u);
        for (int k = 0; k < 3; ++k) {
            const double hz = k == 1 ? tape_signal::space_hz : tape_signal::mark_hz;
            const std::complex<double> t = tone_in(x, hz, 441 * k, 441);
            EXPECT_NEAR(std::abs(t), 0.9, 0.01);
            // The expected start adds up many whole cycles; only the fraction can be compared with
            // cycles().
            const double want = c.starts[k] - std::floor(c.starts[k]);
            EXPECT_LT(cycle_distance(cycles(t), want), 0.005)
                << "mode " << int(c.mode) << ", stretch " << k << ": " << cycles(t);
        }
    }
}

// The level of a second-long mark tone in 10 ms windows: its highest and lowest.
std::pair<double, double> level_range(const synth_options& o, double seconds) {
    fsk_synth synth = make_synth(o);
    synth_tone(synth, true, seconds);
    const std::vector<double> x = samples_of(synth.audio);
    double high = 0, low = 1e9;
    // Takes whole windows only; a remainder shorter than 441 samples is left out.
    for (size_t at = 0; at + 441 <= x.size(); at += 441) {
        const double peak = std::abs(tone_in(x, tape_signal::mark_hz, at, 441));
        high = std::max(high, peak);
        low = std::min(low, peak);
    }
    return {high, low};
}

TEST(DeckSignals, FadingSwingsTheLevelByItsDepth) {
    for (const double depth : {3.0, 12.0}) {
        synth_options o;
        o.bits = 16;
        o.fade = {depth, 2.0};
        const auto [high, low] = level_range(o, 1.0);
        // As a ratio in decibels, 12 means the highest window is about 3.98 times the lowest, so
        // the level falls to roughly 0.23.
        EXPECT_NEAR(20 * std::log10(high / low), depth, 0.1);
        // The top stays at the unfaded 0.9: fading only takes level away.
        EXPECT_NEAR(high, 0.9, 0.01);
    }
}

// The gain and phase of a filter at `hz`: its output against its input, once it has settled.
std::complex<double> response(band_filter f, double hz) {
    // The filter comes by value, so each measurement works on its own copy and leaves the caller's
    // state alone.
    std::vector<double> x, y;
    for (int n = 0; n < 44100; ++n) {
        x.push_back(std::sin(2 * std::numbers::pi * hz * n / rate));
        y.push_back(f.run(x.back()));
    }
    // The first half second is left out while the filter settles. Dividing by the input over the
    // same window cancels its level and phase. For a frequency in whole hertz, 22050 samples hold
    // a whole number of half cycles, which keeps the correlation exact.
    return tone_in(y, hz, 22050, 22050) / tone_in(x, hz, 22050, 22050);
}

TEST(DeckSignals, AllPassTurnsThePhaseHalfACycleAtItsFrequency) {
    for (const double q : {0.5, 2.0}) {
        const band_filter f = make_allpass(rate, 2000, q);
        const std::complex<double> at_f0 = response(f, 2000);
        EXPECT_NEAR(std::abs(at_f0), 1.0, 2e-3);
        // Half a turn may come out as +180 or -180 degrees, so the sign is dropped.
        EXPECT_NEAR(std::fabs(std::arg(at_f0)) * 180 / std::numbers::pi, 180, 0.5);
        for (const double hz : {300.0, 3995.0, 5327.0}) {
            EXPECT_NEAR(std::abs(response(f, hz)), 1.0, 2e-3) << hz;
        }
    }
}

TEST(DeckSignals, HighPassKeepsTheTonesAndTakesOutLowFrequencies) {
    const band_filter f = make_highpass(rate, 200);
    const auto db = [&](double hz) { return 20 * std::log10(std::abs(response(f, hz))); };
    // The figures are those of a first-order filter: 3 dB down at the corner and 20 dB down a
    // decade below it. A second-order one would be near -40 at 20 Hz.
    EXPECT_NEAR(db(200), -3.01, 0.05);
    EXPECT_NEAR(db(20), -20.0, 0.2);
    EXPECT_NEAR(db(3995), 0, 0.02);
    EXPECT_NEAR(db(5327), 0, 0.02);
}

TEST(DeckSignals, ClicksComeAsManyAsAskedAtTheSeedsTimes) {
    const auto clicks_at = [](uint32_t count, uint32_t seed) {
        synth_options o;
        o.bits = 16;
        // Leaves headroom: 0.5 plus a click of 0.3 stays below full scale, so clipping cannot
        // shorten a click and the difference from the clean rendering is its full height.
        o.amplitude = 0.5;
        o.seed = seed;
        const std::vector<tape_block> tape{{0.5, 600, cassette_records(sample_data(20))[0]}};
        const std::vector<double> clean = samples_of(render_tape(tape, 0.5, o));
        o.clicks = {count, 0.3};
        const std::vector<double> x = samples_of(render_tape(tape, 0.5, o));
        std::vector<size_t> at;
        for (size_t i = 0; i < x.size(); ++i) {
            if (std::fabs(x[i] - clean[i]) > 0.01) {
                EXPECT_NEAR(std::fabs(x[i] - clean[i]), 0.3, 1e-4);
                at.push_back(i);
            }
        }
        return at;
    };
    // Holds only if each click changes one sample of its own; two on the same sample would be
    // counted once.
    EXPECT_EQ(clicks_at(40, 1).size(), 40u);
    EXPECT_EQ(clicks_at(40, 1), clicks_at(40, 1));
    EXPECT_NE(clicks_at(40, 1), clicks_at(40, 2));
    EXPECT_TRUE(clicks_at(0, 1).empty());
}

TEST(DeckSignals, HumAtTheMainsFrequencyAsked) {
    for (const double hz : {50.0, 60.0}) {
        synth_options o;
        o.bits = 16;
        o.amplitude = 0.1;
        o.hum = 0.4;
        o.hum_hz = hz;
        fsk_synth synth = make_synth(o);
        synth_tone(synth, true, 1.0);
        const std::vector<double> x = samples_of(synth.audio);
        EXPECT_NEAR(std::abs(tone_in(x, hz, 0, 44100)), 0.4, 0.005) << hz;
        // 110 - hz is the other mains frequency, 60 for 50 and 50 for 60. Over a full second both
        // make whole cycles, so neither leaks into the other's measurement.
        EXPECT_LT(std::abs(tone_in(x, 110 - hz, 0, 44100)), 0.005) << hz;
    }
}

}  // namespace
