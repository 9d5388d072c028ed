// Whole conversions, end to end: recordings in, image, listing and FSK table out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "cycle_signal.h"
#include "image/chunks.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"
#include "wav_builder.h"

namespace {

std::string expected(const std::string& name) {
    return read_text(fs::path(TOLVANE_EXPECTED_DIR) / name);
}

// A tape whose cycles are exact: mark bits are 9 cycles of 8 samples, space bits 6 cycles of
// 12, so every run is a multiple of 72 samples and the listings can be worked out by hand.
// Two records of 55 55 0f b9 between tones of 300 mark cycles.
std::vector<uint8_t> exact_short_tape() {
    const std::vector<int> runs = {-1, 1,  -1, 1,  -1, 1,  -1, 1,  -1, 1,  -1, 1,  -1, 1,  -1,
                                   1,  -1, 1,  -1, 1,  -1, 4,  -4, 1,  -1, 1,  -2, 3,  -1, 2};
    std::vector<uint32_t> cycles = repeat(8, 300);
    for (int record = 0; record < 2; ++record) {
        for (const int run : runs) {
            const std::vector<uint32_t> part = run > 0 ? repeat(8, 9 * run) : repeat(12, 6 * -run);
            cycles.insert(cycles.end(), part.begin(), part.end());
        }
        const std::vector<uint32_t> tone = repeat(8, 300);
        cycles.insert(cycles.end(), tone.begin(), tone.end());
    }
    return wav_with_samples(44100, cycles_signal(cycles));
}

TEST(Conversion, DiagnosticsAndFskTableOfAShortTape) {
    temp_dir dir;
    write_bytes(dir / "short.wav", exact_short_tape());
    const run_result r =
        run_program(tolvane_binary(), {"short.wav", "Demo", "/d", "/f"}, dir.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected("short.out"));
    EXPECT_EQ(r.err, expected("short.err"));
    EXPECT_EQ(read_text(dir / "short.fsk"), expected("short.fsk"));
    EXPECT_EQ(read_text(dir / "short.hex"), expected("short.hex"));
    // Gaps of 54 ms (2400 samples) and 57 ms (2544: the stop bit and idle mark join the tone).
    const std::string image = std::string("FUJI\4\0\0\0Demo", 12) +
                              std::string("baud\0\0\x58\x02", 8) +
                              std::string("data\4\0\x36\0\x55\x55\x0f\xb9", 12) +
                              std::string("data\4\0\x39\0\x55\x55\x0f\xb9", 12);
    EXPECT_EQ(read_text(dir / "short.cas"), image);
}

TEST(Conversion, WithoutSwitchesOnlyTheReportLinesAppear) {
    temp_dir dir;
    write_bytes(dir / "short.wav", exact_short_tape());
    const run_result r = run_program(tolvane_binary(), {"short.wav", "Demo"}, dir.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, expected("short.err"));
    EXPECT_EQ(read_text(dir / "short.hex"), expected("short.hex"));
    EXPECT_FALSE(fs::exists(dir / "short.fsk"));
}

struct decoded_tape {
    std::vector<cas_chunk> chunks;
    std::string hex;
    run_result run;
};

decoded_tape convert(const std::vector<uint8_t>& wav) {
    temp_dir dir;
    write_bytes(dir / "tape.wav", wav);
    decoded_tape t;
    t.run = run_program(tolvane_binary(), {"tape.wav"}, dir.path.string());
    EXPECT_EQ(parse_cas(read_bytes(dir / "tape.cas"), t.chunks), "");
    t.hex = read_text(dir / "tape.hex");
    return t;
}

// Every record of a cassette file comes back byte for byte with "ok", at both rates.
TEST(Conversion, SynthesisedCassetteFileDecodesAtBothRates) {
    const std::vector<uint8_t> data = sample_data(1000);
    const auto records = cassette_records(data);
    for (const uint32_t rate : {44100u, 22050u}) {
        synth_options opt;
        opt.sample_rate = rate;
        const decoded_tape t = convert(cassette_file_wav(data, opt));
        EXPECT_EQ(t.run.status, 0);
        ASSERT_EQ(t.chunks.size(), 2 + records.size()) << rate;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(t.chunks[2 + i].id, "data");
            EXPECT_EQ(t.chunks[2 + i].payload, records[i]) << "record " << i << " at " << rate;
        }
        size_t ok_lines = 0;
        for (size_t at = t.hex.find(" ok\n"); at != std::string::npos;
             at = t.hex.find(" ok\n", at + 1)) {
            ++ok_lines;
        }
        EXPECT_EQ(ok_lines, records.size());
        EXPECT_EQ(t.hex.find("bad"), std::string::npos);
    }
}

}  // namespace

namespace {

// The recording may come through a FIFO: one sequential pass, no seek, no size from the header.
TEST(Conversion, ReadsFromAFifo) {
    synth_options opt;
    const std::vector<uint8_t> wav = cassette_file_wav(sample_data(300), opt);
    temp_dir dir;
    write_bytes(dir / "file.wav", wav);
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::thread recorder([&] {
        FILE* f = std::fopen((dir / "pipe.wav").c_str(), "wb");
        // Trickle it in small pieces, as a recorder does.
        for (size_t at = 0; at < wav.size(); at += 1000) {
            std::fwrite(wav.data() + at, 1, std::min<size_t>(1000, wav.size() - at), f);
            std::fflush(f);
        }
        std::fclose(f);
    });
    const run_result piped = run_program(tolvane_binary(), {"pipe.wav", "/f"}, dir.path.string());
    recorder.join();
    const run_result plain = run_program(tolvane_binary(), {"file.wav", "/f"}, dir.path.string());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, plain.out);
    EXPECT_EQ(piped.err, plain.err);
    for (const char* ext : {"cas", "hex", "fsk"}) {
        EXPECT_EQ(read_text(dir / (std::string("pipe.") + ext)),
                  read_text(dir / (std::string("file.") + ext)));
    }
    EXPECT_NE(read_text(dir / "pipe.hex").find(" ok\n"), std::string::npos);
}

}  // namespace
