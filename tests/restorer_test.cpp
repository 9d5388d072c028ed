// The restorer: its stages on signals with a known answer, and whole tapes through tolvane-prep
// and the converter.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "bit_clock.h"
#include "block_band.h"
#include "byte_framer.h"
#include "cell_math.h"
#include "fused_block.h"
#include "image/checksum.h"
#include "image/chunks.h"
#include "image_builder.h"
#include "pcm_quantiser.h"
#include "piece_plan.h"
#include "restore_pieces.h"
#include "restorer.h"
#include "run_program.h"
#include "sound_file.h"
#include "sync_fit.h"
#include "sync_search.h"
#include "tape.h"
#include "tape_log.h"
#include "tape_wav.h"
#include "test_files.h"
#include "tone_acquirer.h"
#include "tone_bands.h"
#include "tone_phase.h"
#include "unit_turn.h"
#include "window_kinds.h"

namespace {

restore_result analyse(const std::vector<float>& x) {
    restore_chain chain(44100, restore_options{}, nullptr);
    for (const float v : x) {
        chain.push(v);
    }
    chain.finish();
    return chain.result();
}

const std::vector<uint8_t> file_data = sample_data(1400, 31);

// ---- Stages.

// The gain of a filter at `hz`: the peak of a sine through it, once it has settled.
double gain_at(band_filter f, double hz) {
    double peak = 0;
    for (int i = 0; i < 44100; ++i) {
        const double y = f.run(std::sin(2 * std::numbers::pi * hz * i / 44100));
        if (i > 22050) {
            peak = std::max(peak, std::fabs(y));
        }
    }
    return 20 * std::log10(peak);
}

// Butterworth poles for any even order: -3 dB at the edges, flat inside, about 6 dB per octave
// per pole outside (a little more towards half the rate, where the digital filter is steeper);
// an order it cannot build is refused.
TEST(BandFilter, ResponseAtItsEdgesAndBeyond) {
    struct point {
        double hz, db, within;
    };
    const auto check = [](const band_filter& f, std::initializer_list<point> points) {
        for (const point& p : points) {
            EXPECT_NEAR(gain_at(f, p.hz), p.db, p.within) << p.hz << " Hz";
        }
    };
    check(make_lowpass(44100, 3000, 2), {{300, 0, 0.1}, {3000, -3, 0.2}, {6000, -12.3, 1.5}});
    check(make_lowpass(44100, 3000, 6), {{3000, -3, 0.2}, {6000, -36.1, 3}});
    check(make_band(44100, 3400, 6100, 8),
          {{3400, -3, 0.3}, {4600, 0, 0.3}, {6100, -3, 0.3}, {1700, -48, 3}});
    EXPECT_FALSE(is_filter_order(3));
    EXPECT_THROW(make_lowpass(44100, 3000, 5), std::invalid_argument);
}

// The demodulator's band over blocks, its gains gathered into one product, gives the plain
// filter's output within rounding, at rates with and without the band's high edge, over the
// tones, the band's edges, a DC step and loud noise, in blocks of uneven length; and it sums the
// squares of what it gives.
TEST(BlockBand, MatchesThePlainFilter) {
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 0.3);
        std::vector<double> x(static_cast<size_t>(rate));
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0;
            for (const double hz :
                 {tape_signal::space_hz, tape_signal::mark_hz, tape_signal::demodulator_band_low,
                  tape_signal::demodulator_band_high, 60.0}) {
                v += 0.2 * std::sin(2 * std::numbers::pi * hz * t);
            }
            x[i] = v + noise(rng) + (i > x.size() / 2 ? 0.5 : 0);
        }
        band_filter plain = make_demodulator_band(rate);
        block_band fast(make_demodulator_band(rate));
        std::vector<float> y(x.size());
        double energy = 0;
        for (size_t at = 0, len = 1; at < x.size(); at += len, len = len % 37 + 5) {
            len = std::min(len, x.size() - at);
            energy += fast.run(x.data() + at, y.data() + at, len);
        }
        double worst = 0, sum = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double want = plain.run(x[i]);
            worst = std::max(worst, std::fabs(y[i] - want));
            sum += want * want;
        }
        // Narrowing to float is the only error that shows.
        EXPECT_LT(worst, 1e-6) << rate;
        EXPECT_NEAR(energy, sum, sum * 1e-9) << rate;
    }
}

// From floats, the band gives exactly what it gives from the same values as doubles: every
// output and the sum of squares, bit for bit, at rates with and without the band's high edge,
// in blocks of uneven length.
TEST(BlockBand, FromFloatsAsFromTheirDoubles) {
    for (const double rate : {22050.0, 44100.0, 48000.0}) {
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0, 0.4f);
        std::vector<float> x(static_cast<size_t>(rate / 2));
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = 0.5f * static_cast<float>(
                              std::sin(2 * std::numbers::pi * tape_signal::mark_hz * i / rate)) +
                   noise(rng);
        }
        const std::vector<double> wide(x.begin(), x.end());
        block_band from_floats(make_demodulator_band(rate)),
            from_doubles(make_demodulator_band(rate));
        std::vector<float> a(x.size()), b(x.size());
        for (size_t at = 0, len = 1; at < x.size(); at += len, len = len % 41 + 2) {
            len = std::min(len, x.size() - at);
            const double ea = from_floats.run(x.data() + at, a.data() + at, len);
            const double eb = from_doubles.run(wide.data() + at, b.data() + at, len);
            ASSERT_EQ(ea, eb) << rate << " " << at;
        }
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << i;
        }
    }
}

// The band filter inside the demodulator's loop leaves the demodulator holding exactly what the
// band's own loop and then the demodulator's give, and the same band energy, from floats and
// from doubles, at rates with and without the band's high edge, in blocks shorter and longer
// than the wavefront is deep, pushed in uneven pieces with the speed changing between them.
template <class In>
void check_fused_front(double rate) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<In> x(static_cast<size_t>(rate / 2));
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<In>(
            0.5 * std::sin(2 * std::numbers::pi * tape_signal::mark_hz * i / rate) + noise(rng));
    }
    block_band plain_band(make_demodulator_band(rate)), fused_band(make_demodulator_band(rate));
    demodulator plain(rate), fused(rate);
    double plain_energy = 0, fused_energy = 0;
    std::vector<float> narrowed;
    size_t piece = 1;
    double speed = 1;
    const auto next_piece = [&](size_t left) {
        piece = piece % 29 + 1;
        return std::min(piece, left);
    };
    for (size_t at = 0, len = 1; at < x.size(); at += len, len = len * 7 % 5003 + 1) {
        len = std::min(len, x.size() - at);
        narrowed.resize(len);
        plain_energy += plain_band.run(x.data() + at, narrowed.data(), len);
        fused_block<In> block(fused_band, fused, x.data() + at, len);
        for (size_t i = 0; i < len;) {
            const size_t n = next_piece(len - i);
            plain.push(narrowed.data() + i, n);
            block.push(n);
            i += n;
            speed += 1e-4 * (static_cast<double>(n % 5) - 2);
            plain.set_speed(speed);
            fused.set_speed(speed);
        }
        fused_energy += block.finish();
    }
    ASSERT_EQ(plain.count(), fused.count());
    EXPECT_EQ(plain_energy, fused_energy) << rate;
    const uint64_t end = plain.count();
    for (uint64_t at = plain.oldest(); at < end; ++at) {
        ASSERT_EQ(std::bit_cast<uint32_t>(plain.sample(at)),
                  std::bit_cast<uint32_t>(fused.sample(at)))
            << rate << " " << at;
        ASSERT_EQ(plain.speed_at(at), fused.speed_at(at)) << at;
        ASSERT_EQ(plain.tape_time(at), fused.tape_time(at)) << at;
        for (const uint64_t to : {at + 1, end}) {
            if (to > end) {
                continue;
            }
            const tone_energy a = plain.energy(at, to), b = fused.energy(at, to);
            ASSERT_EQ(a.mark_z, b.mark_z) << rate << " " << at;
            ASSERT_EQ(a.space_z, b.space_z) << rate << " " << at;
            ASSERT_EQ(a.power, b.power) << rate << " " << at;
        }
    }
}

