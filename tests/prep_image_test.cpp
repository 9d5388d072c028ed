// tolvane-prep IN OUT.cas: the tape image written straight from the restorer. Images go onto a
// tape (every chunk played: data and baud chunks as records, fsk chunks as their tones) and
// come back: the same records, their gaps, and every stretch of other tones as an fsk chunk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "demodulator.h"
#include "files/little_endian.h"
#include "image/checksum.h"
#include "image/chunks.h"
#include "image_writer.h"
#include "piece_plan.h"
#include "progress.h"
#include "raw_recorder.h"
#include "restore_pieces.h"
#include "run_program.h"
#include "tape_signal.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

const fs::path real_tapes = TOLVANE_REAL_TAPES;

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

// A loader's records at 500 baud between standard ones.
std::vector<cas_chunk> tape_with_custom_baud() {
    std::vector<cas_chunk> c = header();
    c.push_back(chunk("data", 8000, record(132, 0xFE, 9)));
    c.push_back(chunk("baud", 500));
    c.push_back(chunk("data", 1000, record(147, 0xFC, 10)));
    c.push_back(chunk("data", 300, record(147, 0xFE, 11)));
    c.push_back(chunk("baud", 600));
    c.push_back(chunk("data", 2000, record(132, 0xFE, 12)));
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
    // The baud chunks where they stood, each within 3 %.
    const auto bauds = [](const std::vector<cas_chunk>& all) {
        std::vector<std::pair<size_t, double>> b;
        size_t data = 0;
        for (const cas_chunk& k : all) {
            data += k.id == "data" ? 1 : 0;
            if (k.id == "baud") {
                b.emplace_back(data, k.aux);
            }
        }
        return b;
    };
    const auto want_bauds = bauds(source), got_bauds = bauds(back);
    ASSERT_EQ(got_bauds.size(), want_bauds.size());
    for (size_t i = 0; i < want_bauds.size(); ++i) {
        EXPECT_EQ(got_bauds[i].first, want_bauds[i].first) << "baud chunk " << i;
        EXPECT_NEAR(got_bauds[i].second, want_bauds[i].second, 0.03 * want_bauds[i].second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, ImageRoundTrip,
    testing::Values(image_case{"Hello_BASIC", "Hello_BASIC_fujinet-test.cas"},
                    image_case{"ORileys_Mine_first_20_records",
                               "ORileys_Mine_Datasoft_fujinet-test-v2.cas", nullptr, 20},
                    image_case{"Zaxxon_first_25_records", "Zaxxon_USGold_fujinet-test-v1.cas",
                               nullptr, 25},
                    image_case{"Weihnachtsgruss", "Weihnachtsgruss_600XL-tape.cas"},
                    image_case{"protection_burst_between_records", "", tape_with_burst},
                    image_case{"sections_at_330_and_1200_baud", "", tape_with_other_bauds},
                    image_case{"records_at_500_baud", "", tape_with_custom_baud}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct PrepImage : testing::Test {
    temp_dir dir;
    // Plays the tape, writes it and restores it into an image.
    std::vector<cas_chunk> through_tape(const std::vector<cas_chunk>& tape, synth_options opt,
                                        double tail, size_t keep_frames = 0,
                                        int expect_status = 2) {
        opt.bits = 16;
        pcm_audio a = play_image(tape, opt, tail);
        if (keep_frames != 0) {
            a.data.resize(keep_frames * 2);
        }
        write_bytes(dir / "in.wav", wav_bytes(a));
        const run_result r =
            run_program(tool_binary("tolvane-prep"), {"in.wav", "out.cas"}, dir.path.string());
        EXPECT_EQ(r.status, expect_status) << r.err;
        return parse(read_bytes(dir / "out.cas"));
    }
};

std::vector<cas_chunk> three_records() {
    std::vector<cas_chunk> c = header();
    c.push_back(chunk("data", 3000, record(147, 0xFC, 21)));
    c.push_back(chunk("data", 280, record(147, 0xFC, 22)));
    c.push_back(chunk("data", 265, record(147, 0xFE, 23)));
    return c;
}

// 147 bytes at 600 baud: 2.45 s.
constexpr double record_seconds = 147 * 10 / 600.0;

TEST_F(PrepImage, ARecordCutByADropoutKeepsItsBytesAndTheRestAsTones) {
    synth_options opt;
    opt.amplitude = 0.5;
    // Half a second into the second record, the signal goes for 60 ms.
    const double second = 3.0 + record_seconds + 0.28;
    opt.dropouts = {{second + 0.5, 0.06, 0.0}};
    const std::vector<cas_chunk> back = through_tape(three_records(), opt, 0.5);
    ASSERT_EQ(back.size(), 6u);
    EXPECT_EQ(back[2].payload, three_records()[2].payload);
    EXPECT_EQ(back[3].id, "data");
    const std::vector<uint8_t>& cut = back[3].payload;
    ASSERT_GT(cut.size(), 20u);
    EXPECT_LT(cut.size(), 35u);
    const std::vector<uint8_t> whole = three_records()[3].payload;
    // Every byte but the one the dropout fell into.
    EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, whole.begin()));
    // The rest of the record, after the dropout, to its end.
    EXPECT_EQ(back[4].id, "fsk ");
    const std::vector<uint16_t> d = durations(back[4]);
    double seconds = 0;
    for (const uint16_t x : d) {
        seconds += x / 10000.0;
    }
    EXPECT_NEAR(seconds, record_seconds - 0.56, 0.05);
    EXPECT_NEAR(back[4].aux, 60, 10);
    EXPECT_EQ(back[5].payload, three_records()[4].payload);
}

TEST_F(PrepImage, TheLastRecordCutByTheEndOfTheRecording) {
    synth_options opt;
    opt.amplitude = 0.5;
    const double end = 3.0 + 2 * record_seconds + 0.28 + 0.265 + 1.2;
    const std::vector<cas_chunk> back =
        through_tape(three_records(), opt, 0.5, static_cast<size_t>(end * 44100));
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[2].payload, three_records()[2].payload);
    EXPECT_EQ(back[3].payload, three_records()[3].payload);
    const std::vector<uint8_t>& cut = back[4].payload;
    EXPECT_NEAR(static_cast<double>(cut.size()), 1.2 * 60, 2);
    const std::vector<uint8_t> whole = three_records()[4].payload;
    EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, whole.begin()));
}

