// tolvane-prep IN OUT.cas: the tape image written straight from the restorer. Images go onto a
// tape (every chunk played: data and baud chunks as records, fsk chunks as their tones) and
// come back: the same records, their gaps, and every stretch of other tones as an fsk chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "files/little_endian.h"
#include "image/checksum.h"
#include "image/chunks.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

const fs::path real_tapes = "/work/shared/real";

std::vector<uint16_t> durations(const cas_chunk& c) {
    std::vector<uint16_t> d;
    for (size_t i = 0; i + 1 < c.payload.size(); i += 2) {
        d.push_back(read_le16(c.payload.data() + i));
    }
    return d;
}

// Plays every chunk as a cassette recorder would have recorded it.
pcm_audio play_image(const std::vector<cas_chunk>& chunks, const synth_options& opt,
                     double tail = 0.5) {
    fsk_synth s = make_synth(opt);
    uint32_t baud = 600;
    for (const cas_chunk& c : chunks) {
        if (c.id == "baud") {
            baud = c.aux;
        } else if (c.id == "data") {
            synth_tone(s, true, c.aux / 1000.0);
            synth_record(s, c.payload.data(), c.payload.size(), baud);
        } else if (c.id == "fsk ") {
            synth_tone(s, true, c.aux / 1000.0);
            const std::vector<uint16_t> d = durations(c);
            for (size_t i = 0; i < d.size(); ++i) {
                synth_tone(s, i % 2 == 1, d[i] / 10000.0);
            }
        }
    }
    synth_tone(s, true, tail);
    return std::move(s.audio);
}

cas_chunk chunk(const std::string& id, uint16_t aux, std::vector<uint8_t> payload = {}) {
    cas_chunk c;
    c.id = id;
    c.aux = aux;
    c.length = static_cast<uint16_t>(payload.size());
    c.payload = std::move(payload);
    return c;
}

cas_chunk fsk_chunk(uint16_t gap_ms, const std::vector<uint16_t>& d) {
    std::vector<uint8_t> p(d.size() * 2);
    for (size_t i = 0; i < d.size(); ++i) {
        put_le16(p.data() + 2 * i, d[i]);
    }
    return chunk("fsk ", gap_ms, p);
}

// A record of `size` bytes as the cassette handler writes one: 55 55, a control byte, data,
// checksum.
std::vector<uint8_t> record(size_t size, uint8_t control, uint32_t seed) {
    std::vector<uint8_t> r = sample_data(size, seed);
    r[0] = r[1] = 0x55;
    r[2] = control;
    r.back() = static_cast<uint8_t>(record_checksum(r.data(), static_cast<uint32_t>(r.size())));
    return r;
}

// Runs of bytes as another loader writes them, at `baud`: start bit, 8 bits, stop bit, as
// durations in 0.1 ms beginning with a space; ends with the last byte's last space.
std::vector<uint16_t> bytes_at_baud(const std::vector<uint8_t>& bytes, double baud) {
    std::vector<int> bits;
    for (const uint8_t b : bytes) {
        bits.push_back(0);
        for (int k = 0; k < 8; ++k) {
            bits.push_back((b >> k) & 1);
        }
        bits.push_back(1);
    }
    while (!bits.empty() && bits.back() == 1) {
        bits.pop_back();
    }
    std::vector<uint16_t> d;
    double at = 0, done = 0;
    for (size_t i = 0; i < bits.size();) {
        size_t j = i;
        while (j < bits.size() && bits[j] == bits[i]) {
            ++j;
        }
        at += static_cast<double>(j - i) * 10000 / baud;
        d.push_back(static_cast<uint16_t>(std::lround(at - done)));
        done += d.back();
        i = j;
    }
    return d;
}

// A protection-like signal: tones of uneven lengths, 1.8 to 20 ms, ending on a space.
std::vector<uint16_t> protection_burst() {
    std::vector<uint16_t> d;
    uint32_t x = 11;
    for (int i = 0; i < 41; ++i) {
        x = x * 1664525u + 1013904223u;
        d.push_back(static_cast<uint16_t>(18 + (x >> 16) % 182));
    }
    return d;
}

std::vector<cas_chunk> header() {
    std::vector<uint8_t> text{'t', 'e', 's', 't'};
    return {chunk("FUJI", 0, text), chunk("baud", 600)};
}

std::vector<cas_chunk> tape_with_burst() {
    std::vector<cas_chunk> c = header();
    c.push_back(chunk("data", 12000, record(132, 0xFC, 1)));
    c.push_back(chunk("data", 262, record(132, 0xFC, 2)));
    c.push_back(fsk_chunk(287, protection_burst()));
    c.push_back(chunk("data", 1250, record(147, 0xFC, 3)));
    c.push_back(chunk("data", 255, record(147, 0xFE, 4)));
    return c;
}

std::vector<cas_chunk> tape_with_other_bauds() {
    std::vector<uint8_t> zeros(6, 0x00), ones(4, 0xFF), fives(8, 0x55);
    std::vector<uint8_t> mixed = sample_data(12, 5);
    mixed.insert(mixed.begin(), zeros.begin(), zeros.end());
    mixed.insert(mixed.end(), ones.begin(), ones.end());
    mixed.insert(mixed.end(), fives.begin(), fives.end());
    std::vector<cas_chunk> c = header();
    c.push_back(chunk("data", 10000, record(132, 0xFC, 6)));
    c.push_back(fsk_chunk(300, bytes_at_baud(mixed, 330)));
    c.push_back(chunk("data", 2000, record(132, 0xFE, 7)));
    c.push_back(fsk_chunk(290, bytes_at_baud(mixed, 1200)));
    c.push_back(chunk("data", 1500, record(147, 0xFE, 8)));
    return c;
}