TEST(FusedFront, MatchesTheBandThenTheDemodulator) {
    if (!demodulator::fuses()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        check_fused_front<float>(rate);
        check_fused_front<double>(rate);
    }
}

// Turns at and beside the quarters and eighths where the series changes, negative turns, the
// millions of cycles the tones' difference turns in hours of tape, and any.
std::vector<double> turn_cases() {
    std::vector<double> cycles = {
        0,      0.125, 0.25,  0.375, 0.5,           0.625,         0.875,       1,
        -0.125, -0.3,  -2.75, 1e-9,  0.125 + 1e-12, 0.375 - 1e-12, 4.8e6 + 0.3, -4.8e6 - 0.7};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> any(-100, 100);
    for (int i = 0; i < 1000; ++i) {
        cycles.push_back(any(rng));
    }
    return cycles;
}

// A turn by any number of cycles, from the series near the nearest quarter, is the library's
// within rounding.
TEST(UnitTurn, MatchesTheLibrary) {
    for (const double c : turn_cases()) {
        const std::complex<double> want =
            std::polar(1.0, 2 * std::numbers::pi * (c - std::floor(c)));
        EXPECT_LT(std::abs(unit_turn(c) - want), 4e-15) << c;
    }
}

// Two turns at once are each exactly the one turn: the same bits, whichever quarters the two
// fall in (each case beside every other in its turn).
TEST(UnitTurn, TwoAtOnceAreEachTheOne) {
    const std::vector<double> cycles = turn_cases();
    for (size_t i = 0; i < cycles.size(); ++i) {
        const double a = cycles[i], b = cycles[(i * 7 + 3) % cycles.size()];
        const std::array<std::complex<double>, 2> both = unit_turns(a, b);
        EXPECT_EQ(both[0], unit_turn(a)) << a;
        EXPECT_EQ(both[1], unit_turn(b)) << b;
    }
}

// The speed tracker follows wow of 5 % at 2 Hz through gaps and records alike.
TEST(SpeedTracker, FollowsAKnownSpeedCurve) {
    synth_options opt;
    opt.wow = {0.05, 2};
    const std::vector<float> x = tape_floats(blocks_from_file(file_data, 1.0, 0.25, 600), opt);
    const restore_result chain = analyse(x);
    ASSERT_GT(chain.speed_curve.size(), 1000u);
    double worst = 0, sum2 = 0;
    size_t n = 0;
    for (const speed_reading& p : chain.speed_curve) {
        if (p.seconds < 0.5) {
            continue;  // the leader's first steady stretch sets it
        }
        const double truth = 1 + 0.05 * std::sin(2 * std::numbers::pi * 2 * p.seconds);
        worst = std::max(worst, std::fabs(p.speed - truth));
        sum2 += (p.speed - truth) * (p.speed - truth);
        ++n;
    }
    EXPECT_LT(std::sqrt(sum2 / static_cast<double>(n)), 0.004);
    EXPECT_LT(worst, 0.015);
    EXPECT_EQ(chain.good_records, cassette_records(file_data).size());
}

// The tracker's AVX2 build and its plain one give the same speed at every hop, bit for bit:
// wow and flutter in deep noise, through leaders, records and gaps, each path on a demodulator
// of its own that mixes at the speed it returns.
TEST(SpeedTracker, ItsWideBuildAsItsPlainOne) {
    for (const double snr : {30.0, 9.0, 6.0}) {
        synth_options opt;
        opt.wow = {0.04, 1.5};
        opt.flutter = {0.005, 12};
        opt.snr_db = snr;
        const std::vector<float> x =
            tape_floats(blocks_from_file(sample_data(300, 7), 1.0, 0.25, 600), opt);
        const tone_plan plan{44100};
        demodulator wide_d(44100), plain_d(44100);
        speed_tracker wide(plan), plain(plan);
        plain.wide = false;
        size_t moved = 0;
        for (size_t at = 0; at + static_cast<size_t>(plan.hop()) <= x.size(); at += plan.hop()) {
            wide_d.push(x.data() + at, static_cast<size_t>(plan.hop()));
            plain_d.push(x.data() + at, static_cast<size_t>(plan.hop()));
            const double w = wide.update(wide_d).speed, p = plain.update(plain_d).speed;
            ASSERT_EQ(std::bit_cast<uint64_t>(w), std::bit_cast<uint64_t>(p)) << snr << " " << at;
            moved += w != wide_d.mixing_speed() ? 1 : 0;
            wide_d.set_speed(w);
            plain_d.set_speed(p);
        }
        // The loop moved it often: what the test compares is the loop's arithmetic.
        EXPECT_GT(moved, x.size() / static_cast<size_t>(plan.hop()) / 10) << snr;
        EXPECT_EQ(wide.curve.size(), plain.curve.size());
        EXPECT_EQ(wide.first_measured, plain.first_measured);
    }
}

// The summary's range is the curve's 2nd and 98th percentile as a sort places them, its mean
// the curve's, from the first measurement on: short curves, ties, a long wavering one.
TEST(SpeedTracker, SummaryAsASortedCurveGivesIt) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> wander(0.9, 1.1);
    for (const size_t n : {1, 2, 3, 49, 50, 51, 1000, 20000}) {
        for (const bool ties : {false, true}) {
            std::vector<speed_reading> curve;
            for (size_t i = 0; i < n; ++i) {
                const double v = wander(random);
                curve.push_back(
                    {0.01 * static_cast<double>(i), ties ? std::round(v * 50) / 50 : v});
            }
            const double first = 0.01 * static_cast<double>(n / 3);
            std::vector<double> taken;
            double sum = 0;
            for (const speed_reading& p : curve) {
                if (p.seconds >= first) {
                    taken.push_back(p.speed);
                    sum += p.speed;
                }
            }
            std::sort(taken.begin(), taken.end());
            const speed_summary s = summarise_speed(curve, first);
            ASSERT_EQ(s.mean, sum / static_cast<double>(taken.size())) << n;
            ASSERT_EQ(s.low, taken[taken.size() * 2 / 100]) << n;
            ASSERT_EQ(s.high, taken[taken.size() * 98 / 100]) << n;
        }
    }
    const speed_summary none = summarise_speed({{0, 1.05}}, -1);
    EXPECT_EQ(none.mean, 1);
    EXPECT_EQ(none.low, 1);
}

