// Merging takes of one tape: the alignment on its own, the merge's verdicts end to end, and
// three real takes that each lose different records making the original image again.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sstream>

#include "address_sanitizer.h"
#include "alignment.h"
#include "image/checksum.h"
#include "image/chunks.h"
#include "image/record_layout.h"
#include "image_builder.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

// 700 bytes fill five records of 128 data bytes and part of a sixth, and an end record makes
// seven. The tests below count on this number and on record 3 being 132 bytes long.
const std::vector<std::vector<uint8_t>> tape = cassette_records(sample_data(700, 3));  // 7

// Works on a copy, so the shared tape stays intact. Bit 0 is the lowest, and byte must lie inside
// the record. Flipping the same bit twice restores the record.
std::vector<uint8_t> flipped(std::vector<uint8_t> r, size_t byte, int bit) {
    r[byte] ^= static_cast<uint8_t>(1 << bit);
    return r;
}

// Short junk, as noise decodes into.
const std::vector<uint8_t> noise = {0x13, 0x99, 0x02, 0x40};

// Builds the image in memory and indexes it; the alignment and copies_of work on the records that
// index_take finds, so a take must pass through here first.
take_image take_of(const std::vector<std::vector<uint8_t>>& records) {
    const std::string text = image_of(records, "take", 250);
    take_image take;
    take.bytes.assign(text.begin(), text.end());
    EXPECT_EQ(index_take(take), "");
    return take;
}

// The copies of each column: take and bytes.
std::vector<std::vector<std::pair<size_t, std::vector<uint8_t>>>> copies_of(
    const std::vector<take_image>& takes) {
    // A negative entry means that the take has no copy in that column. Takes are visited in
    // ascending order, so the front of a column is the lowest-numbered take that holds the record,
    // which the test below uses to look for take 0.
    const alignment a = align_takes(takes);
    std::vector<std::vector<std::pair<size_t, std::vector<uint8_t>>>> columns(a.columns());
    for (size_t c = 0; c < a.columns(); ++c) {
        for (size_t t = 0; t < takes.size(); ++t) {
            if (a.at(c, t) >= 0) {
                const take_record& r = takes[t].records[static_cast<size_t>(a.at(c, t))];
                columns[c].emplace_back(
                    t, std::vector<uint8_t>(takes[t].data(r), takes[t].data(r) + r.size));
            }
        }
    }
    return columns;
}

TEST(Alignment, MissingAndExtraRecordsShiftNothing) {
    // Each variant differs from the tape in one way: record index 2 is gone, junk stands before
    // index 4, or index 5 is broken in two. An alignment by position alone would pair wrong
    // records from there on.
    std::vector<std::vector<uint8_t>> missing = tape, extra = tape, split = tape;
    missing.erase(missing.begin() + 2);
    extra.insert(extra.begin() + 4, noise);
    split[5].resize(60);  // cut short
    // The braces build one record from the iterator pair: the bytes of record 5 from offset 60 on,
    // placed right after its shortened first part.
    split.insert(split.begin() + 6, {tape[5].begin() + 60, tape[5].end()});
    const auto columns =
        copies_of({take_of(tape), take_of(missing), take_of(extra), take_of(split)});
    // Every record of the tape has a column of its own, holding the takes' copies of it.
    for (size_t i = 0; i < tape.size(); ++i) {
        // Take 0 is the complete tape, so a record's column is the one whose first copy comes from
        // take 0 and has the same bytes.
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
            return c.front().first == 0 && c.front().second == tape[i];
        });
        ASSERT_NE(it, columns.end()) << i;
        std::vector<size_t> takes;
        for (const auto& [take, bytes] : *it) {
            takes.push_back(take);
            // Take 3 holds just the first 60 bytes of record 5, so that copy must stand in the
            // column but cannot equal the full record.
            if (take != 3 || i != 5) {
                EXPECT_EQ(bytes, tape[i]) << "record " << i << " take " << take;
            }
        }
        // Take 1 is the one without record 2; the other records are found in all four takes.
        const std::vector<size_t> expected =
            i == 2 ? std::vector<size_t>{0, 2, 3} : std::vector<size_t>{0, 1, 2, 3};
        EXPECT_EQ(takes, expected) << "record " << i;
    }
    EXPECT_EQ(columns.size(), tape.size() + 2);  // the noise record and the split-off part
}

