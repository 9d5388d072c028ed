// Byte decoding by bit cells, the checksum and the listing line, on crafted tables.
#include <gtest/gtest.h>

#include "decoder/byte_decoding.h"
#include "image/checksum.h"
#include "memory_conversion.h"

namespace {

struct decoded {
    std::vector<uint8_t> bytes;
    uint32_t ndx;
    uint32_t bytes_processed;
};

// Decodes entries 0 to element_count - 1 at bit length 74 (threshold 40).
decoded decode(memory_conversion& m, uint32_t element_count, uint32_t bit_length = 74) {
    record_state r;
    r.element_count = element_count;
    r.bit_length = bit_length;
    r.bit_threshold = bit_length * 55 / 100;
    decode_record(m.c, r);
    const uint8_t* p = m.c.chunk.payload();
    return {std::vector<uint8_t>(p, p + r.payload_len), r.ndx, r.bytes_processed};
}

TEST(ByteDecoding, AlternatingRunsAre0x55) {
    memory_conversion m;
    m.set_table_size(6, {0, 74, 74});
    m.entry(0).mark = 3000;
    m.entry(5).mark = 3000;
    const decoded d = decode(m, 5);
    EXPECT_EQ(d.bytes, std::vector<uint8_t>{0x55});
    EXPECT_EQ(d.ndx, 5u);
    EXPECT_EQ(d.bytes_processed, 1u);
}

TEST(ByteDecoding, LongRunsGiveAllZerosAndAllOnes) {
    memory_conversion zeros;
    zeros.set_table({{0, 3000, 666}, {0, 74, 74}, {0, 3000, 0}});
    EXPECT_EQ(decode(zeros, 2).bytes, (std::vector<uint8_t>{0x00, 0xFF}));

    memory_conversion ones;
    ones.set_table({{0, 3000, 74}, {0, 666, 74}, {0, 3000, 0}});
    EXPECT_EQ(decode(ones, 2).bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
}

// The stop bit and idle mark after it are dropped; the next byte starts at the next space.
TEST(ByteDecoding, IdleMarkBetweenBytesIsDropped) {
    memory_conversion m;
    m.set_table({{0, 3000, 666}, {0, 500, 74}, {0, 666, 74}, {0, 3000, 0}});
    EXPECT_EQ(decode(m, 3).bytes, (std::vector<uint8_t>{0x00, 0xFF, 0xFF}));
}

// Exactly the threshold holds no cell, one sample more holds one: 8 cells then a space stop
// cell (0x7F), or 9 cells and a clean byte (0xFF).
TEST(ByteDecoding, ThresholdDecidesTheLastCell) {
    memory_conversion at(44100);
    at.set_table({{0, 3000, 74}, {0, 7 * 74 + 74 + 40, 74}, {0, 3000, 0}});
    EXPECT_EQ(decode(at, 2).bytes.front(), 0x7F);

    memory_conversion over(44100);
    over.set_table({{0, 3000, 74}, {0, 7 * 74 + 74 + 41, 74}, {0, 3000, 0}});
    EXPECT_EQ(decode(over, 2).bytes.front(), 0xFF);
}

TEST(ByteDecoding, DiagnosticsShowRunsAndBits) {
    memory_conversion m;
    m.c.diagnostics = true;
    m.set_table({{0, 3000, 74}, {3074, 222, 148}, {3444, 296, 74}, {3814, 3000, 0}});
    EXPECT_EQ(decode(m, 3).bytes, (std::vector<uint8_t>{0xE7, 0xFF}));
    EXPECT_EQ(m.out.text(),
              "Offset 0 ndx 0  74  222 111 148 00 296 111\nByte e7 sum 740.\n"
              "Offset 3444 ndx 2  74  3000 11111111\nByte ff sum 3074.\n");
}

// A table that ends inside a byte: the missing cells are taken as mark, nothing past the last
// entry is read, and decoding ends.
TEST(ByteDecoding, MissingCellsAtTheEndOfTheTableAreMarks) {
    memory_conversion m;
    m.c.diagnostics = true;
    m.set_table({{0, 3000, 74}, {3074, 222, 148}});
    m.entry(2) = {0, 0xDEAD, 0xBEEF};  // stale: must not be read
    const decoded d = decode(m, 1);
    EXPECT_EQ(d.bytes, std::vector<uint8_t>{0xE7});
    EXPECT_EQ(d.bytes_processed, 1u);
    EXPECT_EQ(m.out.text(), "Offset 0 ndx 0  74  222 111 148 00111\nByte e7 sum 444.\n");
}

TEST(ByteDecoding, TenthCellAsSpaceThenTheTableEnds) {
    memory_conversion m;
    m.set_table({{0, 3000, 74}, {0, 74 * 8, 74 * 3}});
    EXPECT_EQ(decode(m, 1).bytes, std::vector<uint8_t>{0x7F});
}

TEST(Checksum, EndAroundCarry) {
    EXPECT_EQ(record_checksum(std::vector<uint8_t>{0xFF, 0x02, 0}.data(), 3), 0x02u);
    EXPECT_EQ(record_checksum(std::vector<uint8_t>{0x80, 0x90, 0}.data(), 3), 0x11u);
    EXPECT_EQ(record_checksum(std::vector<uint8_t>{0x42}.data(), 1), 0u);
    EXPECT_EQ(record_checksum(std::vector<uint8_t>(131, 0xFF).data(), 131), 0xFFu);
}

void list(memory_conversion& m, const std::vector<uint8_t>& bytes, uint32_t prwt_ms) {
    std::copy(bytes.begin(), bytes.end(), m.c.chunk.payload());
    record_state r;
    r.payload_len = r.bytes_processed = static_cast<uint32_t>(bytes.size());
    list_record(m.c, r, prwt_ms);
}

TEST(HexListing, RecordLines) {
    struct line_case {
        std::vector<uint8_t> bytes;
        uint32_t gap;
        const char* line;
    };
    for (const line_case& l :
         {line_case{{0x80, 0x90, 0x11}, 250, "00250 3 80 90 11 11 ok\n"},
          line_case{{0x00}, 7, "00007 1 00 00 ok\n"},
          line_case{{0x05}, 70000, "70000 1 05 00 bad\n"},
          line_case{{0xFF, 0x02, 0x03}, 123456, "123456 3 ff 02 03 02 bad\n"}}) {
        memory_conversion m;
        list(m, l.bytes, l.gap);
        EXPECT_EQ(m.hex.text(), l.line);
        EXPECT_EQ(m.out.text(), "");
    }
}

TEST(HexListing, BadChecksumIsReportedWithDiagnostics) {
    memory_conversion m;
    m.c.diagnostics = true;
    list(m, {0x01, 0x02}, 5);
    EXPECT_EQ(m.out.text(), "\nBad checksum!\n");
}

}  // namespace

namespace {

// Without diagnostics a run's cells are counted at once: the bytes, the entries used and the
// count agree with the cell-by-cell way the diagnostics take, on runs of every length around the
// cell edges, zero-cell runs, runs of a leader's length and tables that end inside a byte.
TEST(ByteDecoding, CellsCountedAtOnceAsOneByOne) {
    uint32_t state = 99;
    for (const uint32_t bit_length : {74u, 37u, 1u}) {
        for (uint32_t round = 0; round < 200; ++round) {
            const uint32_t entries = 2 + round % 40;
            std::vector<sample_entry> table(entries);
            for (sample_entry& e : table) {
                state = state * 1103515245u + 12345u;
                const uint32_t cells = (state >> 16) % 12;
                const int jitter = static_cast<int>((state >> 8) % 9) - 4;
                auto run = [&](uint32_t n) {
                    return static_cast<uint32_t>(
                        std::max(0, static_cast<int>(n * bit_length) + jitter));
                };
                // Now and then a leader's or a silence's length, past 2^16 samples.
                e.mark = (state >> 4) % 23 == 0 ? 65536 + (state >> 8) % 300000 : run(cells);
                e.space = run((state >> 20) % 11);
            }
            auto run_with = [&](bool diagnostics) {
                memory_conversion m;
                m.set_table_size(entries, table[0]);
                for (uint32_t i = 0; i < entries; ++i) {
                    m.entry(i) = table[i];
                }
                m.c.diagnostics = diagnostics;
                return decode(m, entries - round % 2, bit_length);
            };
            const decoded counted = run_with(false);
            const decoded stepped = run_with(true);
            ASSERT_EQ(counted.bytes, stepped.bytes) << bit_length << " round " << round;
            ASSERT_EQ(counted.ndx, stepped.ndx) << bit_length << " round " << round;
            ASSERT_EQ(counted.bytes_processed, stepped.bytes_processed);
        }
    }
}

}  // namespace