// A tape played on two decks, the second far off speed (too far for the loop to follow: its
// half-bit windows turn by more than half a cycle there): the second deck's leader resets the
// speed at once, and it holds there through its records.
TEST(SpeedTracker, ALeaderAtAnotherSpeedResetsIt) {
    const std::vector<uint8_t> half(file_data.begin(), file_data.begin() + 500);
    for (const double second : {1.15, 0.87}) {
        synth_options opt;
        opt.snr_db = 6;
        opt.seed = 5;
        std::vector<float> x = tape_floats(blocks_from_file(half, 1.0, 0.25, 600), opt);
        const double join = static_cast<double>(x.size()) / 44100;
        opt.speed = second;
        opt.seed = 6;
        const std::vector<float> other = tape_floats(blocks_from_file(half, 1.0, 0.25, 600), opt);
        x.insert(x.end(), other.begin(), other.end());
        const restore_result chain = analyse(x);
        for (const speed_reading& p : chain.speed_curve) {
            if (p.seconds > 1 && p.seconds < join - 0.2) {
                ASSERT_NEAR(p.speed, 1.0, 0.01) << second << " at " << p.seconds;
            } else if (p.seconds > join + 0.5) {
                ASSERT_NEAR(p.speed, second, 0.01) << second << " at " << p.seconds;
            }
        }
        EXPECT_EQ(chain.good_records, 2 * cassette_records(half).size()) << second;
    }
}

// Each record's clock comes from its own sync field, whatever its baud, and its changes of tone
// hold it there; neither the speed nor noise fools it.
TEST(BitClock, EachRecordAtItsOwnBaud) {
    struct clock_case {
        double speed, snr;
    };
    for (const clock_case& c : {clock_case{1.0, INFINITY}, {1.1, INFINITY}, {1.0, 0.0}}) {
        const double speed = c.speed, snr = c.snr;
        std::vector<tape_block> blocks;
        const auto records = cassette_records(sample_data(400, 5));
        const uint32_t bauds[] = {450, 600, 710, 640};
        for (size_t i = 0; i < records.size(); ++i) {
            blocks.push_back({i == 0 ? 1.0 : 0.3, bauds[i % 4], records[i]});
        }
        synth_options opt;
        opt.speed = speed;
        opt.snr_db = snr;
        const restore_result chain = analyse(tape_floats(blocks, opt));
        ASSERT_EQ(chain.records.size(), records.size()) << speed << " " << snr;
        for (size_t i = 0; i < records.size(); ++i) {
            const record_summary& r = chain.records[i];
            EXPECT_NEAR(r.baud, bauds[i % 4], bauds[i % 4] * 0.01) << "record " << i;
            EXPECT_EQ(r.bytes, records[i]) << "record " << i;
            EXPECT_TRUE(r.checksum_ok);
        }
    }
}

// A record's idle time that noise made into one more byte (its start bit a space, as here, the
// rest marks): dropped where the checksum holds without it and it is 0xFF or leaves a standard
// record; kept otherwise, and the record is bad.
TEST(Framer, IdleTimeReadAsAByte) {
    struct tail_case {
        size_t length;
        uint8_t extra;
        bool dropped;
    };
    for (const tail_case t :
         {tail_case{132, 0xFF, true}, {147, 0xFF, true}, {132, 0x3C, true}, {147, 0x3C, false}}) {
        std::vector<uint8_t> record = sample_data(t.length, 4);
        record[0] = record[1] = 0x55;
        record.back() =
            static_cast<uint8_t>(record_checksum(record.data(), static_cast<uint32_t>(t.length)));
        const restore_result chain =
            analyse(tape_floats({{1.0, 600, record}, {0.0, 600, {t.extra}}}, synth_options{}));
        ASSERT_EQ(chain.records.size(), 1u) << t.length;
        const record_summary& r = chain.records[0];
        if (t.dropped) {
            EXPECT_EQ(r.bytes, record) << t.length;
        } else {
            EXPECT_EQ(r.bytes.size(), t.length + 1);
        }
        EXPECT_EQ(r.checksum_ok, t.dropped) << t.length;
    }
}

// ---- The tones' phase.

// A stretch of FSK at 44.1 kHz: a little mark tone, the sync field (alternating bits, space
// first), then `data`, under tones of peak 0.5.
struct fsk_options {
    double sigma = 0;      // white noise
    bool restart = false;  // each change of tone starts at a random phase, else phase-continuous
    double speed = 1;      // the tape's
    double jitter = 0;     // the phase wanders by this much (radians, standard deviation) a cell
};
struct fsk_stretch {
    std::vector<uint8_t> bits;
    std::vector<double> edges;  // each cell's start in samples, and the last one's end
    std::vector<float> x;
    static constexpr size_t leader = 4, first_data = leader + tape_signal::sync_bits;
};

fsk_stretch make_fsk(const std::vector<uint8_t>& data, const fsk_options& o) {
    fsk_stretch s;
    s.bits.assign(fsk_stretch::leader, 1);
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        s.bits.push_back(k % 2);
    }
    s.bits.insert(s.bits.end(), data.begin(), data.end());
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, o.sigma), wander(0, o.jitter);
    std::uniform_real_distribution<double> any_phase(0, 2 * std::numbers::pi);
    const double cell = 44100 / (tape_signal::nominal_baud * o.speed);
    double phase = 0;
    for (size_t i = 0; i < s.bits.size(); ++i) {
        s.edges.push_back(static_cast<double>(i) * cell);
        if (o.restart && i > 0 && s.bits[i] != s.bits[i - 1]) {
            phase = any_phase(rng);
        }
        phase += o.jitter > 0 ? wander(rng) : 0;
        const double hz = (s.bits[i] ? tape_signal::mark_hz : tape_signal::space_hz) * o.speed;
        for (auto n = std::lround(static_cast<double>(i) * cell);
             n < std::lround(static_cast<double>(i + 1) * cell); ++n) {
            s.x.push_back(static_cast<float>(0.5 * std::sin(phase) + noise(rng)));
            phase += 2 * std::numbers::pi * hz / 44100;
        }
    }
    s.edges.push_back(static_cast<double>(s.bits.size()) * cell);
    return s;
}

// The stretch read cell by cell, each bit decided from the phase (with the next cell) and by
// energy alone; from the first data cell on, the cells are cut `shift` samples late.
struct phase_reading {
    size_t coherent_errors = 0, energy_errors = 0;
    double mean_late = 0;  // in samples, over the changes of tone
    bool holds = false;
    double drift = 0;
};

