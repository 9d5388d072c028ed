// tolvane-encode's command line: options, errors and the files it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "address_sanitizer.h"
#include "image/chunks.h"
#include "image_builder.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

// Runs tolvane-encode in a fresh directory for each test and checks its exit status, its messages
// and the WAV it writes. The sound is judged in three ways: by reading header and samples
// directly, by converting the WAV back with tolvane and comparing chunks, and by comparing the
// places where the tone changes with those worked out from the image. For the last way,
// tone_changes() measures the recording, expected_changes() computes the ideal from the chunks,
// and expect_tones_exactly() matches the two lists.
struct EncodeCli : testing::Test {
    temp_dir dir;
    run_result encode(const std::vector<std::string>& args) {
        return run_program(tool_binary("tolvane-encode"), args, dir.path.string());
    }
    run_result convert(const std::string& wav) {
        return run_program(tolvane_binary(), {wav}, dir.path.string());
    }
};

// 16 bytes long, which is why the messages below give offset 16 for the first chunk appended to
// it. It holds no record, so encoding it yields the tail alone.
const std::string minimal_image = image_header();

TEST_F(EncodeCli, HelpNamesEveryOption) {
    const run_result r = encode({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--rate",     "--bits",       "--square", "--amplitude", "--tail",    "--leader",
          "--gap",      "--short-gaps", "--baud",   "--noise",     "--speed",   "--dc",
          "--clip",     "--drift",      "--hum",    "--wow",       "--flutter", "--lowpass",
          "--dropout",  "--seed",       "--file",   "--help",      "--version", "--tones",
          "continuous", "two",          "restart",  "--highpass",  "--fade",    "--allpass",
          "--clicks",   "--force",      "--quiet"}) {
        // Looks for the words anywhere in the text, so the help's layout and order may change
        // freely.
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

TEST_F(EncodeCli, BadArgumentsGetOneLineAndNoOutput) {
    // A valid image, so that in each case with both operands the options alone can be the reason
    // for refusal.
    write_text(dir / "in.cas", minimal_image);
    // Besides bad values, the list covers no operands at all, a missing output name, an unknown
    // option and an option at the very end with no value after it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"in.cas"},
                                                 {"--rate", "12345", "in.cas", "out.wav"},
                                                 {"--bits", "24", "in.cas", "out.wav"},
                                                 {"--amplitude", "0", "in.cas", "out.wav"},
                                                 {"--noise", "loud", "in.cas", "out.wav"},
                                                 {"--speed", "5", "in.cas", "out.wav"},
                                                 {"--seed", "-1", "in.cas", "out.wav"},
                                                 {"--bogus", "1", "in.cas", "out.wav"},
                                                 {"--tones", "one", "in.cas", "out.wav"},
                                                 {"--hum", "0.1,55", "in.cas", "out.wav"},
                                                 {"--hum", "0.1,60,1", "in.cas", "out.wav"},
                                                 {"--highpass", "0", "in.cas", "out.wav"},
                                                 {"--fade", "3", "in.cas", "out.wav"},
                                                 {"--fade", "41,1", "in.cas", "out.wav"},
                                                 {"--allpass", "50,0.7", "in.cas", "out.wav"},
                                                 {"--allpass", "2000,0", "in.cas", "out.wav"},
                                                 {"--clicks", "1.5,0.2", "in.cas", "out.wav"},
                                                 {"--clicks", "10,2", "in.cas", "out.wav"},
                                                 {"in.cas", "out.wav", "--rate"}}) {
        const run_result r = encode(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("tolvane-encode: ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(EncodeCli, UnreadableInputAndUnwritableOutput) {
    run_result r = encode({"missing.cas", "out.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-encode: cannot read missing.cas: No such file or directory\n");
    write_text(dir / "in.cas", minimal_image);
    // The image exists by now, so the missing directory is the only thing left to fail.
    r = encode({"in.cas", "no-dir/out.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-encode: cannot write no-dir/out.wav: No such file or directory\n");
}

TEST_F(EncodeCli, MalformedImagesAreRefused) {
    struct bad_image {
        std::string bytes;
        std::string message;
    };
    // A chunk header is 8 bytes: a four-letter id, then length and aux as 16-bit little-endian
    // numbers. The third image claims 16 payload bytes but has 3, and the fourth stops after 3
    // bytes of a header. The explicit size 11 is needed because the literal contains zero bytes,
    // at which a plain string conversion would stop.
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
    // The chunks start at 16, 24 (after an 8-byte header without payload) and 34 (after 8 + 2
    // bytes). The last has 3 payload bytes: one 16-bit length and a byte left over, which is
    // dropped with a warning while the rest still plays.
    write_text(dir / "in.cas", minimal_image + std::string("pwms\0\0\0\0", 8) +
                                   std::string("data\2\0\x64\0\x00\x00", 10) +
                                   std::string("fsk \3\0\x64\0\x10\x00\x20", 11));
    const run_result r = encode({"in.cas", "out.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.err,
        "tolvane-encode: in.cas: skipping chunk \"pwms\" at offset 16\n"
        "tolvane-encode: in.cas: ignoring the odd last byte of chunk \"fsk \" at offset 34\n");
    EXPECT_TRUE(fs::exists(dir / "out.wav"));
}

// Running out of memory is an error like any other: one line and status 1, not an abort.
TEST_F(EncodeCli, OutOfMemoryIsOneLine) {
    if (address_sanitized) {
        GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
    }
    // The largest input taken, in 48 MiB of address space: its records do not fit.
    write_text(dir / "big.bin", std::string(size_t{16} << 20, 'x'));
    // The shell sets the limit and then replaces itself with the encoder, so the test process
    // stays unlimited. The unit of ulimit -v is KiB, and 49152 KiB is 48 MiB. After the script,
    // the first argument becomes $0, here the encoder's path, and the rest become "$@".
    const run_result r =
        run_program("/bin/sh",
                    {"-c", "ulimit -v 49152 && exec \"$0\" \"$@\"", tool_binary("tolvane-encode"),
                     "--file", "big.bin", "out.wav"},
                    dir.path.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-encode: out of memory\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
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
        // Every round writes the same out.wav, hence --force.
        args.insert(args.end(), {"--force", "--tail", "0.5", "in.cas", "out.wav"});
        ASSERT_EQ(encode(args).status, 0);
        const std::vector<uint8_t> w = read_bytes(dir / "out.wav");
        ASSERT_GE(w.size(), 44u);
        // Reads n bytes at an offset as a little-endian number, highest byte first: 44 AC 00 00
        // gives 0xAC44, which is 44100.
        auto le = [&](size_t at, int n) {
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i) {
                v = v << 8 | w[at + i];
            }
            return v;
        };
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        // The RIFF size leaves out the 8 bytes of its own id and size field.
        EXPECT_EQ(le(4, 4), w.size() - 8);
        EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
        // A format block of 16 bytes, then format 1 (PCM) and one channel.
        EXPECT_EQ(le(16, 4), 16u);
        EXPECT_EQ(le(20, 2), 1u);
        EXPECT_EQ(le(22, 2), 1u);
        EXPECT_EQ(le(24, 4), h.rate);
        // Bytes per second are the rate times the block size: 48000 * 2 = 96000 for 16-bit mono.
        EXPECT_EQ(le(28, 4), h.byte_rate);
        EXPECT_EQ(le(32, 2), h.block);
        EXPECT_EQ(le(34, 2), h.bits);
        EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
        EXPECT_EQ(le(40, 4), w.size() - 44);
        // At 48000 Hz and 16 bits that makes 24000 * 2 = 48000 bytes.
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
    // The same options as for out1.wav in a separate run, so that equality means the noise depends
    // on the seed and not on the time or the process.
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
        // Samples begin after the 44-byte header, low byte first. The cast to int16_t brings back
        // the sign: bytes 00 80 make 32768, which becomes -32768.
        for (size_t i = 44; i + 1 < wav.size(); i += 2) {
            x.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
        }
        // 147 samples at 300 baud, 73.5 at 600 and 49 at 900. It stays a fraction, because
        // rounding it would shift the cells further with every bit.
        const double bit = 44100.0 / baud;
        // Sums the cell's samples against a rotating phasor at 5327 Hz (mark, 1) and at 3995 Hz
        // (space, 0) and picks the larger magnitude. The magnitude does not depend on the phase at
        // which the tone enters the cell, so no alignment is needed. At 600 baud the truncated
        // bounds make cells of 73 or 74 samples.
        const auto tone_at = [&](double start) {
            std::complex<double> m, s;
            for (auto i = static_cast<size_t>(start); i < static_cast<size_t>(start + bit); ++i) {
                m += x[i] * std::polar(1.0, -2 * std::numbers::pi * 5327 * i / 44100);
                s += x[i] * std::polar(1.0, -2 * std::numbers::pi * 3995 * i / 44100);
            }
            return std::abs(m) > std::abs(s) ? 1 : 0;
        };
        const auto first = cassette_records(data)[0];
        // The half-second leader takes 22050 samples, and the first start bit follows it directly.
        double t = 0.5 * 44100;
        for (size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(tone_at(t), 0) << baud << ": start bit of byte " << k;
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b) {
                // Data bits come lowest first, after the start bit: bit b lies b + 1 cells past t.
                // The shift binds tighter than the or, so each tone lands in its own place.
                byte = static_cast<uint8_t>(byte | tone_at(t + (b + 1) * bit) << b);
            }
            EXPECT_EQ(tone_at(t + 9 * bit), 1) << baud << ": stop bit of byte " << k;
            EXPECT_EQ(byte, first[k]) << baud << ": byte " << k;
            // Start bit, eight data bits and stop bit, with no pause before the next byte; at 600
            // baud that is 735 samples.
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
    // The first case pins the defaults, a 20 s leader and 3 s gaps; --short-gaps changes only the
    // gap, to 0.25 s, and explicit values replace both.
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
        // Two chunks come before the data, so record i is chunk 2 + i here and below.
        ASSERT_EQ(chunks.size(), 2 + records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(chunks[2 + i].payload, records[i]);
            const double gap_ms = 1000 * (i == 0 ? f.leader : f.gap);
            // At 600 baud a bit lasts 1.67 ms, so a stop bit after a byte ending in eight ones
            // adds 9 bits, or 15 ms, which is still within the tolerance.
            EXPECT_NEAR(chunks[2 + i].aux, gap_ms, 20.0);  // stop and trailing one bits join it
        }
    }
}

TEST_F(EncodeCli, AnExistingFileIsReplacedOnlyWhenForced) {
    write_text(dir / "in.cas", minimal_image);
    write_text(dir / "out.wav", "mine");
    // The target is relative to the link's own directory, so the link leads to the existing
    // out.wav. It must be refused as well, with the message naming the link as it was given.
    fs::create_symlink("out.wav", dir / "link.wav");
    for (const char* name : {"out.wav", "link.wav"}) {
        const run_result r = encode({"in.cas", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  std::string("tolvane-encode: ") + name + " exists; give --force to replace it\n");
        EXPECT_EQ(read_text(dir / "out.wav"), "mine");
    }
    for (const char* force : {"--force", "-f"}) {
        // Put back each time, so that the second spelling also has a foreign file to replace.
        write_text(dir / "out.wav", "mine");
        EXPECT_EQ(encode({force, "--tail", "0.1", "in.cas", "out.wav"}).status, 0);
        // A 44-byte header and 0.1 s at 44100 Hz, one byte per sample.
        EXPECT_EQ(read_bytes(dir / "out.wav").size(), 44u + 4410u);
    }
    EXPECT_EQ(encode({"--tail", "0.1", "in.cas", "/dev/null"}).status, 0);  // a device, as always
    // Standard output redirected into a file: the shell has emptied it already.
    const run_result to_stdout = run_program(
        "/bin/sh",
        {"-c", tool_binary("tolvane-encode") + " --tail 0.1 in.cas /dev/stdout > out.wav"},
        dir.path.string());
    // Output to /dev/stdout here ends in a regular file that exists, yet it must succeed without
    // --force.
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(read_bytes(dir / "out.wav").size(), 44u + 4410u);
}

// Noise, fading, hum and wow make the synthesis slow enough for a run of more than a second.
TEST_F(EncodeCli, ProgressOnATerminalOnly) {
    write_text(dir / "in.cas", minimal_image);
    // Only the tail length varies, and with it the running time. Writing to /dev/null needs no
    // --force and leaves no file behind.
    const auto slow = [](const char* seconds) {
        return std::vector<std::string>{"--noise", "20",    "--fade", "3,1",
                                        "--hum",   "0.1",   "--wow",  "0.01,1",
                                        "--tail",  seconds, "in.cas", "/dev/null"};
    };
    const std::string encoder = tool_binary("tolvane-encode");
    const auto on_terminal = run_on_terminal(encoder, slow("300"), dir.path);
    if (!on_terminal) {
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    }
    EXPECT_EQ(on_terminal->status, 0) << on_terminal->err;
    const std::string& shown = on_terminal->err;
    // The carriage return puts each progress report over the one before it, on the same line.
    EXPECT_NE(shown.find("\rtolvane-encode: "), std::string::npos) << shown;
    // The tail of 300 seconds, shown as hours, minutes and seconds.
    EXPECT_NE(shown.find(" % of 0:05:00 of tape"), std::string::npos) << shown;
    std::vector<std::string> quiet = slow("100");
    quiet.insert(quiet.begin(), "--quiet");
    EXPECT_EQ(run_on_terminal(encoder, quiet, dir.path)->err, "");
    // No --quiet this time: standard error is not a terminal, which alone must keep the progress
    // away.
    const run_result piped = encode(slow("100"));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// Where the tone changes, from a recording whose phase restarts at 0 at every change (16-bit):
// the samples that are exactly 0 with a rising sine after them and, before them, not the sine
// that falls into the same zero (where a tone's phase comes back to 0 of itself).
std::vector<size_t> tone_changes(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> x;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) {
        x.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
    }
    std::vector<size_t> at;
    // Both neighbours of a sample are read, so the first and last samples are left out. The start
    // of the recording is therefore not reported as a change.
    for (size_t i = 1; i + 1 < x.size(); ++i) {
        // In an unbroken sine the samples on either side of a zero are opposite: -7000, 0, 7000
        // sum to 0 and are passed over, with 2 allowed for rounding. After a change they are not:
        // 5000, 0, 7000 sum to 12000. The sum is taken in int, so it cannot overflow 16 bits.
        if (x[i] == 0 && x[i + 1] > 1000 && std::abs(x[i - 1] + x[i + 1]) > 2) {
            at.push_back(i);
        }
    }
    return at;
}

// Where the tone should change, in samples: the image's chunks played as mark tone for each
// gap, ten bits for each byte at the baud of the latest "baud" chunk, and each "fsk " chunk's
// tones, space first.
std::vector<double> expected_changes(const std::vector<cas_chunk>& chunks, double rate) {
    std::vector<std::pair<bool, double>> tones;  // tone, seconds
    double baud = 600;
    for (const cas_chunk& c : chunks) {
        if (c.id == "baud") {
            // In this chunk aux is the baud itself, not a gap, and it holds for all later data
            // chunks until the next one.
            baud = c.aux;
        } else if (c.id == "data" || c.id == "fsk ") {
            // For both kinds of chunk aux is the mark tone before the payload, in milliseconds.
            tones.push_back({true, c.aux / 1000.0});
        }
        if (c.id == "data") {
            for (const uint8_t byte : c.payload) {
                // Start bit as space, data bits lowest first, stop bit as mark.
                tones.push_back({false, 1 / baud});
                for (int b = 0; b < 8; ++b) {
                    tones.push_back({((byte >> b) & 1) != 0, 1 / baud});
                }
                tones.push_back({true, 1 / baud});
            }
        } else if (c.id == "fsk ") {
            for (size_t i = 0; i + 1 < c.payload.size(); i += 2) {
                // Lengths are 16-bit little-endian in units of 0.1 ms, so 300 is 0.03 s. Two bytes
                // each means i runs 0, 2, 4, 6, and i % 4 == 2 picks every second length as mark.
                // The loop bound leaves out an odd last byte.
                tones.push_back({i % 4 == 2, (c.payload[i] | c.payload[i + 1] << 8) / 1e4});
            }
        }
    }
    std::vector<double> at;
    double t = 0;
    // The tape begins in mark, so the first gap is not a change.
    bool tone = true;
    for (const auto& [mark, seconds] : tones) {
        // Neighbouring stretches of one tone count as one, as a stop bit and the gap after it do.
        // A zero length makes no change either: mark 17, space 0, mark 5 is a single mark of 2.2
        // ms.
        if (seconds > 0 && mark != tone) {
            at.push_back(t * rate);
            tone = mark;
        }
        t += seconds;
    }
    return at;
}

void expect_tones_exactly(const std::vector<size_t>& got, const std::vector<double>& want) {
    // Stops here when the counts differ, since the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // A change can only fall on a whole sample, while the ideal place is a fraction. Positions
        // are counted from the start of the tape, so one sample is also the limit for all rounding
        // added up: a small error in each bit would soon exceed it.
        EXPECT_LE(std::fabs(static_cast<double>(got[i]) - want[i]), 1.0) << "change " << i;
    }
}

TEST_F(EncodeCli, FskChunksPlayEveryToneForItsLength) {
    auto pulses = [](std::vector<uint16_t> units) {
        std::vector<uint8_t> b;
        for (const uint16_t u : units) {
            // Low byte first: 300 is 0x012C and becomes 2C 01.
            b.push_back(static_cast<uint8_t>(u & 0xFF));
            b.push_back(static_cast<uint8_t>(u >> 8));
        }
        return b;
    };
    // A record, a custom loader's pulses (a long space, short ones, a 0), a slower record.
    const std::string image =
        image_header() + chunk_bytes("data", cassette_records(sample_data(40))[0], 2500) +
        chunk_bytes("fsk ", pulses({300, 2, 1, 17, 0, 5, 1000, 40, 3, 3, 3, 3}), 270) +
        chunk_bytes("baud", {}, 425) + chunk_bytes("data", std::vector<uint8_t>(147, 0x55), 250) +
        chunk_bytes("fsk ", {}, 1200);
    write_text(dir / "in.cas", image);
    // The expectation is computed from the file the encoder reads. Its last chunk has a gap but no
    // lengths, so it adds mark tone and no change.
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(read_bytes(dir / "in.cas"), chunks), "");
    // At 425 baud a bit is 103.76 samples at the first rate and 112.94 at the second, so neither
    // lets bits fall on whole samples. Bytes of 0x55 change tone at every bit, ten times a byte,
    // which makes 1470 changes in that record.
    for (const char* rate : {"44100", "48000"}) {
        ASSERT_EQ(encode({"-f", "--tones", "restart", "--bits", "16", "--rate", rate, "in.cas",
                          "out.wav"})
                      .status,
                  0);
        expect_tones_exactly(tone_changes(read_bytes(dir / "out.wav")),
                             expected_changes(chunks, std::stod(rate)));
    }
}

TEST_F(EncodeCli, ARealTapesCustomSignalComesOutAsMeasured) {
    const fs::path real = fs::path(TOLVANE_REAL_TAPES) / "Weihnachtsgruss_600XL-tape.cas";
    if (!fs::exists(real)) {
        GTEST_SKIP() << real << " is not here";
    }
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(read_bytes(real), chunks), "");
    // Without such a chunk at the end the test would not exercise measured pulses at all.
    ASSERT_EQ(chunks.back().id, "fsk ");
    const run_result r = encode({"--tones", "restart", "--bits", "16", real.string(), "out.wav"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // every chunk played
    // No --rate was given, so the positions are worked out for the default of 44100.
    expect_tones_exactly(tone_changes(read_bytes(dir / "out.wav")),
                         expected_changes(chunks, 44100));
}

}  // namespace