struct MergeCli : testing::Test {
    temp_dir dir;
    // Writes the takes as take1.cas, take2.cas and so on, in the order given, and merges them into
    // out.cas. The old out.cas is removed first, so that a refused merge cannot seem to have
    // written one.
    run_result merge(const std::vector<std::vector<std::vector<uint8_t>>>& takes,
                     const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"merge"};
        args.insert(args.end(), options.begin(), options.end());
        for (size_t t = 0; t < takes.size(); ++t) {
            const std::string name = "take" + std::to_string(t + 1) + ".cas";
            write_text(dir / name, image_of(takes[t], "take " + std::to_string(t + 1), 250));
            args.push_back(name);
        }
        args.insert(args.end(), {"-o", "out.cas"});
        fs::remove(dir / "out.cas");  // each case makes its own
        return run_program(tool_binary("tolvane-cas"), args, dir.path.string());
    }
    // Gives the payloads of the data chunks in file order and checks on the way that the
    // description came from the first take. Call it after a merge that wrote out.cas.
    std::vector<std::vector<uint8_t>> merged() {
        std::vector<cas_chunk> chunks;
        EXPECT_EQ(parse_cas(read_bytes(dir / "out.cas"), chunks), "");
        std::vector<std::vector<uint8_t>> records;
        for (const cas_chunk& c : chunks) {
            if (c.id == "data") {
                records.push_back(c.payload);
            }
        }
        EXPECT_EQ(chunks[0].payload, std::vector<uint8_t>({'t', 'a', 'k', 'e', ' ', '1'}));
        return records;
    }
};

TEST_F(MergeCli, VerdictsOfEveryKind) {
    struct merge_case {
        const char* what;
        std::vector<std::vector<std::vector<uint8_t>>> takes;
        int status;
        std::string line;  // the table's line for record 3
        std::vector<uint8_t> record3;
    };
    // Takes a and c carry the same error, so between them no bit is in dispute and nothing points
    // to the fault. Between a and b two bits are in dispute, which leaves four combinations to try
    // against the checksum.
    auto a = tape, b = tape, c = tape;
    a[2] = flipped(tape[2], 40, 5);
    b[2] = flipped(tape[2], 90, 2);
    c[2] = flipped(tape[2], 40, 5);
    // With a third, different error each wrong bit stands in one copy of three, so the majority
    // for every bit is the true value.
    auto vote_c = tape;
    vote_c[2] = flipped(tape[2], 7, 1);
    auto hopeless = tape;
    // The flips change the sum by 1 and by 2, up or down, so the total change is 1 or 3 either way
    // and never cancels to zero.
    hopeless[2] = flipped(flipped(tape[2], 10, 0), 11, 1);  // changes the sum: checksum bad
    // Spells a bit as the table does, byte.bit=value, with the value taken from the undamaged
    // tape: the one the repair must settle on.
    const auto bit = [](size_t byte, int b) {
        return std::to_string(byte) + "." + std::to_string(b) + "=" +
               std::to_string((tape[2][byte] >> b) & 1);
    };
    auto missing = tape;
    missing.erase(missing.begin() + 2);
    // A record that is ok or repaired leaves the exit status at 0, and one that stays bad makes it
    // 2. A bad record still goes into the output as a take had it, so the number of records does
    // not change.
    for (const merge_case& m : std::vector<merge_case>{
             {"good in the second take",
              {a, tape},
              0,
              "     3     132     250  2        ok",
              tape[2]},
             {"missing from the first take",
              {missing, b, tape},
              0,
              "     3     132     250  3        ok",
              tape[2]},
             {"two bad copies differing in two bits",
              {a, b},
              0,
              "     3     132     250  -        repaired (bits " + bit(40, 5) + " " + bit(90, 2) +
                  ")",
              tape[2]},
             {"a vote of three bad copies",
              {a, b, vote_c},
              0,
              "     3     132     250  -        repaired (bits " + bit(7, 1) + " " + bit(40, 5) +
                  " " + bit(90, 2) + ")",
              tape[2]},
             {"bad in every take, the same way",
              {a, c},
              2,
              "     3     132     250  -        bad",
              a[2]},
             {"bad in one take and missing from the other",
              {hopeless, missing},
              2,
              "     3     132     250  -        bad",
              hopeless[2]},
         }) {
        const run_result r = merge(m.takes);
        EXPECT_EQ(r.status, m.status) << m.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(m.line + "\n"), std::string::npos) << m.what << "\n" << r.out;
        const auto records = merged();
        ASSERT_EQ(records.size(), tape.size()) << m.what;
        EXPECT_EQ(records[2], m.record3) << m.what;
        for (size_t i = 0; i < tape.size(); ++i) {
            if (i != 2) {
                EXPECT_EQ(records[i], tape[i]) << m.what << " record " << i;
            }
        }
    }
    EXPECT_NE(merge({a, b}).out.find("7 records: 6 ok, 1 repaired, 0 ambiguous, 0 bad\n"),
              std::string::npos);
}