phase_reading read_fsk(const fsk_stretch& s, double shift = 0) {
    demodulator d(44100, size_t{1} << 19);
    for (const float v : s.x) {
        d.push(v);
    }
    const auto cell = [&](size_t i) {
        const double at = i >= fsk_stretch::first_data ? shift : 0;
        return tone_phase::cell_of(d, static_cast<uint64_t>(std::lround(s.edges[i] + at)),
                                   static_cast<uint64_t>(std::lround(s.edges[i + 1] + at)));
    };
    std::vector<tone_phase::cell> sync;
    double level = 0;
    for (size_t i = fsk_stretch::leader; i < fsk_stretch::first_data; ++i) {
        sync.push_back(cell(i));
        level +=
            std::abs(s.bits[i] ? sync.back().mark_z : sync.back().space_z) / tape_signal::sync_bits;
    }
    tone_phase phase;
    phase.start(cell(fsk_stretch::leader - 1).mark_z, sync);
    for (size_t i = fsk_stretch::leader; i < fsk_stretch::first_data; ++i) {
        phase.update(s.bits[i] == 1, cell(i), s.bits[i] != s.bits[i - 1]);
    }
    phase_reading r;
    size_t changes = 0;
    uint8_t last = s.bits[fsk_stretch::first_data - 1];
    for (size_t i = fsk_stretch::first_data; i + 1 < s.bits.size(); ++i) {
        const tone_phase::cell now = cell(i), next = cell(i + 1);
        const uint8_t bit = phase.margin(now, &next, false, level, level) > 0 ? 1 : 0;
        r.coherent_errors += bit != s.bits[i];
        r.energy_errors += (std::norm(now.mark_z) > std::norm(now.space_z) ? 1 : 0) != s.bits[i];
        const double late = phase.update(bit == 1, now, bit != last);
        if (bit != last) {
            r.mean_late += late * 44100;
            ++changes;
        }
        last = bit;
    }
    r.mean_late /= static_cast<double>(std::max<size_t>(changes, 1));
    r.holds = phase.holds();
    r.drift = phase.drift;
    return r;
}

std::vector<uint8_t> random_bits(size_t n) {
    std::mt19937 rng(3);
    std::vector<uint8_t> bits(n);
    for (uint8_t& b : bits) {
        b = static_cast<uint8_t>(rng() & 1);
    }
    return bits;
}

// In deep noise (-7 dB against the whole band) the phase tells bits far better than the
// energies; a tone that restarts at each change shows itself as not holding its phase.
TEST(TonePhase, CoherentDecisionsAndWhenTheyHold) {
    const double sigma = 0.8;
    const phase_reading continuous = read_fsk(make_fsk(random_bits(3000), {.sigma = sigma}));
    EXPECT_TRUE(continuous.holds);
    EXPECT_GT(continuous.energy_errors, 20u);
    EXPECT_LT(continuous.coherent_errors * 10, continuous.energy_errors);
    EXPECT_FALSE(read_fsk(make_fsk(random_bits(3000), {.sigma = sigma, .restart = true})).holds);
    EXPECT_TRUE(read_fsk(make_fsk(random_bits(3000), {})).holds);
    // A phase that wanders (flutter) leaves the prediction less sure than the cell: decisions
    // lean on the bare magnitudes and do no worse than by energy.
    const phase_reading wandering =
        read_fsk(make_fsk(random_bits(3000), {.sigma = 0.8, .jitter = 0.5}));
    EXPECT_GT(wandering.energy_errors, 20u);
    EXPECT_LE(wandering.coherent_errors, wandering.energy_errors);
}

// A change's phase says where it lay: cells cut 3 samples early see each change after their
// start, cells cut late before it (a little less than the whole offset: the cell's first samples
// still hold the other tone, which is enough for a timing loop). And tones 0.4 % faster than the
// mixers show as that drift.
TEST(TonePhase, TimingAndDriftFromThePhase) {
    const std::vector<uint8_t> bits = random_bits(1500);
    const double early = read_fsk(make_fsk(bits, {.sigma = 0.05}), -3).mean_late;
    EXPECT_GT(early, 1.5);
    EXPECT_LT(early, 3.5);
    const double late = read_fsk(make_fsk(bits, {.sigma = 0.05}), 2).mean_late;
    EXPECT_LT(late, -1);
    EXPECT_GT(late, -2.5);
    EXPECT_NEAR(read_fsk(make_fsk(bits, {.sigma = 0.05, .speed = 1.004})).drift, 0.004, 0.0005);
}

// In noise where no hop alone tells the tone, a steady tone is still found, at any speed; a run
// of 0x00 bytes (a bit of mark every ten bits), data and noise are not taken for one.
TEST(ToneAcquirer, SteadyToneInDeepNoiseAndWhatIsNot) {
    std::vector<uint8_t> zeros;
    for (int byte = 0; byte < 40; ++byte) {
        zeros.push_back(0);
        zeros.insert(zeros.end(), 8, 0);
        zeros.push_back(1);
    }
    const std::vector<uint8_t> marks(400, 1);
    struct stretch_case {
        const char* what;
        std::vector<uint8_t> bits;
        double sigma, speed, tone;  // tone: the speed it must find, 0 none
    };
    const stretch_case cases[] = {
        {"mark at 0.9, -3 dB", marks, 0.5, 0.9, 0.9},
        {"mark at 1.2, -3 dB", marks, 0.5, 1.2, 1.2},
        {"mark at 1.0, -6 dB", marks, 0.7, 1.0, 1.0},
        {"0x00 bytes, clean", zeros, 0.01, 1.0, 0},
        {"0x00 bytes, 0 dB", zeros, 0.35, 1.0, 0},
        {"data, clean", random_bits(400), 0.01, 1.0, 0},
        {"noise", std::vector<uint8_t>(400, 1), 5.0, 1.0, 0},
    };
    for (const stretch_case& c : cases) {
        const fsk_stretch s = make_fsk(c.bits, {.sigma = c.sigma, .speed = c.speed});
        demodulator d(44100);
        for (const float v : s.x) {
            d.push(v);
        }
        tone_acquirer acquirer(tone_plan{44100});
        const double hz = acquirer.steady_hz(d);
        if (c.tone == 0) {
            EXPECT_EQ(hz, 0) << c.what;
        } else {
            EXPECT_NEAR(hz / tape_signal::mark_hz, c.tone, 0.003) << c.what;
        }
    }
}

// ---- Framing units.

// The sync field is found where it lies and the bit clock locked on it, at several speeds and
// in noise; steady mark tone, or a field far weaker than the tone before it, is none.
TEST(SyncSearch, FindsTheFieldAndLocksTheClock) {
    struct sync_case {
        double speed, sigma;
    };
    for (const sync_case c : {sync_case{1.0, 0.01}, {0.9, 0.3}, {1.2, 0.3}}) {
        const fsk_stretch s = make_fsk(random_bits(60), {.sigma = c.sigma, .speed = c.speed});
        demodulator d(44100);
        d.set_speed(c.speed);  // as the tracker has it by the end of a leader
        for (const float v : s.x) {
            d.push(v);
        }
        const tone_plan plan{44100};
        const double field = s.edges[fsk_stretch::leader];
        const double cell = s.edges[1] - s.edges[0];
        const auto near = static_cast<uint64_t>(field + cell / 2);
        const std::optional<sync_field> found = find_sync(d, plan, near, 0.2);
        ASSERT_TRUE(found.has_value()) << c.speed;
        // The search within a sixth of a cell; the field's changes of tone put the clock closer.
        EXPECT_NEAR(found->start, field, cell / 6) << c.speed;
        EXPECT_NEAR(found->period, cell, cell * 0.02) << c.speed;
        bit_clock clock;
        EXPECT_EQ(clock.lock(d, plan, *found), tape_signal::nominal_baud) << c.speed;
        EXPECT_NEAR(clock.cell(), field, cell / 20) << c.speed;
        EXPECT_NEAR(clock.field_period(), cell, 0.01) << c.speed;
        // Ten times the tone's level before it: the field is noise that happened to fit.
        EXPECT_FALSE(find_sync(d, plan, near, 10 * 0.25).has_value()) << c.speed;
    }
    demodulator d(44100);
    for (int n = 0; n < 8000; ++n) {
        d.push(static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * tape_signal::mark_hz * n / 44100)));
    }
    EXPECT_FALSE(find_sync(d, tone_plan{44100}, 2000, 0.2).has_value());
}

