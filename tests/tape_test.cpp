// The cassette handler's record layout and the image reader.
#include <gtest/gtest.h>

#include "image/checksum.h"
#include "image/chunks.h"
#include "tape.h"
#include "tape_wav.h"

namespace {

TEST(CassetteRecords, FullPartialAndEndRecords) {
    struct layout {
        size_t size;
        std::vector<uint8_t> controls;
        uint8_t partial_count;
    };
    for (const layout& l :
         {layout{0, {0xFE}, 0}, layout{1, {0xFA, 0xFE}, 1}, layout{127, {0xFA, 0xFE}, 127},
          layout{128, {0xFC, 0xFE}, 0}, layout{129, {0xFC, 0xFA, 0xFE}, 1}}) {
        const std::vector<uint8_t> data = sample_data(l.size);
        const auto records = cassette_records(data);
        ASSERT_EQ(records.size(), l.controls.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const std::vector<uint8_t>& r = records[i];
            ASSERT_EQ(r.size(), 132u);
            EXPECT_EQ(r[0], 0x55);
            EXPECT_EQ(r[1], 0x55);
            EXPECT_EQ(r[2], l.controls[i]);
            EXPECT_EQ(r[131], record_checksum(r.data(), 132));
            const size_t from = 128 * i;
            const size_t count = r[2] == 0xFC ? 128 : r[2] == 0xFA ? l.partial_count : 0;
            EXPECT_TRUE(std::equal(r.begin() + 3, r.begin() + 3 + count, data.begin() + from));
            if (r[2] == 0xFA) {
                EXPECT_EQ(r[130], l.partial_count);
            }
        }
    }
}

TEST(ImageReader, ChunksWithTheirOffsets) {
    const std::string text = std::string("FUJI\2\0\0\0hi", 10) +
                             std::string("baud\0\0\x58\x02", 8) +
                             std::string("data\1\0\xFA\0\x7F", 9);
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(std::vector<uint8_t>(text.begin(), text.end()), chunks), "");
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].offset, 10u);
    EXPECT_EQ(chunks[1].aux, 600);
    EXPECT_EQ(chunks[2].offset, 18u);
    EXPECT_EQ(chunks[2].aux, 250);
    EXPECT_EQ(chunks[2].payload, std::vector<uint8_t>{0x7F});
}

TEST(ImageReader, BaudChunksSetTheRateOfLaterRecords) {
    std::vector<cas_chunk> chunks(4);
    chunks[0].id = "FUJI";
    chunks[1].id = "data";
    chunks[2].id = "baud";
    chunks[2].aux = 300;
    chunks[3].id = "data";
    chunks[3].aux = 1500;
    std::vector<std::string> warnings;
    const auto blocks = blocks_from_image(chunks, warnings);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].baud, 600u);
    EXPECT_EQ(blocks[1].baud, 300u);
    EXPECT_DOUBLE_EQ(blocks[1].gap_seconds, 1.5);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