TEST_F(MergeCli, OutputRulesAndErrors) {
    write_text(dir / "t.cas", image_of(tape));
    // The clash between output and take must be noticed before anything is written, as the
    // unchanged t.cas shows below.
    run_result r = run_program(tool_binary("tolvane-cas"),
                               {"merge", "t.cas", "t.cas", "-o", "t.cas"}, dir.path.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-cas: the output t.cas is the take t.cas itself\n");
    EXPECT_EQ(read_text(dir / "t.cas"), image_of(tape));
    write_text(dir / "bad.cas", "not an image");
    r = run_program(tool_binary("tolvane-cas"), {"merge", "t.cas", "bad.cas", "-o", "o.cas"},
                    dir.path.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "o.cas"));
    // One take alone is refused, as there is nothing to merge it with.
    r = run_program(tool_binary("tolvane-cas"), {"merge", "t.cas", "-o", "o.cas"},
                    dir.path.string());
    EXPECT_EQ(r.status, 1);
}

// Three takes of one tape, each with its own noise and a dropout in a different record: the
// merge gives the original image, record for record.
TEST_F(MergeCli, ThreeRealTakesMakeTheTapeWhole) {
    write_bytes(dir / "data.bin", sample_data(1400, 31));
    std::vector<std::string> args = {"merge"};
    for (int t = 1; t <= 3; ++t) {
        const std::string wav = "take" + std::to_string(t) + ".wav";
        // The seed gives each take its own noise, and the dropout position 3 + 4t gives 7, 11 and
        // 15, far enough apart to hit different records.
        ASSERT_EQ(run_program(tool_binary("tolvane-encode"),
                              {"--leader", "2", "--gap", "0.25", "--noise", "26", "--seed",
                               std::to_string(t), "--dropout", std::to_string(3 + 4 * t) + ",40,0",
                               "--file", "data.bin", wav},
                              dir.path.string())
                      .status,
                  0);
        ASSERT_EQ(run_program(tolvane_binary(), {wav}, dir.path.string()).status, 0);
        const std::string hex = read_text(dir / ("take" + std::to_string(t) + ".hex"));
        // Makes sure that each take really has a bad record; otherwise a single take could supply
        // the whole tape and the merge would prove nothing.
        EXPECT_NE(hex.find(" bad"), std::string::npos) << "take " << t << " lost nothing";
        args.push_back("take" + std::to_string(t) + ".cas");
    }
    args.insert(args.end(), {"-o", "out.cas"});
    const run_result r = run_program(tool_binary("tolvane-cas"), args, dir.path.string());
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(read_bytes(dir / "out.cas"), chunks), "");
    const auto records = cassette_records(sample_data(1400, 31));
    ASSERT_EQ(chunks.size(), 2 + records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(chunks[2 + i].payload, records[i]) << "record " << i;
    }
    const run_result files =
        run_program(tool_binary("tolvane-cas"), {"extract", "out.cas"}, dir.path.string());
    EXPECT_EQ(files.status, 0) << files.err;
    // Goes the whole way round: the data file comes back from the merged image with the bytes it
    // had before encoding.
    EXPECT_EQ(read_bytes(dir / "out-1.bin"), sample_data(1400, 31));
}