// Where a change of tone lies by the energies, each of its nine entries read once, is the plain
// form over the view's energies exactly: at whole and fractional points, both ways, at several
// periods, and with the last half cell ending at the newest sample (the view's own sums).
TEST(SyncSearch, AChangesOffsetIsThePlainFormExactly) {
    const fsk_stretch s = make_fsk(random_bits(60), {.sigma = 0.3, .speed = 0.95});
    demodulator d(44100);
    for (const float v : s.x) {
        d.push(v);
    }
    const auto plain = [&](double u, double period, bool to_mark) {
        const double half = period / 2;
        const double step = period / 6;
        const auto score = [&](double v) {
            const tone_energy left = d.energy(sample_at(v - half), sample_at(v));
            const tone_energy right = d.energy(sample_at(v), sample_at(v + half));
            const double l = to_mark ? left.space - left.mark : left.mark - left.space;
            const double r = to_mark ? right.mark - right.space : right.space - right.mark;
            const double total = left.mark + left.space + right.mark + right.space;
            return total > 0 ? (l + r) / total : 0;
        };
        const double m = score(u - step), c = score(u), p = score(u + step);
        const double curve = m - 2 * c + p;
        if (curve >= 0) {
            return 0.0;
        }
        return std::clamp(step * (m - p) / (2 * curve), -period / 4, period / 4);
    };
    const double newest = static_cast<double>(d.count());
    for (const double period : {73.5, 80.25, 104.1}) {
        for (double u = period; u + period < newest; u += 7.3) {
            for (const bool to_mark : {false, true}) {
                ASSERT_EQ(change_offset(d, u, period, to_mark), plain(u, period, to_mark))
                    << u << " " << period;
            }
        }
        // The last trial point's right half ending at the newest sample, and just before it.
        for (const double back : {0.0, 0.4, 0.6, 1.0, 2.0}) {
            const double u = newest - back - period / 2 - period / 6;
            for (const bool to_mark : {false, true}) {
                EXPECT_EQ(change_offset(d, u, period, to_mark), plain(u, period, to_mark))
                    << back << " " << period;
            }
        }
    }
}

// A cell's length taken ahead, at the end of the cell before, is the one taken at its start
// exactly: through changes of tone by energy and by phase and the drift's trim (also one after
// the length was taken ahead), and where the speed it is taken at lies beyond the newest sample.
TEST(SyncSearch, ALengthTakenAheadIsTheOneTakenAtItsStart) {
    const fsk_stretch s = make_fsk(random_bits(120), {.sigma = 0.3, .speed = 0.95});
    demodulator d(44100);
    d.set_speed(0.95);
    for (size_t n = 0; n < s.x.size(); ++n) {
        d.push(s.x[n]);
        if (n % 20 == 0) {
            d.set_speed(0.95 + 0.01 * std::sin(static_cast<double>(n) / 3000));
        }
    }
    const tone_plan plan{44100};
    const double field = s.edges[fsk_stretch::leader];
    const std::optional<sync_field> found =
        find_sync(d, plan, static_cast<uint64_t>(field + (s.edges[1] - s.edges[0]) / 2), 0.2);
    ASSERT_TRUE(found.has_value());
    bit_clock ahead(clock_gains{0.2, 0.01});
    ahead.lock(d, plan, *found);
    bit_clock plain = ahead;
    const double newest = static_cast<double>(d.count());
    for (int k = 0; plain.cell() + 2 * plain.field_period() < newest; ++k) {
        const double period = plain.period(d);
        ASSERT_EQ(ahead.period(d), period) << k;
        ASSERT_EQ(ahead.cell(), plain.cell()) << k;
        for (bit_clock* c : {&ahead, &plain}) {
            if (k % 5 == 1) {
                c->change_by_energy(d, period, k % 2 == 0, true);
            }
            if (k % 7 == 3) {
                c->change_by_phase(0.3, true, period);
            }
            if (k % 3 == 0) {
                c->follow_drift(1e-3 * (k % 4));
            }
            c->next(period);
        }
        ahead.take_period_ahead(d);
        if (k % 4 == 2) {  // a trim after the length was taken ahead
            ahead.follow_drift(-2e-3);
            plain.follow_drift(-2e-3);
        }
    }
}

// A row of fits, four starts at a time, is each start's own fit exactly: whole and fractional
// starts, clamped at the first sample, a row cut short, and cells that end at the newest sample
// (where the view takes its running sums themselves).
TEST(SyncSearch, ARowOfFitsIsEachFitExactly) {
    const fsk_stretch s = make_fsk(random_bits(60), {.sigma = 0.3, .speed = 1.05});
    demodulator d(44100);
    for (const float v : s.x) {
        d.push(v);
    }
    const double newest = static_cast<double>(d.count());
    struct row_case {
        double first, step, period;
        int count;
    };
    const row_case cases[] = {
        {0, 4, 73.5, 70},
        {-9.5, 1, 61.25, 9},
        {1000.25, 0.75, 88.8, 13},
        {2000, 4, 104.1, 1},
        {newest - 2100, 3, 103.9, 7},
        {newest - 20 * 80.5, 1, 80.5, 5},
        // Whole starts, as the search takes them: the cells' ends taken once for the row, and
        // a period whose ends come near a half.
        {300, 4, 88.37, 70},
        {123, 1, 66.7, 9},
        {700, 4, 80.5, 12},
        {40, 4, 113.9, 6},
    };
    sync_row row;
    for (const row_case& c : cases) {
        std::vector<double> starts;
        for (int i = 0; i < c.count; ++i) {
            starts.push_back(c.first + i * c.step);
        }
        const std::vector<double>& fits = row.fits(d, starts, c.period);
        ASSERT_EQ(fits.size(), starts.size());
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(fits[i], sync_fit(d, starts[i], c.period)) << c.first << " " << i;
        }
    }
}

