// Merging takes of one tape: the alignment on its own, the merge's verdicts end to end, and
// three real takes that each lose different records making the original image again.
#include <gtest/gtest.h>

#include "alignment.h"
#include "image/checksum.h"
#include "image/chunks.h"
#include "image/record_layout.h"
#include "image_builder.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

const std::vector<std::vector<uint8_t>> tape = cassette_records(sample_data(700, 3));  // 7

std::vector<uint8_t> flipped(std::vector<uint8_t> r, size_t byte, int bit) {
    r[byte] ^= static_cast<uint8_t>(1 << bit);
    return r;
}

// Short junk, as noise decodes into.
const std::vector<uint8_t> noise = {0x13, 0x99, 0x02, 0x40};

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
    std::vector<std::vector<uint8_t>> missing = tape, extra = tape, split = tape;
    missing.erase(missing.begin() + 2);
    extra.insert(extra.begin() + 4, noise);
    split[5].resize(60);  // cut short
    split.insert(split.begin() + 6, {tape[5].begin() + 60, tape[5].end()});
    const auto columns =
        copies_of({take_of(tape), take_of(missing), take_of(extra), take_of(split)});
    // Every record of the tape has a column of its own, holding the takes' copies of it.
    for (size_t i = 0; i < tape.size(); ++i) {
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
            return c.front().first == 0 && c.front().second == tape[i];
        });
        ASSERT_NE(it, columns.end()) << i;
        std::vector<size_t> takes;
        for (const auto& [take, bytes] : *it) {
            takes.push_back(take);
            if (take != 3 || i != 5) {
                EXPECT_EQ(bytes, tape[i]) << "record " << i << " take " << take;
            }
        }
        const std::vector<size_t> expected =
            i == 2 ? std::vector<size_t>{0, 2, 3} : std::vector<size_t>{0, 1, 2, 3};
        EXPECT_EQ(takes, expected) << "record " << i;
    }
    EXPECT_EQ(columns.size(), tape.size() + 2);  // the noise record and the split-off part
}

struct MergeCli : testing::Test {
    temp_dir dir;
    run_result merge(const std::vector<std::vector<std::vector<uint8_t>>>& takes) {
        std::vector<std::string> args = {"merge"};
        for (size_t t = 0; t < takes.size(); ++t) {
            const std::string name = "take" + std::to_string(t + 1) + ".cas";
            write_text(dir / name, image_of(takes[t], "take " + std::to_string(t + 1), 250));
            args.push_back(name);
        }
        args.insert(args.end(), {"-o", "out.cas"});
        fs::remove(dir / "out.cas");  // each case makes its own
        return run_program(tool_binary("tolvane-cas"), args, dir.path.string());
    }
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
    auto a = tape, b = tape, c = tape;
    a[2] = flipped(tape[2], 40, 5);
    b[2] = flipped(tape[2], 90, 2);
    c[2] = flipped(tape[2], 40, 5);
    auto vote_c = tape;
    vote_c[2] = flipped(tape[2], 7, 1);
    auto hopeless = tape;
    hopeless[2] = flipped(flipped(tape[2], 10, 0), 11, 1);  // changes the sum: checksum bad
    const auto bit = [](size_t byte, int b) {
        return std::to_string(byte) + "." + std::to_string(b) + "=" +
               std::to_string((tape[2][byte] >> b) & 1);
    };
    auto missing = tape;
    missing.erase(missing.begin() + 2);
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
        ASSERT_EQ(run_program(tool_binary("tolvane-encode"),
                              {"--leader", "2", "--gap", "0.25", "--noise", "26", "--seed",
                               std::to_string(t), "--dropout", std::to_string(3 + 4 * t) + ",40,0",
                               "--file", "data.bin", wav},
                              dir.path.string())
                      .status,
                  0);
        ASSERT_EQ(run_program(tolvane_binary(), {wav}, dir.path.string()).status, 0);
        const std::string hex = read_text(dir / ("take" + std::to_string(t) + ".hex"));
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
    EXPECT_EQ(read_bytes(dir / "out-1.bin"), sample_data(1400, 31));
}

}  // namespace
