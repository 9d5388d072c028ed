// tolvane-encode's command line: options, errors and the files it writes.
#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "image/chunks.h"
#include "image_builder.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

struct EncodeCli : testing::Test {
    temp_dir dir;
    run_result encode(const std::vector<std::string>& args) {
        return run_program(tool_binary("tolvane-encode"), args, dir.path.string());
    }
    run_result convert(const std::string& wav) {
        return run_program(tolvane_binary(), {wav}, dir.path.string());
    }
};

const std::string minimal_image = image_header();

TEST_F(EncodeCli, HelpNamesEveryOption) {
    const run_result r = encode({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--rate",    "--bits",       "--square", "--amplitude", "--tail",    "--leader",
          "--gap",     "--short-gaps", "--baud",   "--noise",     "--speed",   "--dc",
          "--clip",    "--drift",      "--hum",    "--wow",       "--flutter", "--lowpass",
          "--dropout", "--seed",       "--file",   "--help",      "--version"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

TEST_F(EncodeCli, BadArgumentsGetOneLineAndNoOutput) {
    write_text(dir / "in.cas", minimal_image);
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"in.cas"},
                                                 {"--rate", "12345", "in.cas", "out.wav"},
                                                 {"--bits", "24", "in.cas", "out.wav"},
                                                 {"--amplitude", "0", "in.cas", "out.wav"},
                                                 {"--noise", "loud", "in.cas", "out.wav"},
                                                 {"--speed", "5", "in.cas", "out.wav"},
                                                 {"--seed", "-1", "in.cas", "out.wav"},
                                                 {"--bogus", "1", "in.cas", "out.wav"},
                                                 {"in.cas", "out.wav", "--rate"}}) {
        const run_result r = encode(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("tolvane-encode: ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(EncodeCli, UnreadableInputAndUnwritableOutput) {
    run_result r = encode({"missing.cas", "out.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-encode: cannot read missing.cas: No such file or directory\n");
    write_text(dir / "in.cas", minimal_image);
    r = encode({"in.cas", "no-dir/out.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-encode: cannot write no-dir/out.wav: No such file or directory\n");
}

TEST_F(EncodeCli, MalformedImagesAreRefused) {
    struct bad_image {
        std::string bytes;
        std::string message;
    };
    for (const bad_image& b :
         {bad_image{"", "not a cassette image: it does not begin with a \"FUJI\" chunk"},
          bad_image{"RIFF0000WAVEfmt ",
                    "not a cassette image: it does not begin with a \"FUJI\" chunk"},
          bad_image{minimal_image + std::string("data\x10\0\0\0abc", 11),
                    "chunk at offset 16 runs past the end of the file"},
          bad_image{minimal_image + "dat", "chunk header at offset 16 is cut short"}}) {
        write_text(dir / "in.cas", b.bytes);
        const run_result r = encode({"in.cas", "out.wav"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tolvane-encode: in.cas: " + b.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(EncodeCli, OtherChunkTypesAreSkippedWithAWarning) {
    write_text(dir / "in.cas", minimal_image + std::string("pwms\0\0\0\0", 8) +
                                   std::string("data\2\0\x64\0\x00\x00", 10));
    const run_result r = encode({"in.cas", "out.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tolvane-encode: in.cas: skipping chunk \"pwms\" at offset 16\n");
    EXPECT_TRUE(fs::exists(dir / "out.wav"));
}

TEST_F(EncodeCli, HeaderFollowsTheRateAndWidth) {
    write_text(dir / "in.cas", minimal_image);
    struct header_case {
        std::vector<std::string> options;
        uint32_t rate, byte_rate;
        uint16_t block, bits;
    };
    for (const header_case& h :
         {header_case{{}, 44100, 44100, 1, 8}, header_case{{"--rate", "22050"}, 22050, 22050, 1, 8},
          header_case{{"--rate", "48000", "--bits", "16"}, 48000, 96000, 2, 16}}) {
        std::vector<std::string> args = h.options;
        args.insert(args.end(), {"--force", "--tail", "0.5", "in.cas", "out.wav"});
        ASSERT_EQ(encode(args).status, 0);
        const std::vector<uint8_t> w = read_bytes(dir / "out.wav");
        ASSERT_GE(w.size(), 44u);
        auto le = [&](size_t at, int n) {
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i) {
                v = v << 8 | w[at + i];
            }
            return v;
        };
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        EXPECT_EQ(le(4, 4), w.size() - 8);
        EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le(16, 4), 16u);
        EXPECT_EQ(le(20, 2), 1u);
        EXPECT_EQ(le(22, 2), 1u);
        EXPECT_EQ(le(24, 4), h.rate);
        EXPECT_EQ(le(28, 4), h.byte_rate);
        EXPECT_EQ(le(32, 2), h.block);
        EXPECT_EQ(le(34, 2), h.bits);
        EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
        EXPECT_EQ(le(40, 4), w.size() - 44);
        EXPECT_EQ(w.size() - 44, h.rate / 2 * h.block);  // the half-second tail alone
    }
}

TEST_F(EncodeCli, NoiseIsTheSameForASeed) {
    write_bytes(dir / "data.bin", sample_data(50));
    for (const char* seed : {"1", "2"}) {
        ASSERT_EQ(encode({"--noise", "20", "--seed", seed, "--leader", "0.5", "--file", "data.bin",
                          std::string("out") + seed + ".wav"})
                      .status,
                  0);
    }
    ASSERT_EQ(encode({"--noise", "20", "--seed", "1", "--leader", "0.5", "--file", "data.bin",
                      "again.wav"})
                  .status,
              0);
    EXPECT_EQ(read_bytes(dir / "again.wav"), read_bytes(dir / "out1.wav"));
    EXPECT_NE(read_bytes(dir / "out2.wav"), read_bytes(dir / "out1.wav"));
}

// A data file becomes the cassette handler's records, with its leader and gaps.
// The bits of each record come out at the baud asked for: read back by correlating each bit's
// cell at that baud with both tones.
TEST_F(EncodeCli, RecordsAtTheBaudAskedFor) {
    const std::vector<uint8_t> data = sample_data(100, 6);
    write_bytes(dir / "d.bin", data);
    for (const uint32_t baud : {300u, 600u, 900u}) {
        ASSERT_EQ(encode({"-f", "--bits", "16", "--leader", "0.5", "--gap", "0.2", "--baud",
                          std::to_string(baud), "--file", "d.bin", "b.wav"})
                      .status,
                  0);
        const std::vector<uint8_t> wav = read_bytes(dir / "b.wav");
        std::vector<double> x;
        for (size_t i = 44; i + 1 < wav.size(); i += 2) {
            x.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
        }
        const double bit = 44100.0 / baud;
        const auto tone_at = [&](double start) {
            std::complex<double> m, s;
            for (auto i = static_cast<size_t>(start); i < static_cast<size_t>(start + bit); ++i) {
                m += x[i] * std::polar(1.0, -2 * std::numbers::pi * 5327 * i / 44100);
                s += x[i] * std::polar(1.0, -2 * std::numbers::pi * 3995 * i / 44100);
            }
            return std::abs(m) > std::abs(s) ? 1 : 0;
        };
        const auto first = cassette_records(data)[0];
        double t = 0.5 * 44100;
        for (size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(tone_at(t), 0) << baud << ": start bit of byte " << k;
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b) {
                byte = static_cast<uint8_t>(byte | tone_at(t + (b + 1) * bit) << b);
            }
            EXPECT_EQ(tone_at(t + 9 * bit), 1) << baud << ": stop bit of byte " << k;
            EXPECT_EQ(byte, first[k]) << baud << ": byte " << k;
            t += 10 * bit;
        }
    }
}

TEST_F(EncodeCli, FileModeWritesCassetteRecords) {
    struct file_case {
        size_t size;
        std::vector<std::string> options;
        double leader, gap;
    };
    for (const file_case& f : {file_case{0, {}, 20, 3}, file_case{129, {"--short-gaps"}, 20, 0.25},
                               file_case{300, {"--leader", "2", "--gap", "1.5"}, 2, 1.5}}) {
        const std::vector<uint8_t> data = sample_data(f.size);
        write_bytes(dir / "data.bin", data);
        std::vector<std::string> args = f.options;
        args.insert(args.end(), {"--force", "--file", "data.bin", "tape.wav"});
        ASSERT_EQ(encode(args).status, 0);
        ASSERT_EQ(convert("tape.wav").status, 0);
        std::vector<cas_chunk> chunks;
        ASSERT_EQ(parse_cas(read_bytes(dir / "tape.cas"), chunks), "");
        const auto records = cassette_records(data);
        ASSERT_EQ(chunks.size(), 2 + records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(chunks[2 + i].payload, records[i]);
            const double gap_ms = 1000 * (i == 0 ? f.leader : f.gap);
            EXPECT_NEAR(chunks[2 + i].aux, gap_ms, 20.0);  // stop and trailing one bits join it
        }
    }
}

}  // namespace