TEST_F(PrepImage, ACleanTapeComesBackAsTheConverterReadsItOrBetter) {
    // The image from the restorer and the one the converter makes of the restored recording
    // hold the same records; each gap is the one put on the tape within 3 ms.
    const std::vector<cas_chunk> back = through_tape(three_records(), {}, 0.5, 0, 0);
    write_bytes(dir / "in.wav", wav_bytes(play_image(three_records(), {})));
    ASSERT_EQ(
        run_program(tool_binary("tolvane-prep"), {"in.wav", "r.wav"}, dir.path.string()).status, 0);
    ASSERT_EQ(run_program(tolvane_binary(), {"r.wav"}, dir.path.string()).status, 0);
    const std::vector<cas_chunk> conv = parse(read_bytes(dir / "r.cas"));
    const std::vector<cas_chunk> put = three_records();
    ASSERT_EQ(back.size(), put.size());
    ASSERT_EQ(conv.size(), put.size());
    for (size_t i = 2; i < put.size(); ++i) {
        EXPECT_EQ(back[i].id, "data");
        EXPECT_EQ(back[i].payload, conv[i].payload);
        EXPECT_NEAR(back[i].aux, put[i].aux, 3);
        EXPECT_LE(std::abs(back[i].aux - put[i].aux), std::abs(conv[i].aux - put[i].aux) + 1);
    }
}

}  // namespace