// Two errors whose changes cancel in the checksum: the truth and the copy with both errors
// pass it alike, so the record cannot be repaired.
TEST_F(MergeCli, CancellingErrorsLeaveTheRecordAmbiguous) {
    // Bit 3 of two bytes that differ in it: set in one take, cleared in the other.
    size_t x = 10, y = 11;
    // Takes the first byte from 10 on with bit 3 clear, where a flip adds 8 to the sum; the next
    // loop finds one with the bit set, where a flip takes 8 away. Neither loop has a bound, so
    // other tape data must still hold both kinds of byte.
    while (((tape[2][x] >> 3) & 1) != 0) {
        ++x;
    }
    while (((tape[2][y] >> 3) & 1) != 1 || y == x) {
        ++y;
    }
    auto a = tape, b = tape;
    a[2] = flipped(tape[2], x, 3);
    b[2] = flipped(tape[2], y, 3);
    const std::string bits =
        std::to_string(std::min(x, y)) + ".3 " + std::to_string(std::max(x, y)) + ".3";
    // Of the four combinations, the one with neither error and the one with both have the same sum
    // and pass; the two takes themselves are off by 8 and fail.
    const run_result r = merge({a, b});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(
        r.out.find("     3     132     250  -        ambiguous (2 of 4 combinations of bits " +
                   bits + " pass the checksum)\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("7 records: 6 ok, 0 repaired, 1 ambiguous, 0 bad\n"), std::string::npos);
    // What list shows of the result: the record is bad, and why.
    const run_result l =
        run_program(tool_binary("tolvane-cas"), {"list", "out.cas"}, dir.path.string());
    // The ambiguous record is stored with a bad checksum, so listing the merged image also ends
    // with status 2.
    EXPECT_EQ(l.status, 2);
    EXPECT_NE(l.out.find("checksum bad, merge: ambiguous (2 of 4 combinations of bits " + bits +
                         " pass the checksum)\n"),
              std::string::npos)
        << l.out;
    EXPECT_NE(l.out.find("7 records, 1 bad, 0 repaired and 1 ambiguous in merge, "),
              std::string::npos)
        << l.out;
}

// The result is used both to set the last byte of a record and to check it, so it must not depend
// on that byte.
uint8_t fold_checksum(const std::vector<uint8_t>& r) {
    return static_cast<uint8_t>(record_checksum(r.data(), static_cast<uint32_t>(r.size())));
}

// A tape of 41 records: 21 standard ones and 20 of 147 bytes, runs of 0x00, 0xFF and 0x55 among
// them.
std::vector<std::vector<uint8_t>> mixed_tape() {
    // 2500 bytes give 19 full records, a partial one and the end record, 21 in all. The filled
    // stretches, 400 and 300 bytes long, are long enough to make neighbouring records with the
    // same contents.
    std::vector<uint8_t> data = sample_data(2500, 9);
    std::fill(data.begin() + 300, data.begin() + 700, 0x00);
    std::fill(data.begin() + 900, data.begin() + 1200, 0xFF);
    std::vector<std::vector<uint8_t>> records = cassette_records(data);
    for (int k = 0; k < 20; ++k) {
        std::vector<uint8_t> r = sample_data(147, 100 + static_cast<uint32_t>(k));
        r[0] = r[1] = 0x55;
        // Holds for k = 1, 5, 9, 13 and 17: of these 1, 9 and 17 are filled with 0x55, and 5 and
        // 13 with 0x00. The fill runs over the last byte, so the checksum is set after it.
        if (k % 4 == 1) {
            std::fill(r.begin() + 2, r.end(), k % 8 == 1 ? 0x55 : 0x00);
        }
        r.back() = fold_checksum(r);
        records.push_back(r);
    }
    return records;
}

// Two takes each with `flips` bits changed in every record, never the same bit in both: a
// record is repaired only when exactly one combination of the disputed bits passes the
// checksum, and then it is the truth; else it stays ambiguous or bad and merge says so.
TEST_F(MergeCli, RandomErrorsNeverGiveAWrongRecord) {
    const auto truth = mixed_tape();
    ASSERT_EQ(truth.size(), 41u);
    for (const size_t flips : {size_t{1}, size_t{4}, size_t{10}}) {
        uint32_t seed = 12345;
        const auto next = [&](size_t below) {
            // A fixed generator, restarted for each number of flips, so that a failure can be
            // repeated. The shift drops the low bits, which vary least in such a generator.
            seed = seed * 1664525u + 1013904223u;
            return static_cast<size_t>(seed >> 8) % below;
        };
        std::vector<std::vector<uint8_t>> a = truth, b = truth;
        std::vector<bool> unique(truth.size(), false);  // one combination alone passes
        for (size_t i = 0; i < truth.size(); ++i) {
            std::vector<size_t> bits;
            // Draws distinct bits of the record: the first half goes to take a, the rest to take
            // b. As no bit is wrong in both, the two takes differ in exactly these bits and the
            // true value of each is in one of them.
            while (bits.size() < 2 * flips) {
                const size_t bit = next(truth[i].size() * 8);
                if (std::find(bits.begin(), bits.end(), bit) == bits.end()) {
                    bits.push_back(bit);
                }
            }
            for (size_t k = 0; k < bits.size(); ++k) {
                auto& r = k < flips ? a[i] : b[i];
                r[bits[k] / 8] ^= static_cast<uint8_t>(1 << (bits[k] % 8));
            }
            // Every combination of the disputed bits, tried here the slow way.
            size_t passes = 0;
            // One flip gives 2 disputed bits and 4 combinations, four flips give 8 bits and 256.
            // Ten flips give 20 bits, which are not tried: passes stays 0, so the test expects no
            // repair for any of those records.
            if (bits.size() <= 16) {
                for (uint32_t mask = 0; mask < (1u << bits.size()); ++mask) {
                    std::vector<uint8_t> c = truth[i];
                    for (size_t k = 0; k < bits.size(); ++k) {
                        if (mask & (1u << k)) {
                            c[bits[k] / 8] ^= static_cast<uint8_t>(1 << (bits[k] % 8));
                        }
                    }
                    passes += fold_checksum(c) == c.back() ? 1 : 0;
                }
            }
            // Mask 0 is the truth itself, which passes, so a count of one means that nothing else
            // does and a repair can give only the true record.
            unique[i] = passes == 1;
        }
        const run_result r = merge({a, b});
        const auto records = merged();
        ASSERT_EQ(records.size(), truth.size()) << flips;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);  // the heading
        bool all_repaired = true;
        for (size_t i = 0; i < truth.size(); ++i) {
            ASSERT_TRUE(std::getline(lines, line));
            const bool repaired = line.find(" repaired (") != std::string::npos;
            EXPECT_EQ(repaired, unique[i]) << flips << " flips: " << line;
            if (repaired) {
                EXPECT_EQ(records[i], truth[i]) << flips << " flips, record " << i + 1;
            } else {
                // A record that was not repaired comes from one of the takes, and both have wrong
                // bits in every record, so it must differ from the truth.
                EXPECT_NE(records[i], truth[i]) << flips << " flips: " << line;
            }
            all_repaired = all_repaired && repaired;
        }
        EXPECT_EQ(r.status, all_repaired ? 0 : 2) << flips;
    }
}

TEST_F(MergeCli, TakesOfDifferentTapesAreRefused) {
    // 5048 bytes make 40 data records and an end record, 41 in all, against the tape's 7.
    const auto other = cassette_records(sample_data(41 * 128 - 200, 77));
    auto other_bad = other;
    for (auto& r : other_bad) {
        // With the lowest bit of each checksum flipped, no record of this tape is good, so the
        // refusal cannot rest on two good records that differ; its message begins differently for
        // that reason.
        r.back() ^= 0x01;
    }
    // A take that merely stops early is no other tape: the merge goes through without --force and
    // gives all seven records.
    auto half = tape;
    half.resize(4);
    struct tapes_case {
        const char* what;
        std::vector<std::vector<uint8_t>> second;
        std::string message;  // how the refusal begins; empty: merged
    };
    for (const tapes_case& c : std::vector<tapes_case>{
             {"an unrelated tape", other,
              "tolvane-cas: take1.cas and take2.cas are not takes of one tape: record "},
             {"an unrelated tape, every record bad", other_bad,
              "tolvane-cas: take1.cas and take2.cas are not takes of one tape: only "},
             {"the tape's first records", half, ""},
         }) {
        const run_result r = merge({tape, c.second});
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << r.err;
            EXPECT_EQ(merged(), tape) << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        // rfind from position 0 tests that the message stands at the very start of the error
        // output.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(" (give --force to merge them anyway)\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "out.cas")) << c.what;
        const run_result forced = merge({tape, c.second}, {"--force"});
        EXPECT_EQ(forced.status, 2) << c.what << forced.out;
        EXPECT_TRUE(fs::exists(dir / "out.cas")) << c.what;
    }
    // The records named are those that differ, whatever a later take adds before them.
    auto changed = tape, later = tape;
    changed[3] = other[3];
    // The two junk records at the front of the third take move the merged positions by two, yet
    // the message must still give the records' numbers within their own takes, 4 and 4.
    later.insert(later.begin(), {noise, noise});
    const run_result r = merge({tape, changed, later});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tolvane-cas: take1.cas and take2.cas are not takes of one tape: record 4 of "
              "take1.cas and record 4 of take2.cas stand in one place, both with good checksums, "
              "but differ (give --force to merge them anyway)\n");
}

