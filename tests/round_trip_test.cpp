// Image -> tolvane-encode -> tolvane -> image: every record back byte for byte, every gap close.
#include <gtest/gtest.h>

#include <cmath>

#include "image/chunks.h"
#include "image_builder.h"
#include "run_program.h"
#include "tape.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

struct image_record {
    uint16_t gap_ms;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> image_bytes(const std::vector<image_record>& records) {
    std::string text = image_header("Test");
    for (const image_record& r : records) {
        text += chunk_bytes("data", r.bytes, r.gap_ms);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The stop bit of the record before a gap, and its last data bits while they are 1, are mark
// and join the gap's tone.
double mark_bits_before(const std::vector<uint8_t>& record) {
    const uint8_t last = record.back();
    int bits = 1;
    for (int b = 7; b >= 0 && ((last >> b) & 1); --b) {
        ++bits;
    }
    return bits * 1000.0 / 600.0;
}

struct trip_case {
    const char* name;
    uint32_t rate;
    std::vector<std::string> options;
    double speed;
};

void PrintTo(const trip_case& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrip : public testing::TestWithParam<trip_case> {};

TEST_P(RoundTrip, RecordsAndGapsComeBack) {
    const trip_case& c = GetParam();
    std::vector<image_record> records;
    const uint16_t gaps[] = {2000, 3000, 250, 1000, 3000};
    const auto file_records = cassette_records(sample_data(500, 11));
    for (size_t i = 0; i < file_records.size(); ++i) {
        records.push_back({gaps[i % 5], file_records[i]});
    }
    temp_dir dir;
    write_bytes(dir / "in.cas", image_bytes(records));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--rate", std::to_string(c.rate), "in.cas", "tape.wav"});
    const run_result enc = run_program(tool_binary("tolvane-encode"), args, dir.path.string());
    ASSERT_EQ(enc.status, 0) << enc.err;
    const run_result dec = run_program(tolvane_binary(), {"tape.wav", "Test"}, dir.path.string());
    ASSERT_EQ(dec.status, 0) << dec.err;

    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(read_bytes(dir / "tape.cas"), chunks), "");
    ASSERT_EQ(chunks.size(), 2 + records.size());
    EXPECT_EQ(chunks[0].payload, (std::vector<uint8_t>{'T', 'e', 's', 't'}));
    for (size_t i = 0; i < records.size(); ++i) {
        const cas_chunk& got = chunks[2 + i];
        EXPECT_EQ(got.payload, records[i].bytes) << "record " << i;
        // The tape's gap, scaled by its speed, plus the mark bits that precede it; the listing
        // truncates to whole milliseconds and the cycles cut the tone by a fraction of one.
        const double tone =
            records[i].gap_ms + (i > 0 ? mark_bits_before(records[i - 1].bytes) : 0);
        EXPECT_NEAR(got.aux, tone / c.speed, 2.0) << "gap before record " << i;
    }
    EXPECT_EQ(read_text(dir / "tape.hex").find("bad"), std::string::npos);

    // The decoded image encodes to a tape that decodes to the same records again.
    fs::rename(dir / "tape.cas", dir / "again.cas");
    ASSERT_EQ(
        run_program(tool_binary("tolvane-encode"), {"again.cas", "again.wav"}, dir.path.string())
            .status,
        0);
    ASSERT_EQ(run_program(tolvane_binary(), {"again.wav"}, dir.path.string()).status, 0);
    std::vector<cas_chunk> again;
    ASSERT_EQ(parse_cas(read_bytes(dir / "again.cas"), again), "");
    ASSERT_EQ(again.size(), chunks.size());
    for (size_t i = 2; i < again.size(); ++i) {
        EXPECT_EQ(again[i].payload, chunks[i].payload);
    }
}

// Noise and speed within the range where the converter still decodes every record: at 44100 Hz
// down to about 18 dB and from 0.88 to 1.10 times the speed; at 22050 Hz, with about four
// samples to a cycle, down to about 25 dB and from 0.93 to 1.03. (Square waves and clipped
// tones have flat tops that end cycles early: they need tolvane-prep first.)
INSTANTIATE_TEST_SUITE_P(
    Signals, RoundTrip,
    testing::Values(
        trip_case{"clean_44100", 44100, {}, 1.0}, trip_case{"clean_22050", 22050, {}, 1.0},
        trip_case{"dc_offset_44100", 44100, {"--dc", "0.05"}, 1.0},
        trip_case{"two_oscillators_44100", 44100, {"--tones", "two"}, 1.0},
        trip_case{"restarted_phase_44100", 44100, {"--tones", "restart"}, 1.0},
        trip_case{
            "deck_without_noise_44100",
            44100,
            {"--highpass", "100", "--allpass", "3000,0.7", "--fade", "2,0.5", "--hum", "0.02,60"},
            1.0},
        trip_case{"noise_44100", 44100, {"--noise", "22", "--seed", "3"}, 1.0},
        trip_case{"noise_22050", 22050, {"--noise", "32", "--seed", "3"}, 1.0},
        trip_case{"slow_44100", 44100, {"--speed", "0.9"}, 0.9},
        trip_case{"fast_44100", 44100, {"--speed", "1.08"}, 1.08},
        trip_case{"slow_22050", 22050, {"--speed", "0.95"}, 0.95},
        trip_case{"fast_22050", 22050, {"--speed", "1.02"}, 1.02},
        trip_case{"noisy_slow_44100", 44100, {"--speed", "0.95", "--noise", "25"}, 0.95}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