namespace {

TEST(FskPayloads, RunsAreRoundedWithoutDriftAndSplitToFitTheirFields) {
    // 0.1 ms units; the time so far decides each end, so thirds add up to whole units.
    std::vector<uint8_t> one = fsk_payloads({0.00033333, 0.00033333, 0.00033334}).at(0);
    EXPECT_EQ(read_le16(one.data()) + read_le16(one.data() + 2) + read_le16(one.data() + 4), 10);
    // A run longer than 6.5535 s goes out as 65535, an empty run of the other tone, the rest.
    one = fsk_payloads({7.0}).at(0);
    ASSERT_EQ(one.size(), 6u);
    EXPECT_EQ(read_le16(one.data()), 65535);
    EXPECT_EQ(read_le16(one.data() + 2), 0);
    EXPECT_EQ(read_le16(one.data() + 4), 70000 - 65535);
    // 40000 runs: two chunks, each at most 65535 bytes, the second beginning with a space.
    const auto many = fsk_payloads(std::vector<double>(40000, 0.002));
    ASSERT_EQ(many.size(), 2u);
    EXPECT_LE(many[0].size(), 65535u);
    EXPECT_EQ(many[0].size() % 4, 0u);
    EXPECT_EQ(many[0].size() + many[1].size(), 80000u);
}

}  // namespace

namespace {

// The numbers after each `"field": ` in the text, in order.
std::vector<double> json_numbers(const std::string& text, const std::string& field) {
    std::vector<double> found;
    const std::string key = "\"" + field + "\": ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        found.push_back(std::atof(text.c_str() + at + key.size()));
    }
    return found;
}