// A window's kind is the leading tone's where its purity says so, four windows told together
// are each that; a run of windows told four at a time stops exactly where the plain one does: over
// a leader, data, a long run of spaces, silence fading out of the band (below normal numbers) and
// windows up to the newest sample.
TEST(WindowKinds, ARunOfWindowsStopsWhereThePlainOneDoes) {
    std::vector<uint8_t> bits(200, 1);
    const std::vector<uint8_t> data = random_bits(300);
    bits.insert(bits.end(), data.begin(), data.end());
    bits.insert(bits.end(), 100, 0);
    bits.insert(bits.end(), 40, 1);
    fsk_stretch s = make_fsk(bits, {.sigma = 0.3});
    s.x.insert(s.x.end(), 30000, 0.0f);
    demodulator d(44100, size_t{1} << 17);
    for (const float v : s.x) {
        d.push(v);
    }
    const window_test test{35, 2.0, 0.4};
    const auto plain = [&](uint64_t at) {
        const tone_energy e = d.energy(at, at + test.length);
        const window_kind leads = e.mark > 2 * e.space   ? window_kind::mark
                                  : e.space > 2 * e.mark ? window_kind::space
                                                         : window_kind::none;
        return e.purity(static_cast<double>(test.length)) > test.share ? leads : window_kind::none;
    };
    size_t each[3] = {};
    for (uint64_t at = d.oldest(); at + test.length <= d.count(); ++at) {
        ASSERT_EQ(kind_of_window(d, at, test), plain(at)) << at;
        ++each[static_cast<int>(plain(at))];
        // Four windows told together, each as it is alone.
        for (const uint64_t stride : {uint64_t{1}, uint64_t{5}}) {
            if (at + 3 * stride + test.length < d.count()) {
                window_kind four[4];
                kinds_of_four(d, at, stride, test, four);
                for (uint64_t i = 0; i < 4; ++i) {
                    ASSERT_EQ(four[i], plain(at + i * stride)) << at << " " << stride;
                }
            }
        }
    }
    EXPECT_GT(each[0], 1000u);
    EXPECT_GT(each[1], 1000u);
    EXPECT_GT(each[2], 1000u);
    for (const uint64_t stride : {uint64_t{1}, uint64_t{5}, uint64_t{10}, uint64_t{7}}) {
        for (const window_kind kept : {window_kind::space, window_kind::mark, window_kind::none}) {
            for (uint64_t at = d.oldest(); at + test.length <= d.count(); at += 3) {
                // Runs of uneven length, and at the end every window up to the newest sample.
                const auto to_end =
                    static_cast<size_t>((d.count() - test.length - at) / stride) + 1;
                const size_t count = std::min<size_t>(to_end, 9 + at % 50);
                size_t want = 0;
                while (want < count && kind_of_window(d, at + want * stride, test) == kept) {
                    ++want;
                }
                ASSERT_EQ(windows_kept(d, at, stride, count, kept, test), want) << at;
            }
        }
    }
    // At a share a window's purity ties, or all but ties, where only the division can tell.
    for (uint64_t at = d.oldest() + 500; at + 4 * test.length < d.count(); at += 997) {
        const double tie = d.energy(at, at + test.length).purity(static_cast<double>(test.length));
        for (const double share : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1.0)}) {
            const window_test near{test.length, test.dominance, share};
            for (const window_kind kept :
                 {window_kind::space, window_kind::mark, window_kind::none}) {
                size_t want = 0;
                while (want < 4 && kind_of_window(d, at + want, near) == kept) {
                    ++want;
                }
                ASSERT_EQ(windows_kept(d, at, 1, 4, kept, near), want) << at << " " << share;
            }
        }
    }
}

// Bytes framed by a start bit, eight data bits from the lowest and a stop bit; marks where a
// start bit was due are idle, and sixteen of them end the record, without being part of it.
TEST(ByteFramer, FramesBytesAndEndsOnIdle) {
    const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x55, 0xA3, 0x00};
    byte_framer f;
    f.start();
    uint64_t at = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.take(1, true, at++), byte_framer::role::idle);
    }
    for (const uint8_t b : bytes) {
        EXPECT_EQ(f.take(0, false, at++), byte_framer::role::start);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(f.stop_bit_after_next(), k == 7);
            EXPECT_EQ(f.take((b >> k) & 1, false, at++), byte_framer::role::data);
        }
        // A stop bit is a mark whatever the noise made of it.
        EXPECT_EQ(f.take(0, false, at++), byte_framer::role::stop);
    }
    EXPECT_EQ(f.bytes, bytes);
    const uint64_t idle_from = at;
    byte_framer::role last = byte_framer::role::idle;
    for (int i = 0; i < 16; ++i) {
        last = f.take(1, true, at++);
    }
    EXPECT_EQ(last, byte_framer::role::end);
    EXPECT_EQ(f.idle_start, idle_from);
    f.drop_idle_bits();
    EXPECT_EQ(f.bits.size(), 3 + bytes.size() * tape_signal::bits_per_byte);
    EXPECT_EQ(f.bits.back(), 1);
}

// What the framer emits reaches every observer; the log joins stretches of one kind that touch.
TEST(TapeLog, JoinsTouchingStretchesAndCountsGoodRecords) {
    tape_log a, b;
    tape_event_fanout out;
    out.observers = {&a, &b};
    using kind = tape_segment::kind;
    for (const tape_segment& s : {tape_segment{kind::tone, 0, 100},
                                  {kind::tone, 100, 250},
                                  {kind::record, 250, 900},
                                  {kind::other, 900, 950},
                                  {kind::tone, 960, 990}}) {
        out.segment(s);
    }
    record_summary good, bad;
    good.checksum_ok = true;
    out.record(good);
    out.record(bad);
    for (const tape_log* log : {&a, &b}) {
        ASSERT_EQ(log->segments.size(), 4u);
        EXPECT_EQ(log->segments[0].end, 250u);
        EXPECT_EQ(log->segments[3].start, 960u);
        EXPECT_EQ(log->records.size(), 2u);
        EXPECT_EQ(log->good, 1u);
    }
}

// Full scale and beyond clip; a NaN comes out as a sample, not as undefined behaviour.
TEST(Pcm8, RoundsAndClips) {
    struct point {
        double x;
        int byte;
    };
    for (const point p : {point{-2, 0},
                          {-1, 0},
                          {-0.5, 64},
                          {0, 128},
                          {0.5, 191},
                          {1, 255},
                          {3, 255},
                          {std::nan(""), 255}}) {
        EXPECT_EQ(pcm8(p.x), p.byte) << p.x;
    }
}

// ---- Whole tapes.

struct Restorer : testing::Test {
    temp_dir dir;
    // Prepares IN, converts the result and returns the image's chunks.
    std::vector<cas_chunk> restore(const std::string& in, run_result* prep_out = nullptr) {
        const run_result prep = run_program(tool_binary("tolvane-prep"),
                                            {"--force", in, "ready.wav"}, dir.path.string());
        EXPECT_EQ(prep.status, 0) << prep.err;
        if (prep_out != nullptr) {
            *prep_out = prep;
        }
        return convert("ready.wav");
    }
    std::vector<cas_chunk> convert(const std::string& wav) {
        const run_result r = run_program(tolvane_binary(), {wav}, dir.path.string());
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<cas_chunk> chunks;
        EXPECT_EQ(parse_cas(read_bytes(dir / (wav.substr(0, wav.size() - 3) + "cas")), chunks), "");
        return chunks;
    }
    void encode(std::vector<std::string> args) {
        args.insert(args.begin(), "--force");  // one name, tape after tape
        const run_result r = run_program(tool_binary("tolvane-encode"), args, dir.path.string());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // How many of the file's records the chunks hold byte for byte.
    static size_t recovered(const std::vector<cas_chunk>& chunks) {
        size_t n = 0;
        for (const auto& record : cassette_records(file_data)) {
            n += std::any_of(chunks.begin(), chunks.end(),
                             [&](const cas_chunk& c) { return c.payload == record; });
        }
        return n;
    }
};

// A custom loader's tape: 147-byte records full of long runs, gaps of 250 to 300 ms.
std::string loader_image() {
    std::string image = image_header();
    std::mt19937 rng(3);
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> r = {0x55, 0x55, 0xFC};
        const uint8_t fills[] = {0x00, 0xFF, 0x55, 0x00};
        while (r.size() < 146) {
            r.push_back(i % 2 == 0 ? fills[(r.size() / 40) % 4] : static_cast<uint8_t>(rng()));
        }
        r.push_back(static_cast<uint8_t>(record_checksum(r.data(), 147)));
        image += chunk_bytes("data", r, static_cast<uint16_t>(i == 0 ? 12000 : 250 + 7 * i));
    }
    return image;
}

