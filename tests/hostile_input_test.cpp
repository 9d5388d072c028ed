// Broken and hostile recordings, end to end: the run never crashes, and reports what it did.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "image/chunks.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"
#include "transcripts.h"
#include "wav_builder.h"

namespace {

struct HostileInput : testing::Test {
    temp_dir dir;
    // Runs the program inside the temporary directory on tape.wav, so the results are read back
    // from there as tape.cas, tape.hex and tape.fsk. The extra arguments follow the file name.
    run_result convert(const std::vector<uint8_t>& wav,
                       const std::vector<std::string>& extra = {}) {
        write_bytes(dir / "tape.wav", wav);
        std::vector<std::string> args = {"tape.wav"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program(tolvane_binary(), args, dir.path.string());
    }
    // A parse error is recorded without ending the test, so callers check the number of chunks
    // with ASSERT before they index into them.
    std::vector<cas_chunk> chunks() {
        std::vector<cas_chunk> c;
        EXPECT_EQ(parse_cas(read_bytes(dir / "tape.cas"), c), "");
        return c;
    }
};

std::vector<uint8_t> tape_of(const std::vector<tape_block>& blocks, double tail = 0.5) {
    return wav_bytes(render_tape(blocks, tail, synth_options{}));
}

TEST_F(HostileInput, HeaderAndOneSample) {
    const run_result r = convert(wav_with_samples(44100, {200}), {"/d", "/f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "File : TAPE.WAV\n\n");
    EXPECT_EQ(r.err, text::format_line(44100) + text::done);
    // A chunk header takes 8 bytes, so 16 bytes are the two opening chunks with no payload and no
    // record after them.
    EXPECT_EQ(read_bytes(dir / "tape.cas").size(), 16u);
    EXPECT_EQ(read_text(dir / "tape.fsk"), "\n");
}

TEST_F(HostileInput, OnlyALeader) {
    fsk_synth s = make_synth(synth_options{});
    synth_tone(s, true, 5.0);
    const run_result r = convert(wav_bytes(s.audio));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, text::format_line(44100) + text::done);
    // The two opening chunks are written even when nothing decodes; data records start at index 2
    // throughout these tests.
    EXPECT_EQ(chunks().size(), 2u);
    EXPECT_EQ(read_text(dir / "tape.hex"), "\n");
}

TEST_F(HostileInput, RecordingThatEndsInTheMiddleOfARecord) {
    // At one byte a sample after a 44-byte header, the cut keeps about 207270 samples. It changes
    // no header byte, so the header still describes the uncut recording.
    std::vector<uint8_t> wav = cassette_file_wav(sample_data(300), synth_options{}, 1.0, 0.5);
    // Cut inside the second record: 1 s leader, 2.2 s record, 0.5 s gap, then a second of it.
    wav.resize(44 + static_cast<size_t>(44100 * 4.7));
    const run_result r = convert(wav);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(text::done), std::string::npos);
    const std::vector<cas_chunk> c = chunks();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[2].payload, cassette_records(sample_data(300))[0]);
    EXPECT_LT(c[3].payload.size(), 132u);  // what there is of the cut record, listed as bad
    EXPECT_NE(read_text(dir / "tape.hex").find(" bad\n"), std::string::npos);
}

TEST_F(HostileInput, PureNoise) {
    std::vector<uint8_t> noise = sample_data(300000, 99);
    const run_result r = convert(wav_with_samples(44100, noise), {"/f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(text::done), std::string::npos);
    // Noise may happen to decode into some records, so no more than the two opening chunks can be
    // required.
    EXPECT_GE(chunks().size(), 2u);
}

TEST_F(HostileInput, RandomBytesAfterAValidHeaderAt22050) {
    const run_result r = convert(wav_with_samples(22050, sample_data(100000, 5)), {"/d", "/f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(text::done), std::string::npos);
}

// A gap of 100 s makes the 32-bit millisecond product wrap: (4410000 * 1000 mod 2^32) / 44100.
TEST_F(HostileInput, GapTooLongForTheImageField) {
    const auto record = cassette_records({})[0];
    const run_result r = convert(tape_of({{100.0, 600, record}}));
    EXPECT_EQ(r.status, 0);
    const std::vector<cas_chunk> c = chunks();
    // The two opening chunks and the record. Its gap of 100000 ms does not fit the 16-bit aux
    // field, which holds the maximum of 65535, while the listing gives the full figure.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[2].payload, record);
    EXPECT_EQ(c[2].aux, 65535);
    EXPECT_EQ(read_text(dir / "tape.hex").substr(0, 8), "\n100000 ");
}

// More than 3000 runs without a long mark: the full table is decoded, and what follows too.
TEST_F(HostileInput, MoreThanAFullTableWithoutALongMark) {
    // With its start and stop bits, 0x55 alternates on every bit, so ten bits make five mark and
    // space pairs. 800 bytes give about 4000 entries, well over the 3000 of a full table.
    std::vector<uint8_t> record(800, 0x55);
    const run_result r = convert(tape_of({{1.0, 600, record}}));
    EXPECT_EQ(r.status, 0);
    const std::vector<cas_chunk> c = chunks();
    ASSERT_GE(c.size(), 4u);
    size_t bytes = 0;
    for (size_t i = 2; i < c.size(); ++i) {
        bytes += c[i].payload.size();
    }
    // Up to ten of the 800 bytes may be lost where the full table splits the record.
    EXPECT_GE(bytes, 790u);
    EXPECT_EQ(c[2].payload.size(), 600u);  // 3000 entries of five to a byte
    EXPECT_TRUE(
        std::all_of(c[2].payload.begin(), c[2].payload.end(), [](uint8_t b) { return b == 0x55; }));
}

TEST_F(HostileInput, SameInputSameOutputsWhereverItRuns) {
    const std::vector<uint8_t> wav = cassette_file_wav(sample_data(200), synth_options{});
    write_bytes(dir / "tape.wav", wav);
    const std::string path = (dir / "tape.wav").string();
    std::vector<std::string> outputs[2];
    run_result runs[2];
    const std::string cwds[2] = {"/", dir.path.string()};
    for (int i = 0; i < 2; ++i) {
        // The absolute path stays the same and just the working directory changes, so finding the
        // results in dir after the run from / shows that they go beside the recording. The second
        // run writes the same file names, so each run's files are read before the next one starts.
        runs[i] = run_program(tolvane_binary(), {path, "Same", "/d", "/f"}, cwds[i]);
        for (const char* ext : {"cas", "hex", "fsk"}) {
            outputs[i].push_back(read_text(dir / (std::string("tape.") + ext)));
        }
    }
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(runs[0].err, runs[1].err);
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(HostileInput, UnreadableWaveFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    write_bytes(dir / "tape.wav", wav_header());
    fs::permissions(dir / "tape.wav", fs::perms::none);
    const run_result r = run_program(tolvane_binary(), {"tape.wav"}, dir.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot open wave file TAPE.WAV\n");
}

TEST_F(HostileInput, ReadOnlyDirectory) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into any directory";
    }
    write_bytes(dir / "tape.wav", wav_header());
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    const run_result r = run_program(tolvane_binary(), {"tape.wav"}, dir.path.string());
    // Write permission comes back before the checks, so that the directory's entries can be
    // removed again whatever the checks find.
    fs::permissions(dir.path, fs::perms::owner_all);
    EXPECT_EQ(r.status, 255);
    // The format line comes first: the header was read and accepted before the listing could not
    // be created.
    EXPECT_EQ(r.err, text::format_line(44100) + "Cannot create file tape.hex\n");
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"tape.wav"});
}

// A disk that fills up part-way through the run: a small file system of its own.
TEST_F(HostileInput, DiskFullDuringTheRun) {
    fs::create_directory(dir / "small");
    // Mounting needs privileges that an ordinary user lacks, so a failure here skips the test.
    if (::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const std::vector<uint8_t> wav = cassette_file_wav(sample_data(400), synth_options{});
    write_bytes(dir / "tape.wav", wav);
    write_text(dir / "small" / "tape.hex", "old listing\n");
    // The listing and image are small; with /f the FSK table outgrows its 16 KiB.
    const fs::path link = dir / "small" / "tape.wav";
    // The link makes the program write its results on the small file system, while the recording
    // itself takes up no room there.
    fs::create_symlink(dir / "tape.wav", link);
    const run_result r =
        run_program(tolvane_binary(), {"tape.wav", "/f"}, (dir / "small").string());
    // Both reads must come before the unmount, which takes the contents of the small file system
    // away.
    const std::vector<std::string> left = list_dir(dir / "small");
    const std::string old = read_text(dir / "small" / "tape.hex");
    ::umount((dir / "small").c_str());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Cannot write file tape."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(text::done), std::string::npos);
    // No partial result stays behind, and the listing from before the failed run is still there
    // with its old text.
    EXPECT_EQ(left, (std::vector<std::string>{"tape.hex", "tape.wav"}));
    EXPECT_EQ(old, "old listing\n");
}

}  // namespace