TEST_F(PrepImage, TheOutcomeAndTheReportTellWhatWasPutOnTheTape) {
    synth_options opt;
    opt.bits = 16;
    opt.amplitude = 0.5;
    write_bytes(dir / "in.wav", wav_bytes(play_image(tape_with_burst(), opt)));
    const run_result r =
        run_program(tool_binary("tolvane-prep"), {"--json", "-", "--report", "page.html", "in.wav"},
                    dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& j = r.out;
    EXPECT_NE(j.find("\"verdict\": \"ok\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"channel\": \"channel 1\""), std::string::npos) << j;
    EXPECT_EQ(json_numbers(j, "length"), (std::vector<double>{132, 132, 147, 147}));
    const std::vector<double> gaps = json_numbers(j, "gap_ms");
    const std::vector<double> want{12000, 262, 287, 1250, 255};  // records and the stretch
    ASSERT_EQ(gaps.size(), want.size()) << j;
    // The records' gaps come first, then the stretch's.
    const std::vector<double> in_order{gaps[0], gaps[1], gaps[4], gaps[2], gaps[3]};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_PRED2(gap_close, want[i], in_order[i]) << i;
    }
    const std::vector<uint16_t> burst = protection_burst();
    double seconds = 0;
    for (const uint16_t d : burst) {
        seconds += d / 10000.0;
    }
    const std::vector<double> stretch = json_numbers(j, "seconds");
    ASSERT_EQ(stretch.size(), 2u) << j;  // the recording's, the stretch's
    EXPECT_NEAR(stretch[1], seconds, 0.02 * seconds);
    EXPECT_EQ(json_numbers(j, "count"), (std::vector<double>{static_cast<double>(burst.size())}));
    EXPECT_EQ(json_numbers(j, "good"), (std::vector<double>{4}));
    EXPECT_EQ(json_numbers(j, "bad"), (std::vector<double>{0}));
    const std::vector<double> speed = json_numbers(j, "mean");
    ASSERT_EQ(speed.size(), 1u);
    EXPECT_NEAR(speed[0], 1.0, 0.01);
    // The report page draws the stretch on the tape and lists it.
    const std::string page = read_text(dir / "page.html");
    EXPECT_NE(page.find("class='stretch' data-stretch='1'"), std::string::npos);
    EXPECT_EQ(page.find("data-stretch='2'"), std::string::npos);
    EXPECT_NE(page.find("<table id='stretches'>"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(PrepImage, ALiveRecordingFromAPipeIsToldAsItComesAndGivesTheFilesImage) {
    synth_options opt;
    opt.bits = 16;
    opt.amplitude = 0.5;
    opt.snr_db = 25;
    std::vector<uint8_t> wav = wav_bytes(play_image(tape_with_burst(), opt));
    write_bytes(dir / "file.wav", wav);
    ASSERT_EQ(run_program(tool_binary("tolvane-prep"), {"file.wav", "file.cas"}, dir.path.string())
                  .status,
              0);
    // As a recorder writes to a pipe: the sizes unknown, given as 0.
    put_le32(wav.data() + 4, 0);
    put_le32(wav.data() + 40, 0);
    running_program child =
        start_program(tool_binary("tolvane-prep"), {"-", "live.cas"}, dir.path.string(), true);
    const auto write_part = [&](size_t from, size_t to) {
        // A block of about 50 ms at a time, as a sound card hands them over.
        for (size_t at = from; at < to; at += 4410) {
            const size_t n = std::min<size_t>(4410, to - at);
            ASSERT_EQ(::write(child.input, wav.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
    // Through the first record (12 s of leader, 2.2 s of record) and a little more.
    const size_t first_part = 44 + static_cast<size_t>(15.0 * 44100) * 2;
    write_part(0, first_part);
    const fs::path err = *child.capture / "stderr";
    bool told = false;
    for (int i = 0; i < 500 && !told; ++i) {
        told = read_text(err).find("tolvane-prep: record 1, checksum ok, at 0:12") !=
               std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(told) << read_text(err);
    EXPECT_FALSE(fs::exists(dir / "live.cas"));
    write_part(first_part, wav.size());
    const run_result r = wait_program(child);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("record 4, checksum ok"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(dir / "live.cas"), read_bytes(dir / "file.cas"));
}

}  // namespace

namespace {

// What the raw recorder hands on, kept.
struct kept_events : tape_events {
    double tone_seconds = 0;
    size_t other_samples = 0;
    std::vector<fsk_stretch> stretches;
    void tone(double s) override { tone_seconds += s; }
    void bits(const std::vector<uint8_t>&, double) override {}
    void other(size_t n) override { other_samples += n; }
    void stretch(const fsk_stretch& s) override { stretches.push_back(s); }
};

// Phase-continuous tones of the durations given (seconds), alternating from `first_mark`, with
// white noise of `sigma`.
std::vector<float> tones(const std::vector<double>& seconds, bool first_mark, double sigma) {
    std::vector<float> x;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, sigma);
    double phase = 0, end = 0;
    bool mark = first_mark;
    for (const double s : seconds) {
        end += s * 44100;
        const double hz = mark ? tape_signal::mark_hz : tape_signal::space_hz;
        while (static_cast<double>(x.size()) < end) {
            x.push_back(
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * phase) + noise(rng)));
            phase += hz / 44100;
        }
        mark = !mark;
    }
    return x;
}

kept_events record_raw(const std::vector<float>& x, bool as_tone) {
    demodulator d(44100);
    kept_events kept;
    raw_recorder raw(tone_plan{44100}, kept);
    for (const float v : x) {
        d.push(v);
        raw.advance(d);
    }
    const tape_segment all{as_tone ? tape_segment::kind::tone : tape_segment::kind::other, 0,
                           x.size()};
    raw.segment(all);
    if (as_tone) {
        raw.tone(static_cast<double>(x.size()) / 44100);
    }
    raw.finish();
    return kept;
}

TEST(RawRecorder, CutsTheTonesOfAStretchOutOfWhatLiesAround) {
    // Silence, a burst (space first), mark tone: the burst comes out alone, run by run.
    const std::vector<double> burst{0.004, 0.0025, 0.0117, 0.0018, 0.0063, 0.009, 0.0021};
    std::vector<float> x = tones({0.1}, true, 0.0);
    x.assign(x.size(), 0.0f);
    const std::vector<float> b = tones(burst, false, 0.002);
    x.insert(x.end(), b.begin(), b.end());
    const std::vector<float> after = tones({0.2}, true, 0.002);
    x.insert(x.end(), after.begin(), after.end());
    for (const bool as_tone : {false, true}) {
        const kept_events k = record_raw(x, as_tone);
        ASSERT_EQ(k.stretches.size(), 1u) << as_tone;
        const fsk_stretch& s = k.stretches[0];
        ASSERT_EQ(s.runs.size(), burst.size()) << as_tone;
        for (size_t i = 0; i < burst.size(); ++i) {
            EXPECT_NEAR(s.runs[i], burst[i], 0.0002) << as_tone << " run " << i;
        }
        EXPECT_NEAR(s.seconds_in, 0.1, 0.0005);
        // Whatever is not the stretch is handed on as it came, none of it twice.
        const double around = as_tone ? k.tone_seconds : k.other_samples / 44100.0;
        EXPECT_NEAR(around + s.tape_seconds(), x.size() / 44100.0, 0.0005) << as_tone;
    }
}

// As the framer tells it: a hop at a time, its segments well behind the newest sample. Every
// event finds the windows up to the newest decided, so the stretch is the one found in one piece.
TEST(RawRecorder, EventsHopByHopFindTheStretchOfOnePiece) {
    const std::vector<double> burst{0.004, 0.0025, 0.0117, 0.0018, 0.0063, 0.009, 0.0021};
    std::vector<float> x(4410, 0.0f);
    const std::vector<float> b = tones(burst, false, 0.002);
    x.insert(x.end(), b.begin(), b.end());
    const std::vector<float> after = tones({0.3}, true, 0.002);
    x.insert(x.end(), after.begin(), after.end());
    const kept_events whole = record_raw(x, false);
    ASSERT_EQ(whole.stretches.size(), 1u);
    for (const size_t lag : {size_t{60}, size_t{200}, size_t{400}, size_t{2000}}) {
        demodulator d(44100);
        kept_events kept;
        raw_recorder raw(tone_plan{44100}, kept);
        uint64_t told = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            d.push(x[i]);
            raw.advance(d);
            if ((i + 1) % 18 == 0 && i + 1 > lag) {
                raw.segment({tape_segment::kind::other, told, i + 1 - lag});
                told = i + 1 - lag;
            }
        }
        raw.segment({tape_segment::kind::other, told, x.size()});
        raw.finish();
        ASSERT_EQ(kept.stretches.size(), 1u) << lag;
        EXPECT_EQ(kept.stretches[0].start, whole.stretches[0].start) << lag;
        EXPECT_EQ(kept.stretches[0].end, whole.stretches[0].end) << lag;
        EXPECT_EQ(kept.stretches[0].runs, whole.stretches[0].runs) << lag;
        EXPECT_EQ(kept.other_samples + (kept.stretches[0].end - kept.stretches[0].start), x.size())
            << lag;
    }
}

TEST(RawRecorder, NoiseSilenceAndALeaderHoldNoStretch) {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<float> hiss(44100);
    for (float& v : hiss) {
        v = static_cast<float>(noise(rng));
    }
    const std::vector<float> leader = tones({1.0}, true, 0.5);  // a leader in -3 dB of noise
    for (const auto& [x, as_tone] :
         {std::pair{hiss, false}, std::pair{std::vector<float>(44100, 0.0f), false},
          std::pair{leader, true}}) {
        const kept_events k = record_raw(x, as_tone);
        EXPECT_TRUE(k.stretches.empty()) << as_tone;
        EXPECT_NEAR(as_tone ? k.tone_seconds : k.other_samples / 44100.0, x.size() / 44100.0, 1e-6);
    }
}

}  // namespace

namespace {

TEST(ImageWriter, GapsCountToneAndSilenceAndBaudChunksFollowTheRecords) {
    image_writer w(44100, "side a");
    const auto record_at = [](double baud, uint8_t seed) {
        record_summary r;
        r.baud = baud;
        r.bytes = record(132, 0xFC, seed);
        return r;
    };
    w.other(44100 / 2);  // silence before the leader counts, as the converter counts it
    w.tone(12.25);
    w.record(record_at(601.5, 1));  // within 3 %: read at 600
    w.tone(0.26);
    w.record(record_at(480.4, 2));  // a loader's baud
    w.tone(0.1);
    w.other(4410);
    fsk_stretch s;
    s.runs = {0.004, 0.002, 0.003};
    w.stretch(s);
    w.tone(0.3);
    w.record(record_at(478.0, 3));
    w.tone(80);  // longer than the field holds
    w.record(record_at(600, 4));
    const std::vector<cas_chunk> c = parse(w.image());
    std::vector<std::string> ids;
    std::vector<uint16_t> aux;
    for (const cas_chunk& k : c) {
        ids.push_back(k.id);
        aux.push_back(k.aux);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"FUJI", "baud", "data", "baud", "data", "fsk ", "data",
                                             "baud", "data"}));
    EXPECT_EQ(aux, (std::vector<uint16_t>{0, 600, 12750, 480, 260, 200, 300, 600, 65535}));
    EXPECT_EQ(std::string(c[0].payload.begin(), c[0].payload.end()), "side a");
    EXPECT_EQ(durations(c[5]), (std::vector<uint16_t>{40, 20, 30}));
    EXPECT_EQ(w.record_gaps, (std::vector<uint16_t>{12750, 260, 300, 65535}));
}

}  // namespace

namespace {

TEST_F(PrepImage, ThroughTheEncoderTheStretchesComeBack) {
    std::vector<uint8_t> image;
    const std::vector<cas_chunk> put = tape_with_other_bauds();
    for (const cas_chunk& c : put) {
        append_chunk(image, c.id, c.payload, c.aux);
    }
    write_bytes(dir / "put.cas", image);
    ASSERT_EQ(run_program(tool_binary("tolvane-encode"), {"--noise", "25", "put.cas", "in.wav"},
                          dir.path.string())
                  .status,
              0);
    const run_result r =
        run_program(tool_binary("tolvane-prep"), {"in.wav", "back.cas"}, dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<cas_chunk> back = parse(read_bytes(dir / "back.cas"));
    ASSERT_EQ(back.size(), put.size());
    for (size_t i = 2; i < put.size(); ++i) {
        ASSERT_EQ(back[i].id, put[i].id) << i;
        EXPECT_PRED2(gap_close, put[i].aux, back[i].aux) << i;
        if (put[i].id == "data") {
            EXPECT_EQ(back[i].payload, put[i].payload) << i;
        } else {
            expect_same_runs(durations(put[i]), durations(back[i]), "chunk " + std::to_string(i));
        }
    }
}

}  // namespace

namespace {

// A tape long enough to be restored in pieces: records with short gaps, so that the pieces'
// boundaries lie in records, and a protection-like burst after every third record, so that one
// lies where two pieces overlap.
std::vector<cas_chunk> long_tape_with_bursts() {
    std::vector<cas_chunk> c = header();
    for (uint32_t k = 0; k < 40; ++k) {
        c.push_back(chunk("data", k == 0 ? 3000 : 260, record(132, 0xFC, 100 + k)));
        if (k % 3 == 2) {
            c.push_back(fsk_chunk(280, protection_burst()));
        }
    }
    return c;
}

TEST_F(PrepImage, OnThreadsTheImageHoldsTheDataChunksOfOneThreadAndEachBurstOnce) {
    const std::vector<cas_chunk> tape = long_tape_with_bursts();
    synth_options opt;
    opt.bits = 16;
    opt.amplitude = 0.5;
    opt.snr_db = 30;
    const pcm_audio a = play_image(tape, opt);
    write_bytes(dir / "in.wav", wav_bytes(a));
    // The tape lasts about 110 s: two pieces.
    const unsigned jobs = 2;
    for (const unsigned j : {1u, jobs}) {
        const std::string out = "out" + std::to_string(j) + ".cas";
        const run_result r =
            run_program(tool_binary("tolvane-prep"), {"--jobs", std::to_string(j), "in.wav", out},
                        dir.path.string());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::vector<cas_chunk> one = parse(read_bytes(dir / "out1.cas"));
    const std::vector<cas_chunk> many =
        parse(read_bytes(dir / ("out" + std::to_string(jobs) + ".cas")));
    const auto of = [](const std::vector<cas_chunk>& chunks, const std::string& id) {
        std::vector<cas_chunk> kept;
        std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(kept),
                     [&](const cas_chunk& c) { return c.id == id; });
        return kept;
    };
    const std::vector<cas_chunk> data_one = of(one, "data"), data_many = of(many, "data");
    ASSERT_EQ(data_one.size(), 40u);
    ASSERT_EQ(data_many.size(), data_one.size());
    for (size_t i = 0; i < data_one.size(); ++i) {
        EXPECT_EQ(data_many[i].payload, data_one[i].payload) << "record " << i;
        EXPECT_EQ(data_many[i].payload, of(tape, "data")[i].payload) << "record " << i;
        EXPECT_NEAR(data_many[i].aux, data_one[i].aux, 2) << "record " << i;
    }
    // Every burst once, in its place among the records, with its runs.
    const std::vector<cas_chunk> bursts_one = of(one, "fsk "), bursts_many = of(many, "fsk ");
    ASSERT_EQ(bursts_one.size(), of(tape, "fsk ").size());
    ASSERT_EQ(bursts_many.size(), bursts_one.size());
    for (size_t i = 0; i < bursts_one.size(); ++i) {
        expect_same_runs(durations(bursts_one[i]), durations(bursts_many[i]),
                         "burst " + std::to_string(i));
    }
    std::vector<std::string> order_one, order_many;
    for (const cas_chunk& c : one) {
        order_one.push_back(c.id);
    }
    for (const cas_chunk& c : many) {
        order_many.push_back(c.id);
    }
    EXPECT_EQ(order_many, order_one);

    // The pieces' boundaries lie in records, and a burst where two pieces overlap.
    const uint64_t frames = a.frames();
    const std::vector<piece> plan = plan_pieces(frames, a.sample_rate, jobs, 441);
    ASSERT_EQ(plan.size(), jobs);
    std::vector<double> burst_at;
    std::vector<std::pair<double, double>> record_at;
    double t = 0;
    uint32_t baud = 600;
    for (const cas_chunk& c : tape) {
        if (c.id == "baud") {
            baud = c.aux;
        } else if (c.id == "data") {
            t += c.aux / 1000.0;
            const double start = t;
            t += static_cast<double>(c.payload.size()) * 10 / baud;
            record_at.emplace_back(start, t);
        } else if (c.id == "fsk ") {
            t += c.aux / 1000.0;
            burst_at.push_back(t);
            for (const uint16_t d : durations(c)) {
                t += d / 10000.0;
            }
        }
    }
    size_t overlapped = 0, straddled = 0;
    for (size_t k = 1; k < plan.size(); ++k) {
        const double own = static_cast<double>(plan[k].own_from) / a.sample_rate;
        straddled += static_cast<size_t>(
            std::count_if(record_at.begin(), record_at.end(),
                          [&](const auto& r) { return r.first < own && own < r.second; }));
        const double from = static_cast<double>(plan[k].read_from) / a.sample_rate;
        const double to = static_cast<double>(plan[k - 1].read_to) / a.sample_rate;
        overlapped += static_cast<size_t>(std::count_if(
            burst_at.begin(), burst_at.end(), [&](double b) { return from < b && b < to; }));
    }
    EXPECT_GE(overlapped, plan.size() - 1);
    EXPECT_GE(straddled, 1u);
    // The pieces were joined, not left to one thread.
    recording rec;
    std::string why;
    ASSERT_TRUE(open_recording((dir / "in.wav").string(), rec, why)) << why;
    restore_options options;
    options.jobs = jobs;
    progress bar;
    const std::optional<restore_result> joined = restore_in_pieces(rec, 0, options, nullptr, bar);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(of(parse(joined->image), "data").size(), data_one.size());
    EXPECT_EQ(of(parse(joined->image), "fsk ").size(), bursts_one.size());
}

}  // namespace