// A clean tape comes through unchanged: the records byte for byte and the gaps within 1 % of
// what the converter finds on the original.
TEST_F(Restorer, CleanTapesComeThroughUnchanged) {
    write_bytes(dir / "data.bin", sample_data(3000, 9));
    write_text(dir / "loader.cas", loader_image());
    encode({"--leader", "10", "--gap", "0.3", "--file", "data.bin", "files.wav"});
    encode({"loader.cas", "loader.wav"});
    for (const std::string tape : {"files", "loader"}) {
        const std::vector<cas_chunk> original = convert(tape + ".wav");
        const std::vector<cas_chunk> restored = restore(tape + ".wav");
        ASSERT_EQ(restored.size(), original.size()) << tape;
        for (size_t i = 2; i < original.size(); ++i) {
            EXPECT_EQ(restored[i].payload, original[i].payload) << tape << " record " << i;
            EXPECT_NEAR(restored[i].aux, original[i].aux, original[i].aux * 0.01 + 1)
                << tape << " record " << i;
        }
    }
}

// Every record at -2 dB, also on a tape playing at 0.9, a tape with wow of 3 % at 8 Hz, which
// the plain filter lost, and wow in noise: 5 % at 4 Hz in 10 dB, 1 % at 2 Hz in 0 dB (which
// the tracker cannot follow there, but the tones' phase can).
TEST_F(Restorer, NoiseAndWowAtTheirLimits) {
    write_bytes(dir / "data.bin", file_data);
    const std::vector<std::string> base = {"--bits", "16", "--leader", "3", "--gap", "0.25"};
    for (const std::vector<std::string>& condition :
         {std::vector<std::string>{"--noise", "-2", "--seed", "2"},
          {"--noise", "-2", "--speed", "0.9", "--seed", "3"},
          {"--wow", "0.03,8"},
          {"--wow", "0.05,4", "--noise", "10"},
          {"--wow", "0.01,2", "--noise", "0"}}) {
        std::vector<std::string> args = base;
        args.insert(args.end(), condition.begin(), condition.end());
        args.insert(args.end(), {"--file", "data.bin", "tape.wav"});
        encode(args);
        std::string named;
        for (const std::string& word : condition) {
            named += word + " ";
        }
        EXPECT_EQ(recovered(restore("tape.wav")), cassette_records(file_data).size()) << named;
    }
}

// A stretch of noise in a long gap becomes silence: no record is made of it (not even where the
// tone fades into it, at 10 dB of noise), and the next record's gap is the gap on the tape.
TEST_F(Restorer, NoiseBetweenRecordsKeepsTheGapTrue) {
    write_bytes(dir / "data.bin", sample_data(300, 5));
    for (const char* noise : {"25", "10"}) {
        encode({"--leader", "3", "--gap", "2", "--noise", noise, "--dropout", "5.8,800,0",
                "--dropout", "9.5,300,0.02", "--seed", "3", "--file", "data.bin", "tape.wav"});
        const std::vector<cas_chunk> restored = restore("tape.wav");
        const auto records = cassette_records(sample_data(300, 5));
        ASSERT_EQ(restored.size(), 2 + records.size()) << noise;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(restored[2 + i].payload, records[i]) << noise;
        }
        EXPECT_NEAR(restored[3].aux, 2000, 20) << noise;  // the gap with the noise in it
    }
}

// A record spoilt on the tape is still written, and the status says the tape needs another take.
TEST_F(Restorer, BadRecordsGiveStatusTwo) {
    write_bytes(dir / "data.bin", sample_data(300, 2));
    encode({"--leader", "1", "--gap", "0.3", "--noise", "20", "--dropout", "2.0,40,0", "--file",
            "data.bin", "tape.wav"});
    const run_result prep =
        run_program(tool_binary("tolvane-prep"), {"tape.wav", "ready.wav"}, dir.path.string());
    EXPECT_EQ(prep.status, 2) << prep.err;
    EXPECT_NE(prep.err.find("4 records locked, 3 good"), std::string::npos) << prep.err;
    const std::vector<cas_chunk> chunks = convert("ready.wav");
    EXPECT_EQ(chunks.size(), 2 + 4u);
}

