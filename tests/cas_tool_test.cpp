// tolvane-cas: listing images and getting the files back out of converted tapes.
#include <gtest/gtest.h>

#include "file_kinds.h"
#include "image/checksum.h"
#include "image_builder.h"
#include "run_program.h"
#include "tape.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

// Runs tolvane-cas as a separate process in a temporary directory and compares its status, both
// output streams and the files it leaves; only the file kinds are checked by a direct call. Most
// images are built in memory: cassette_records splits data into records, image_of puts them behind
// a FUJI and a baud chunk, and chunk_bytes adds further chunks. With an empty description those
// two take 16 bytes and a standard record 140 (8 of header, 132 of record), which gives the
// expected offsets 16, 156, 296. Status 2 means the work was done but problems were found, 1 that
// it was refused or failed.
struct CasTool : testing::Test {
    temp_dir dir;
    run_result cas(const std::vector<std::string>& args) {
        return run_program(tool_binary("tolvane-cas"), args, dir.path.string());
    }
};

// A file recorded by tolvane-encode and converted by tolvane comes back byte for byte.
TEST_F(CasTool, ConvertedTapesGiveTheirFilesBack) {
    for (const uint32_t rate : {44100u, 22050u}) {
        // Sizes sit around the 128-byte record: 127 stays partial, 128 fills one exactly, 129
        // spills a single byte into a second record, and 0 has no data at all.
        for (const size_t size : {0u, 1u, 127u, 128u, 129u, 5000u}) {
            const std::vector<uint8_t> data = sample_data(size, static_cast<uint32_t>(size));
            write_bytes(dir / "prog.bin", data);
            // From the second round on prog.wav is already there, so the encoder needs --force to
            // write it again.
            ASSERT_EQ(run_program(tool_binary("tolvane-encode"),
                                  {"--force", "--rate", std::to_string(rate), "--leader", "2",
                                   "--gap", "1", "--file", "prog.bin", "prog.wav"},
                                  dir.path.string())
                          .status,
                      0);
            ASSERT_EQ(run_program(tolvane_binary(), {"prog.wav"}, dir.path.string()).status, 0);
            // Extract runs without --force and would refuse to replace the file left by the round
            // before.
            fs::remove(dir / "prog-1.bin");
            const run_result r = cas({"extract", "prog.cas"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "prog-1.bin: " + std::to_string(size) + " bytes\n");
            EXPECT_EQ(read_bytes(dir / "prog-1.bin"), data) << size << " bytes at " << rate;
        }
    }
}

TEST_F(CasTool, ListShowsEveryChunkAndASummary) {
    // 200 bytes make three records: a full one with 128, a partial one with the other 72, and the
    // end record.
    auto records = cassette_records(sample_data(200));
    records[1][50] ^= 0x01;  // a damaged record
    // The description is six bytes, so baud starts at 8 + 6 = 14 and the first record at 22. Its
    // literal is split because "\x1bA" in one piece would be read as a single, longer hexadecimal
    // escape.
    write_text(dir / "t.cas", image_of(records,
                                       "Side\x1b"
                                       "A") +
                                  chunk_bytes("pwms", {1, 2}, 7) +
                                  chunk_bytes("data", {1, 2, 3}, 250));
    const run_result r = cas({"list", "t.cas"});
    EXPECT_EQ(r.status, 2);  // a bad record
    // The tape time adds gaps and bytes: 3 * 3000 + 250 ms is 9.25 s, and 3 * 132 + 3 = 399 bytes
    // of ten bits at 600 baud take 6.65 s, 15.9 s together. The bad record still counts towards
    // file 1, and the non-standard one opens file 2 without adding any bytes to it.
    EXPECT_EQ(r.out,
              "offset  id    length  aux\n"
              "     0  FUJI       6  description \"Side\\x1BA\"\n"
              "    14  baud       0  600 baud\n"
              "    22  data     132  gap 3000 ms, full record, checksum ok\n"
              "   162  data     132  gap 3000 ms, partial record, checksum bad\n"
              "   302  data     132  gap 3000 ms, end record, checksum ok\n"
              "   442  pwms       2  aux 7\n"
              "   452  data       3  gap 250 ms, non-standard record, checksum ok\n"
              "4 records, 1 bad, 2 files, tape time 15.9 s\n"
              "file 1: 200 bytes, unknown\n"
              "file 2: 0 bytes, unknown\n");
}

TEST_F(CasTool, ProblemsAreReportedAndTheFilesStillWritten) {
    const std::vector<uint8_t> first = sample_data(300, 1);
    const std::vector<uint8_t> second = sample_data(40, 2);
    auto a = cassette_records(first);
    auto b = cassette_records(second);
    a[1][10] ^= 0x40;  // bad checksum in the first file's second record
    b.pop_back();      // the second file has no end record
    std::vector<std::vector<uint8_t>> records = a;
    // It follows the first file's end record, so it is reported against the second file although
    // it stands before that file's own data.
    records.push_back({0x55, 0x55, 0x00});  // a stray non-standard record
    records.insert(records.end(), b.begin(), b.end());
    write_text(dir / "t.cas", image_of(records));
    fs::create_directory(dir / "out");
    // The names in the messages and on standard output carry the -o directory, as the expected
    // texts below show.
    const run_result r = cas({"extract", "t.cas", "-o", "out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "out/t-1.bin: 300 bytes\nout/t-2.bin: 40 bytes\n");
    // Records are numbered from 1 through the whole image, not per file, and each offset is that
    // of the chunk header: 16 + 140 = 156 for record 2, 16 + 4 * 140 = 576 for record 5.
    EXPECT_EQ(r.err,
              "tolvane-cas: out/t-1.bin: record 2 (offset 156) has a bad checksum\n"
              "tolvane-cas: out/t-2.bin: record 5 (offset 576) is not a standard record; left "
              "out\n"
              "tolvane-cas: out/t-2.bin: the last file has no end record\n");
    std::vector<uint8_t> damaged = first;
    // Byte 10 of the record is data byte 7, since three bytes come before the data, and the first
    // record supplied 128 bytes. A record with a bad checksum is written as it was read, not
    // dropped, so later data keeps its place.
    damaged[128 + 7] ^= 0x40;
    EXPECT_EQ(read_bytes(dir / "out" / "t-1.bin"), damaged);
    EXPECT_EQ(read_bytes(dir / "out" / "t-2.bin"), second);
}

// A partial record may claim 128 bytes or more: 127 are taken, and the extract says so.
TEST_F(CasTool, PartialRecordCountTooLarge) {
    auto records = cassette_records(sample_data(200, 4));
    for (const uint8_t count : {128, 200}) {
        // Work on a copy, so that each count is set in an otherwise undamaged record.
        auto r = records;
        r[1][130] = count;
        // The checksum in the last byte covers the count, so it is computed after the change;
        // otherwise the record would be reported for its checksum as well.
        r[1][131] = static_cast<uint8_t>(record_checksum(r[1].data(), 132));
        write_text(dir / "t.cas", image_of(r));
        fs::remove(dir / "t-1.bin");
        const run_result x = cas({"extract", "t.cas"});
        EXPECT_EQ(x.status, 2);
        EXPECT_EQ(x.err, "tolvane-cas: t-1.bin: record 2 (offset 156) gives a count of " +
                             std::to_string(count) + " bytes; 127 taken\n");
        // The full record gives 128 bytes and the partial one 127, the most it can hold beside its
        // count in byte 130.
        EXPECT_EQ(read_bytes(dir / "t-1.bin").size(), 128u + 127u);
    }
}

// What each file on a tape is, from a small fixture of each kind.
TEST(FileKinds, EveryKindByItsContent) {
    const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Two segments, the second setting the run address ($02E0) to $2000.
    std::vector<uint8_t> binary = {0xFF, 0xFF, 0x00, 0x20, 0x03, 0x20, 1,    2,
                                   3,    4,    0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20};
    std::vector<uint8_t> binary_init = binary;
    // The added segment repeats the 0xFF 0xFF mark before its addresses, which must not be taken
    // for a segment of its own. It stores $1234 at $02E2, low byte first.
    binary_init.insert(binary_init.end(), {0xFF, 0xFF, 0xE2, 0x02, 0xE3, 0x02, 0x34, 0x12});
    // A CSAVEd program: LOMEM 0, VNTP $0100, VNTD, VVTP, STMTAB, STMCUR, STARP; one variable
    // "A" (its name, the table's end, 8 bytes of value), one line of 6 bytes and the direct
    // line after it.
    std::vector<uint8_t> csaved = {0,    0,    0x00, 0x01, 0x01, 0x01, 0x02, 0x01,
                                   0x0A, 0x01, 0x10, 0x01, 0x16, 0x01, 0xC1, 0x00};
    // Eight bytes of value match the distance from VVTP ($0102) to STMTAB ($010A), which is where
    // the single variable is counted.
    csaved.insert(csaved.end(), 8, 0);
    // STMTAB to STMCUR is $0110 - $010A = 6, the "6 bytes of statements" in the description; the
    // direct line's six bytes from STMCUR to STARP are not part of that figure.
    csaved.insert(csaved.end(), {10, 0, 6, 6, 0x15, 0x16, 0x00, 0x80, 6, 6, 0x15, 0x16});
    // The size fits the header: two records of 128 bytes are the 256 given here.
    std::vector<uint8_t> boot(256, 0);
    boot[1] = 2;  // two records
    boot[2] = 0x00, boot[3] = 0x07, boot[4] = 0x20, boot[5] = 0x07;
    // The last entry claims $2000 to $2FFF, 4096 bytes, but has only one, so the leading 0xFF 0xFF
    // alone must not make it a binary load file.
    for (const auto& [data, kind] : std::vector<std::pair<std::vector<uint8_t>, std::string>>{
             {binary, "binary load file: 2 segments ($2000-$2003, $02E0-$02E1), run $2000"},
             {binary_init,
              "binary load file: 3 segments ($2000-$2003, $02E0-$02E1, "
              "$02E2-$02E3), run $2000, init $1234"},
             {csaved,
              "BASIC program saved with CSAVE (tokenized): 1 variable, 6 bytes of "
              "statements"},
             {text("10 PRINT \"HI\"\x9b"
                   "20 GOTO 10\x9b"),
              "BASIC program saved with LIST "
              "(text): 2 lines"},
             {boot, "boot tape: 2 records, load $0700, init $0720"},
             {text("just some bytes"), "unknown"},
             {{0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x2F, 1}, "unknown"},  // a segment past the end
         }) {
        EXPECT_EQ(describe_file(data), kind);
    }
}

TEST_F(CasTool, MalformedImagesAreRefused) {
    // Ten bytes need a partial record and an end record, so the image is 16 + 2 * 140 = 296 bytes
    // long.
    const std::string good = image_of(cassette_records(sample_data(10)));
    struct bad_image {
        std::string bytes;
        std::string message;
    };
    // Losing one byte cuts the last chunk, whose header is at 156; three extra bytes at 296 are
    // too few for an 8-byte header. The RIFF text is given its length because it contains zero
    // bytes that would otherwise end it.
    for (const bad_image& b :
         {bad_image{"", "t.cas: not a cassette image: it does not begin with a \"FUJI\" chunk"},
          bad_image{std::string("RIFF\0\0\0\0WAVE", 12),
                    "t.cas: not a cassette image: it does not begin with a \"FUJI\" chunk"},
          bad_image{good.substr(0, good.size() - 1),
                    "t.cas: chunk at offset 156 runs past the end of the file"},
          bad_image{good + "dat", "t.cas: chunk header at offset 296 is cut short"}}) {
        write_text(dir / "t.cas", b.bytes);
        for (const char* command : {"list", "extract"}) {
            const run_result r = cas({command, "t.cas"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "tolvane-cas: " + b.message + "\n");
            EXPECT_EQ(r.out, "");
            // Extract must leave nothing behind, even where intact records come before the damage.
            EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"t.cas"});
        }
    }
}

TEST_F(CasTool, UsageErrors) {
    EXPECT_EQ(cas({"--help"}).status, 0);
    EXPECT_NE(cas({"--help"}).out.find("extract IMAGE.cas [-o DIR] [--force]"), std::string::npos);
    // No command, a command without its image, an unknown command and an option that list does not
    // take all end in the same message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"list"}, {"show", "t.cas"}, {"list", "t.cas", "-o", "d"}}) {
        const run_result r = cas(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(
            r.err,
            "tolvane-cas: expected list IMAGE.cas, extract IMAGE.cas [-o DIR] [--force], merge "
            "TAKE.cas TAKE.cas ... -o OUT.cas [--force] [--quiet] or basic IMAGE.cas [-o FILE] "
            "[--force] [--atascii] (see --help)\n");
    }
    // An unknown option is named before the image is looked for: t.cas does not exist here, yet
    // the message is about -x.
    const run_result unknown = cas({"extract", "t.cas", "-x", "d"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "tolvane-cas: unknown option -x (see --help)\n");
    const run_result missing = cas({"list", "missing.cas"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tolvane-cas: cannot read missing.cas: No such file or directory\n");
}

// merge -o and basic -o keep an existing file unless told otherwise, as extract does.
TEST_F(CasTool, ExistingOutputsAreKeptWithoutForce) {
    // The program is a line of text ended by 0x9B, so that the same image serves both merge and
    // basic.
    const std::vector<uint8_t> program = {'1', '0', ' ', 'E', 'N', 'D', 0x9B};
    write_text(dir / "t.cas", image_of(cassette_records(program)));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"merge", "t.cas", "t.cas", "-o", "old.txt"},
          {"basic", "t.cas", "-o", "old.txt"}}) {
        write_text(dir / "old.txt", "keep me");
        run_result r = cas(command);
        EXPECT_EQ(r.status, 1) << command[0];
        EXPECT_EQ(r.err, "tolvane-cas: old.txt exists; give --force to replace it\n");
        EXPECT_EQ(read_text(dir / "old.txt"), "keep me");
        for (const char* force : {"--force", "-f"}) {
            std::vector<std::string> forced = command;
            forced.push_back(force);
            r = cas(forced);
            EXPECT_EQ(r.status, 0) << command[0] << " " << force << r.err;
            EXPECT_NE(read_text(dir / "old.txt"), "keep me") << command[0] << " " << force;
            // Put the old text back, so that -f has to replace it in its turn and the next command
            // again meets an existing file.
            write_text(dir / "old.txt", "keep me");
        }
    }
}

// Standard output that cannot take the text (a full disk) is an error, whatever the command.
TEST_F(CasTool, FullStandardOutputFails) {
    const std::vector<uint8_t> program = {'1', '0', ' ', 'E', 'N', 'D', 0x9B};
    write_text(dir / "t.cas", image_of(cassette_records(program)));
    // With -f, merge and extract cannot stop over an existing output, which leaves standard output
    // as the only thing to fail.
    for (const std::string command : {"list t.cas", "basic t.cas", "merge -f t.cas t.cas -o m.cas",
                                      "extract -f t.cas", "--help"}) {
        // /dev/full opens normally and fails on writing, so the error shows up only if the program
        // checks that its text was really written. The shell is there for the redirection, and
        // exec puts the program in its place.
        const run_result r = run_program(
            "/bin/sh", {"-c", "exec " + tool_binary("tolvane-cas") + " " + command + " >/dev/full"},
            dir.path.string());
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "tolvane-cas: cannot write standard output: No space left on device\n")
            << command;
    }
}

// "fsk " chunks: their gap, the number of durations and their sum listed and counted in the
// tape's time; extract passes over them.
TEST_F(CasTool, SignalChunksListedAndPassedOver) {
    const auto records = cassette_records(sample_data(200));
    // Durations are two bytes, low byte first, in tenths of a millisecond: 0x2710 + 0x1388 + 1 =
    // 10000 + 5000 + 1 = 15001, or 1500.1 ms. The last chunk's single byte is too short for a
    // duration.
    write_text(dir / "t.cas", image_of({records[0], records[1]}) +
                                  chunk_bytes("fsk ", {0x10, 0x27, 0x88, 0x13, 0x01, 0x00}, 400) +
                                  chunk_bytes("data", records[2], 3000) +
                                  chunk_bytes("fsk ", {5}, 0));
    const run_result r = cas({"list", "t.cas"});
    EXPECT_EQ(r.status, 0);
    // Records take 9 s of gaps and 396 * 10 / 600 = 6.6 s of bytes; the signal adds its 0.4 s gap
    // and 1.5 s, 17.5 s in all. Signal chunks are not counted as records.
    EXPECT_EQ(r.out,
              "offset  id    length  aux\n"
              "     0  FUJI       0  description \"\"\n"
              "     8  baud       0  600 baud\n"
              "    16  data     132  gap 3000 ms, full record, checksum ok\n"
              "   156  data     132  gap 3000 ms, partial record, checksum ok\n"
              "   296  fsk        6  gap 400 ms, signal of 3 durations, 1500.1 ms\n"
              "   310  data     132  gap 3000 ms, end record, checksum ok\n"
              "   450  fsk        1  gap 0 ms, signal of 0 durations, 0.0 ms, an odd byte at its "
              "end\n"
              "3 records, 0 bad, 1 file, tape time 17.5 s\n"
              "file 1: 200 bytes, unknown\n");
    const run_result x = cas({"extract", "t.cas"});
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(read_bytes(dir / "t-1.bin"), sample_data(200));
}

// The real image that ends in three "fsk " chunks.
TEST_F(CasTool, RealImageWithSignalChunks) {
    const fs::path real = fs::path(TOLVANE_REAL_TAPES) / "Weihnachtsgruss_600XL-tape.cas";
    // The recording is optional, so the test is skipped rather than failed where it is absent.
    if (!fs::exists(real)) {
        GTEST_SKIP() << real << " is not at hand";
    }
    const run_result r = cas({"list", real.string()});
    EXPECT_EQ(r.status, 0);
    // 42 bytes hold 21 durations, and the next chunk follows at 436 + 8 + 42 = 486. A signal chunk
    // without durations is valid and still has its gap.
    EXPECT_NE(r.out.find("   436  fsk       42  gap 338 ms, signal of 21 durations, 50.8 ms\n"
                         "   486  fsk       14  gap 301 ms, signal of 7 durations, 34.8 ms\n"
                         "   508  fsk        0  gap 5704 ms, signal of 0 durations, 0.0 ms\n"
                         "3 records, 0 bad, 1 file, tape time 33.3 s\n"),
              std::string::npos)
        << r.out;
    const run_result x = cas({"extract", real.string()});
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(read_bytes(dir / "Weihnachtsgruss_600XL-tape-1.bin").size(), 202u);
}

// list shows what a merge made of each record from the note beside the image, and ignores a
// note about another image.
TEST_F(CasTool, ListShowsTheMergesNote) {
    auto a = cassette_records(sample_data(300, 5)), b = a;
    // The same record is damaged in both takes, at different bits, so neither copy can simply be
    // chosen and the merge has to combine them.
    a[1][40] ^= 0x04;
    b[1][70] ^= 0x10;
    write_text(dir / "a.cas", image_of(a));
    write_text(dir / "b.cas", image_of(b));
    ASSERT_EQ(cas({"merge", "a.cas", "b.cas", "-o", "m.cas"}).status, 0);
    // Each repaired bit is given as byte.bit=value, with the value from the take that has it
    // right: b for bit 2 of byte 40, a for bit 4 of byte 70.
    const std::string mark = ", merge: repaired (bits 40.2=" + std::to_string((b[1][40] >> 2) & 1) +
                             " 70.4=" + std::to_string((a[1][70] >> 4) & 1) + ")\n";
    run_result r = cas({"list", "m.cas"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("gap 3000 ms, full record, checksum ok" + mark), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("4 records, 0 bad, 1 repaired and 0 ambiguous in merge, 1 file"),
              std::string::npos)
        << r.out;
    // The note now lies under the name that belongs to a.cas but describes m.cas, so list has to
    // compare it with the image and not go by its name.
    fs::copy_file(dir / "m.cas.merge.txt", dir / "a.cas.merge.txt");
    r = cas({"list", "a.cas"});
    EXPECT_EQ(r.status, 2);  // its own bad record
    EXPECT_EQ(r.out.find(", merge:"), std::string::npos);
    EXPECT_EQ(r.err, "tolvane-cas: a.cas.merge.txt is about another image; not shown\n");
}

}  // namespace