// Runs tolvane-cas with at most `limit` bytes of address space (none under the address
// sanitizer, which reserves far more); its exit status, or -1 when it did not exit.
int run_in_memory(const std::vector<std::string>& args, const fs::path& cwd, size_t limit) {
    const std::string program = tool_binary("tolvane-cas");
    const pid_t pid = ::fork();
    // The limit is set in the child, between fork and exec, so it binds the merge and not the test
    // program. Status 126 tells a limit that could not be set from a failed merge.
    if (pid == 0) {
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        const rlimit bound{limit, limit};
        if (!address_sanitized && ::setrlimit(RLIMIT_AS, &bound) != 0) {
            ::_exit(126);
        }
        exec_in(cwd, program, args);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, as when it aborts for lack of memory, has no exit status and
    // gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two takes of the longest image the size limit admits: the merge stays within 64 MB. (Under
// the address sanitizer, which bounds no memory here, a sixteenth of it keeps the test short.)
TEST_F(MergeCli, LongImageInLittleMemory) {
    std::vector<std::vector<uint8_t>> truth;
    std::string first = image_header("long"), second = image_header("long");
    const size_t size = address_sanitized ? size_t{1} << 20 : size_t{16} << 20;
    // A record takes 140 bytes in the file, 8 of chunk header and 132 of payload, so the loop
    // stops before the first image passes the limit. At 16 MiB that is nearly 120000 records.
    for (uint32_t k = 0; first.size() + 140 <= size; ++k) {
        std::vector<uint8_t> r = sample_data(132, k);
        r[0] = r[1] = 0x55;
        r[2] = 0xFC;
        // Two records in five have constant data, and those of one kind are identical throughout
        // the tape, so the alignment has many equal records to tell apart by their place.
        if (k % 5 < 2) {
            std::fill(r.begin() + 3, r.end() - 1, k % 5 == 0 ? 0x00 : 0xFF);
        }
        r.back() = fold_checksum(r);
        truth.push_back(r);
        // The first take is damaged at k = 500, 1500 and so on, the second at 7, 1007 and so on,
        // and the second lacks 3, 5003 and so on. These never meet, so each record has a good copy
        // somewhere and the merge must return the truth with status 0.
        first += chunk_bytes("data", k % 1000 == 500 ? flipped(r, 50, 2) : r, 250);
        if (k % 5000 != 3) {
            second += chunk_bytes("data", k % 1000 == 7 ? flipped(r, 9, 0) : r, 250);
        }
    }
    write_text(dir / "a.cas", first);
    write_text(dir / "b.cas", second);
    first.clear(), second.clear();
    EXPECT_EQ(run_in_memory({"merge", "--quiet", "a.cas", "b.cas", "-o", "out.cas"}, dir.path,
                            size_t{64} << 20),
              0);
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(read_bytes(dir / "out.cas"), chunks), "");
    ASSERT_EQ(chunks.size(), 2 + truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        ASSERT_EQ(chunks[2 + i].payload, truth[i]) << "record " << i + 1;
    }
}

// A take that stops early, of a tape whose every record is bad in both takes: too long a
// stretch for the whole programme, yet aligned record by record, through anchors on halves.
TEST_F(MergeCli, PartialTakeOfABadTape) {
    std::vector<std::vector<uint8_t>> first, second;
    for (uint32_t k = 0; k < 5000; ++k) {
        std::vector<uint8_t> r = sample_data(132, k + 1);
        r[0] = r[1] = 0x55;
        r[2] = 0xFC;
        // The stored checksum is off by one in both takes. The flips at 10.1 and 100.6 change the
        // sum by 2 and by 64, so no combination of them makes up the difference and every record
        // stays bad.
        r.back() = static_cast<uint8_t>(fold_checksum(r) ^ 0x01);
        first.push_back(flipped(r, 10, 1));
        if (k < 2000) {
            second.push_back(flipped(r, 100, 6));
        }
    }
    const run_result r = merge({first, second}, {"--quiet"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find("\n5000 records: 0 ok, 0 repaired, 0 ambiguous, 5000 bad\n"),
              std::string::npos);
    // Record 2000 is the last one in both takes. Both of its differing bits are named, so it was
    // still paired with its own copy at the end of the shorter take.
    EXPECT_NE(r.out.find("\n  2000     132     250  -        bad (no combination of bits 10.1 "
                         "100.6 passes the checksum)\n"),
              std::string::npos);
}

// Progress on standard error when it is a terminal, unless --quiet; none otherwise.
TEST_F(MergeCli, ProgressOnATerminalOnly) {
    write_text(dir / "a.cas", image_of(tape));
    const std::string cas = tool_binary("tolvane-cas");
    // The result is empty when no pseudo-terminal can be opened; the test is then skipped, as
    // progress could not show.
    const auto shown = run_on_terminal(cas, {"merge", "a.cas", "a.cas", "-o", "t.cas"}, dir.path);
    if (!shown) {
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    }
    EXPECT_EQ(shown->status, 0);
    // The carriage return at the front lets each progress message overwrite the one before it on
    // the same line.
    EXPECT_NE(shown->err.find("\rtolvane-cas: aligning take 2: 100%"), std::string::npos)
        << shown->err;
    const auto quiet =
        run_on_terminal(cas, {"merge", "-q", "a.cas", "a.cas", "-o", "q.cas"}, dir.path);
    EXPECT_EQ(quiet->status, 0);
    EXPECT_EQ(quiet->err.find("aligning"), std::string::npos) << quiet->err;
    // Here standard error is no terminal, so even without --quiet it must stay empty.
    const run_result plain = run_program(
        tool_binary("tolvane-cas"), {"merge", "a.cas", "a.cas", "-o", "p.cas"}, dir.path.string());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
}

// "fsk " chunks of the first take stay between the records they stood between.
TEST_F(MergeCli, SignalChunksKeepTheirPlace) {
    const std::vector<uint8_t> signal = {10, 0, 20, 0, 30, 0};
    std::string first = image_header("take 1");
    for (size_t i = 0; i < tape.size(); ++i) {
        // Record index 5 is damaged in the first take, so its data must come from the second take,
        // while the signal chunks exist in the first take alone.
        first += chunk_bytes("data", i == 5 ? flipped(tape[i], 20, 1) : tape[i], 250);
        if (i == 2) {
            first += chunk_bytes("fsk ", signal, 300);
        }
    }
    // A signal chunk with no payload after the last record: it has no record following it, and
    // must still come out at the end.
    first += chunk_bytes("fsk ", {}, 5000);
    write_text(dir / "take1.cas", first);
    write_text(dir / "take2.cas", image_of(tape, "take 2", 250));
    const run_result r =
        run_program(tool_binary("tolvane-cas"),
                    {"merge", "take1.cas", "take2.cas", "-o", "out.cas"}, dir.path.string());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The expected image is the first take with record index 5 mended, compared byte for byte, so
    // order, gaps and description count as well.
    std::string expected = image_header("take 1");
    for (size_t i = 0; i < tape.size(); ++i) {
        expected += chunk_bytes("data", tape[i], 250);
        if (i == 2) {
            expected += chunk_bytes("fsk ", signal, 300);
        }
    }
    expected += chunk_bytes("fsk ", {}, 5000);
    EXPECT_EQ(read_text(dir / "out.cas"), expected);
}

// Real images (147-byte records, a boot tape, three "fsk " chunks at the end) merged with
// themselves come through byte for byte.
TEST_F(MergeCli, RealImagesComeThroughUnchanged) {
    for (const char* name :
         {"Weihnachtsgruss_600XL-tape.cas", "ORileys_Mine_Datasoft_fujinet-test-v2.cas",
          "Zaxxon_USGold_fujinet-test-v1.cas", "Hello_BASIC_fujinet-test.cas"}) {
        const fs::path real = fs::path(TOLVANE_REAL_TAPES) / name;
        // Skipping leaves the whole test, so the images named after a missing one are not tried
        // either.
        if (!fs::exists(real)) {
            GTEST_SKIP() << real << " is not at hand";
        }
        fs::remove(dir / "out.cas");
        // With one file as both takes no bit is in dispute, so status 0 also means that every
        // record of the image is good by itself.
        const run_result r = run_program(tool_binary("tolvane-cas"),
                                         {"merge", real.string(), real.string(), "-o", "out.cas"},
                                         dir.path.string());
        EXPECT_EQ(r.status, 0) << name << r.out << r.err;
        EXPECT_EQ(read_bytes(dir / "out.cas"), read_bytes(real)) << name;
    }
}

}  // namespace