// Louder noise on the other channel does not win the channel pick.
TEST_F(Restorer, ChannelWithTheRecordsIsPicked) {
    write_bytes(dir / "data.bin", file_data);
    synth_options opt;
    opt.snr_db = 20;
    const std::vector<float> tape = tape_floats(blocks_from_file(file_data, 3, 0.25, 600), opt);
    std::mt19937 rng(1);
    std::normal_distribution<float> loud(0, 0.4f);
    std::vector<float> noise;
    for (size_t i = 0; i < tape.size(); ++i) {
        noise.push_back(std::clamp(loud(rng), -1.0f, 1.0f));
    }
    write_sound(dir / "stereo.wav", {tape, noise}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    run_result prep;
    EXPECT_EQ(recovered(restore("stereo.wav", &prep)), cassette_records(file_data).size());
    EXPECT_NE(prep.err.find("channel 1 (left) has the most records"), std::string::npos)
        << prep.err;
}

// What the restorer finds of one source of a recording on `jobs` threads, and the recording's
// length in frames.
restore_result restored_on(const std::string& path, unsigned jobs, uint64_t& frames) {
    recording rec;
    std::string why;
    EXPECT_TRUE(open_recording(path, rec, why)) << why;
    frames = static_cast<uint64_t>(rec.info.frames);
    restore_options options;
    options.jobs = jobs;
    options.report = true;
    progress bar;
    return restore_source(rec, 0, options, nullptr, bar);
}

void expect_same_records(const restore_result& one, const restore_result& many) {
    ASSERT_EQ(many.records.size(), one.records.size());
    EXPECT_EQ(many.good_records, one.good_records);
    for (size_t i = 0; i < one.records.size(); ++i) {
        EXPECT_EQ(many.records[i].bytes, one.records[i].bytes) << "record " << i;
        EXPECT_EQ(many.records[i].checksum_ok, one.records[i].checksum_ok) << "record " << i;
        EXPECT_NEAR(many.records[i].start, one.records[i].start, 1e-3) << "record " << i;
        EXPECT_NEAR(many.records[i].gap, one.records[i].gap, 0.01) << "record " << i;
    }
    EXPECT_NEAR(many.seconds, one.seconds, 1e-9);
    EXPECT_NEAR(many.speed.mean, one.speed.mean, 1e-3);
    EXPECT_NEAR(static_cast<double>(many.envelope.size()), static_cast<double>(one.envelope.size()),
                1);
}

// Restored in pieces on threads, a tape of records with short gaps gives the records one thread
// finds, also those straddling the pieces' boundaries; a short one is one piece.
TEST_F(Restorer, PiecesOnThreadsFindWhatOneThreadFinds) {
    const unsigned jobs = 3;
    // Records of 2.2 s and gaps of 0.25 s: a boundary most likely lies in a record.
    write_bytes(dir / "data.bin", sample_data(128 * 52, 5));
    encode({"--short-gaps", "--leader", "5", "--noise", "8", "--file", "data.bin", "long.wav"});
    uint64_t frames = 0;
    const restore_result one = restored_on((dir / "long.wav").string(), 1, frames);
    const restore_result many = restored_on((dir / "long.wav").string(), jobs, frames);
    EXPECT_EQ(one.records.size(), 53u);
    expect_same_records(one, many);
    const std::vector<piece> plan = plan_pieces(frames, 44100, jobs, 441);
    ASSERT_EQ(plan.size(), jobs);
    size_t straddled = 0;
    for (size_t k = 1; k < plan.size(); ++k) {
        const double at = static_cast<double>(plan[k].own_from) / 44100;
        straddled +=
            std::count_if(one.records.begin(), one.records.end(),
                          [&](const record_summary& r) { return r.start < at && at < r.end; });
    }
    EXPECT_GE(straddled, 1u);

    write_bytes(dir / "short.bin", file_data);
    encode({"--short-gaps", "--leader", "3", "--noise", "8", "--file", "short.bin", "short.wav"});
    expect_same_records(restored_on((dir / "short.wav").string(), 1, frames),
                        restored_on((dir / "short.wav").string(), jobs, frames));
}

// A 16-bit PCM WAV file's samples, read as stored and made floats by the restorer, are the
// floats libsndfile gives for them: every one of the 65536 values, in one channel and in two.
// Every value, three times over: the file is longer than one read ahead of it.
TEST_F(Restorer, SixteenBitSamplesReadAsLibsndfileGivesThem) {
    for (const int channels : {1, 2}) {
        std::vector<short> every;
        for (int times = 0; times < 3; ++times) {
            for (int v = -32768; v <= 32767; ++v) {
                every.push_back(static_cast<short>(v));
            }
        }
        const std::string path = (dir / ("pcm16-" + std::to_string(channels) + ".wav")).string();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr);
        const auto frames = static_cast<sf_count_t>(every.size()) / channels;
        ASSERT_EQ(sf_writef_short(out, every.data(), frames), frames);
        sf_close(out);
        SF_INFO plain_info{};
        SNDFILE* plain = sf_open(path.c_str(), SFM_READ, &plain_info);
        ASSERT_NE(plain, nullptr);
        std::vector<float> want(every.size());
        ASSERT_EQ(sf_readf_float(plain, want.data(), frames), frames);
        sf_close(plain);
        recording rec;
        std::string why;
        ASSERT_TRUE(open_recording(path, rec, why)) << why;
        std::vector<float> block;
        // Read part of the way, then again from the start after a rewind, at another block size.
        for (const size_t ask : {1000, 4096}) {
            std::vector<float> got;
            size_t n;
            while ((n = read_frames(rec, block, ask)) > 0) {
                got.insert(got.end(), block.begin(),
                           block.begin() + static_cast<long>(n) * channels);
                if (ask == 1000 && got.size() > want.size() / 2) {
                    break;
                }
            }
            if (ask == 1000) {
                ASSERT_TRUE(rewind(rec));
                continue;
            }
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
                    << every[i];
            }
            EXPECT_EQ(rec.frames_read, static_cast<size_t>(frames));
            EXPECT_EQ(rec.bad_samples, 0u);
        }
    }
}

// Read as silence and counted are exactly the samples that are not within max_sample of 0, as
// the plain comparison tells them, at and beside the limit, of either sign: each read alone
// between good samples, in a block of its own.
TEST_F(Restorer, TheSamplesTakenAsSilenceAreThoseBeyondTheLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float above = std::nextafter(max_sample, inf), below = std::nextafter(max_sample, 0.0f);
    const std::vector<float> values = {0.5f,  -0.0f,  max_sample, -max_sample, below, -below,
                                       above, -above, 1e30f,      -1e30f,      inf,   -inf,
                                       nan,   -nan,   1e-45f,     -0.25f,      0.0f,  3.0f};
    std::vector<float> tape;
    for (const float v : values) {
        tape.insert(tape.end(), {0.5f, v, -0.25f});
    }
    write_sound(dir / "edges.wav", {tape}, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    recording rec;
    std::string why;
    ASSERT_TRUE(open_recording((dir / "edges.wav").string(), rec, why)) << why;
    size_t bad = 0, first = tape.size();
    for (size_t i = 0; i < values.size(); ++i) {
        std::vector<float> block;
        ASSERT_EQ(read_frames(rec, block, 3), 3u);
        const bool beyond = !(std::fabs(values[i]) <= max_sample);
        if (beyond && bad++ == 0) {
            first = 3 * i + 1;
        }
        EXPECT_EQ(block[0], 0.5f);
        EXPECT_EQ(std::bit_cast<uint32_t>(block[1]),
                  std::bit_cast<uint32_t>(beyond ? 0.0f : values[i]))
            << values[i];
        EXPECT_EQ(block[2], -0.25f);
        EXPECT_EQ(rec.bad_samples, bad) << values[i];
    }
    EXPECT_EQ(rec.first_bad_frame, first);
}

// Two pieces joined where the tape is silent between two files: the join needs no tone.
TEST_F(Restorer, PiecesJoinInSilence) {
    synth_options opt;
    opt.snr_db = 20;
    const std::vector<float> tape = tape_floats(blocks_from_file(file_data, 3, 0.25, 600), opt);
    std::vector<float> both = tape;
    both.resize(both.size() + 30 * 44100, 0.0f);
    both.insert(both.end(), tape.begin(), tape.end());
    // Glitches of a float file in the silence, where the pieces overlap, are counted once.
    const size_t glitch = tape.size() + 15 * 44100;
    both[glitch] = std::nanf("");
    both[glitch + 1] = std::numeric_limits<float>::infinity();
    write_sound(dir / "two.wav", {both}, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    uint64_t frames = 0;
    const restore_result one = restored_on((dir / "two.wav").string(), 1, frames);
    EXPECT_EQ(one.good_records, 2 * cassette_records(file_data).size());
    recording rec;
    std::string why;
    ASSERT_TRUE(open_recording((dir / "two.wav").string(), rec, why)) << why;
    restore_options options;
    options.jobs = 2;
    options.report = true;
    progress bar;
    const std::optional<restore_result> many = restore_in_pieces(rec, 0, options, nullptr, bar);
    ASSERT_TRUE(many.has_value());
    expect_same_records(one, *many);
    EXPECT_EQ(rec.bad_samples, 2u);
    EXPECT_EQ(rec.first_bad_frame, glitch);
}

}  // namespace