std::vector<cas_chunk> parse(const std::vector<uint8_t>& bytes) {
    std::vector<cas_chunk> chunks;
    EXPECT_EQ(parse_cas(bytes, chunks), "");
    return chunks;
}

struct image_case {
    const char* name;
    std::string real;  // a real tape's image, or
    std::vector<cas_chunk> (*made)() = nullptr;
    size_t records = 0;  // only the first records of the tape: 0 all
};

void PrintTo(const image_case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<cas_chunk> playable(const std::vector<cas_chunk>& all, size_t records) {
    std::vector<cas_chunk> kept;
    size_t data = 0;
    for (const cas_chunk& c : all) {
        if (records != 0 && c.id == "data" && data++ == records) {
            break;
        }
        kept.push_back(c);
    }
    return kept;
}

bool gap_close(double want, double got) {
    return std::fabs(want - got) <= std::max(30.0, 0.05 * want);
}

// Every run of the stretch put on the tape that is at least one bit cell long (and whose
// neighbours are too, so that nothing merged into it) comes back within 2 % or 0.2 ms, at its
// place.
void expect_same_runs(const std::vector<uint16_t>& want, const std::vector<uint16_t>& got,
                      const std::string& where) {
    const auto ends = [](const std::vector<uint16_t>& d) {
        std::vector<double> e;
        double t = 0;
        for (const uint16_t x : d) {
            e.push_back(t += x);
        }
        return e;
    };
    const std::vector<double> we = ends(want), ge = ends(got);
    ASSERT_FALSE(ge.empty()) << where;
    EXPECT_NEAR(ge.back(), we.back(), 0.02 * we.back()) << where << ": the stretch's length";
    for (size_t i = 0; i < want.size(); ++i) {
        const auto cell = [&](size_t k) { return k >= want.size() || want[k] >= 17; };
        if (!cell(i) || (i > 0 && !cell(i - 1)) || !cell(i + 1)) {
            continue;
        }
        const double start = we[i] - want[i];
        size_t best = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            if (std::fabs(ge[k] - got[k] - start) < std::fabs(ge[best] - got[best] - start)) {
                best = k;
            }
        }
        EXPECT_NEAR(got[best], want[i], std::max(2.0, 0.02 * want[i]))
            << where << ": run " << i << " at " << start / 10 << " ms";
    }
}

struct ImageRoundTrip : testing::TestWithParam<image_case> {
    temp_dir dir;
};

TEST_P(ImageRoundTrip, RecordsGapsAndStretchesComeBack) {
    const image_case& c = GetParam();
    std::vector<cas_chunk> source;
    if (c.made != nullptr) {
        source = c.made();
    } else {
        if (!fs::exists(real_tapes / c.real)) {
            GTEST_SKIP() << "no " << (real_tapes / c.real);
        }
        source = parse(read_bytes(real_tapes / c.real));
    }
    source = playable(source, c.records);
    synth_options opt;
    opt.bits = 16;
    opt.amplitude = 0.5;
    opt.snr_db = 20;
    write_bytes(dir / "in.wav", wav_bytes(play_image(source, opt)));
    const run_result r =
        run_program(tool_binary("tolvane-prep"), {"--description", "back", "in.wav", "out.cas"},
                    dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<cas_chunk> back = parse(read_bytes(dir / "out.cas"));
    ASSERT_GE(back.size(), 2u);
    EXPECT_EQ(back[0].id, "FUJI");
    EXPECT_EQ(std::string(back[0].payload.begin(), back[0].payload.end()), "back");

    // Chunks that hold tones: the source's fsk chunks whose spaces are all shorter than a bit
    // cell (a real tape's noise in a tone) cannot come back as tones; their time is gap time.
    const auto holds_tones = [](const cas_chunk& k) {
        if (k.id == "data") {
            return true;
        }
        const std::vector<uint16_t> d = durations(k);
        size_t spaces = 0;
        for (size_t i = 0; i < d.size(); i += 2) {
            spaces += d[i] >= 17 ? 1 : 0;
        }
        return k.id == "fsk " && spaces >= 2;
    };
    std::vector<cas_chunk> want, got;
    std::copy_if(source.begin(), source.end(), std::back_inserter(want), holds_tones);
    std::copy_if(back.begin(), back.end(), std::back_inserter(got), holds_tones);
    ASSERT_EQ(got.size(), want.size()) << r.err;
    for (size_t i = 0; i < want.size(); ++i) {
        const std::string where = "chunk " + std::to_string(i) + " (" + want[i].id + ")";
        ASSERT_EQ(got[i].id, want[i].id) << where;
        EXPECT_PRED2(gap_close, want[i].aux, got[i].aux) << where;
        if (want[i].id == "data") {
            EXPECT_EQ(got[i].payload, want[i].payload) << where;
        } else {
            expect_same_runs(durations(want[i]), durations(got[i]), where);
        }
    }
    EXPECT_EQ(
        std::count_if(back.begin(), back.end(), [](const cas_chunk& k) { return k.id == "baud"; }),
        std::count_if(source.begin(), source.end(),
                      [](const cas_chunk& k) { return k.id == "baud"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, ImageRoundTrip,
    testing::Values(image_case{"Hello_BASIC", "Hello_BASIC_fujinet-test.cas"},
                    image_case{"ORileys_Mine", "ORileys_Mine_Datasoft_fujinet-test-v2.cas"},
                    image_case{"Zaxxon_first_40_records", "Zaxxon_USGold_fujinet-test-v1.cas",
                               nullptr, 40},
                    image_case{"Weihnachtsgruss", "Weihnachtsgruss_600XL-tape.cas"},
                    image_case{"protection_burst_between_records", "", tape_with_burst},
                    image_case{"sections_at_330_and_1200_baud", "", tape_with_other_bauds}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
