// Whole process_record calls: data chunks, gaps, the skip path and the carry-over.
#include <gtest/gtest.h>

#include "decoder/process_record.h"
#include "entry_compare.h"
#include "image/chunks.h"
#include "memory_conversion.h"
#include "table_builder.h"

namespace {

const std::vector<uint8_t> record = {0x55, 0x55, 0xFC, 0x01, 0x02, 0xAA};  // a good checksum

std::vector<cas_chunk> chunks_of(memory_conversion& m) {
    const std::string text = std::string("FUJI\0\0\0\0", 8) + m.cas.text();
    const std::vector<uint8_t> image(text.begin(), text.end());
    std::vector<cas_chunk> chunks;
    EXPECT_EQ(parse_cas(image, chunks), "");
    chunks.erase(chunks.begin());
    return chunks;
}

// A record after `gap` samples of tone, followed by the long mark that ends it.
void load_record(memory_conversion& m, uint32_t gap, const std::vector<uint8_t>& bytes) {
    table_builder t;
    t.tone(gap);
    t.bytes(bytes);
    t.tone(2000);
    t.run(false, 12);  // the first space cycle of the next record
    t.load(m.c.table);
    m.c.tracker.class_len = 12;
}

TEST(RecordEmission, GapsInMillisecondsAndTheirSixteenBitAux) {
    struct gap_case {
        uint32_t samples;
        uint32_t ms;
        uint16_t aux;
    };
    // Past 97 s a 32-bit product would wrap; gaps beyond 65535 ms fill the 16-bit aux.
    for (const gap_case& g :
         {gap_case{3 * 44100, 3000, 3000}, gap_case{11025, 250, 250},
          gap_case{65535 * 441 / 10 + 1, 65535, 65535}, gap_case{70 * 44100, 70000, 65535},
          gap_case{100 * 44100, 100000, 65535}, gap_case{1000 * 44100, 1000000, 65535}}) {
        memory_conversion m;
        m.c.diagnostics = true;
        load_record(m, g.samples, record);
        process_record(m.c);
        const std::vector<cas_chunk> chunks = chunks_of(m);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].aux, g.aux);
        EXPECT_EQ(chunks[0].payload, record);
        char field[16];
        std::snprintf(field, sizeof field, "%.5u", g.ms);
        EXPECT_EQ(m.hex.text(), std::string(field) + " 6 55 55 fc 01 02 aa aa ok\n");
        EXPECT_NE(m.out.text().find("PRWT is " + std::to_string(g.ms) + " milliseconds.\n"),
                  std::string::npos);
    }
}

TEST(RecordEmission, ChunkHeaderBytes) {
    memory_conversion m;
    load_record(m, 3 * 44100, record);
    process_record(m.c);
    EXPECT_EQ(m.cas.text().substr(0, 8), std::string("data\x06\0\xB8\x0B", 8));
}

TEST(RecordEmission, BadRecordIsStillWrittenAndListed) {
    memory_conversion m;
    const std::vector<uint8_t> bad = {0x55, 0x55, 0xFC, 0x01, 0x02, 0x00};
    load_record(m, 44100, bad);
    process_record(m.c);
    ASSERT_EQ(chunks_of(m).size(), 1u);
    EXPECT_EQ(chunks_of(m)[0].payload, bad);
    EXPECT_EQ(m.hex.text(), "01000 6 55 55 fc 01 02 00 aa bad\n");
}

TEST(RecordEmission, DiagnosticsAfterTheListing) {
    memory_conversion m;
    m.c.diagnostics = true;
    load_record(m, 44100, record);
    process_record(m.c);
    const std::string out = m.out.text();
    EXPECT_NE(out.find("\nByte aa sum "), std::string::npos);
    EXPECT_EQ(out.substr(out.find("PRWT")),
              "PRWT is 1000 milliseconds.\nLeaving process_record() with 6 bytes processed.\n");
}

// The usual call keeps only the long mark, as entry 0, with its position.
TEST(CarryOver, LongMarkBecomesEntryZero) {
    memory_conversion m;
    load_record(m, 44100, record);
    const sample_entry last = m.entry(m.c.table.sample_tbl_ndx);
    process_record(m.c);
    EXPECT_EQ(m.c.table.sample_tbl_ndx, 0u);
    EXPECT_EQ(m.entry(0), last);
}

TEST(CarryOver, EntriesFromAnInnerLongMarkAreKept) {
    memory_conversion m;
    m.set_table_size(15, {0, 74, 74});
    for (uint32_t i = 0; i < 15; ++i) {
        m.entry(i).position = 1000 * i;
    }
    m.entry(0).mark = 3000;
    m.entry(10).mark = 2000;
    m.c.tracker.class_len = 12;
    process_record(m.c);
    EXPECT_EQ(m.c.table.sample_tbl_ndx, 4u);
    EXPECT_EQ(m.entry(0), (sample_entry{10000, 2000, 74}));
    EXPECT_EQ(m.entry(4), (sample_entry{14000, 74, 74}));
}

// Fewer than five entries before the long mark: noise, folded into the next gap.
TEST(SkipPath, NoiseIsFoldedIntoTheNextGap) {
    memory_conversion m;
    m.c.diagnostics = true;
    m.set_table({{0, 3000, 100},
                 {3100, 50, 60},
                 {3210, 70, 80},
                 {3360, 2000, 90},
                 {5450, 74, 74},
                 {5598, 74, 74},
                 {5746, 74, 74},
                 {5894, 74, 74}});
    m.c.table.sample_pos = 6042;
    m.c.tracker.class_len = 8;
    process_record(m.c);
    EXPECT_EQ(m.err.text(), "At 00006042 skipping noise or bad data.\n");
    EXPECT_EQ(m.c.table.sample_tbl_ndx, 4u);
    EXPECT_EQ(m.entry(0), (sample_entry{3360, 2000 + 3100 + 110 + 150, 90}));
    EXPECT_EQ(m.entry(4), (sample_entry{5894, 74, 74}));
    EXPECT_EQ(m.cas.text(), "");
    EXPECT_EQ(m.hex.text(), "");
    const std::string out = m.out.text();
    EXPECT_EQ(out.substr(out.find("At 00006042 bit")),
              "At 00006042 bit length = 1, baudrate = 44100.\n"
              "Leaving process_record() with 0 bytes processed.\n");
}

TEST(SkipPath, NoiseMessageWithoutDiagnostics) {
    memory_conversion m;
    m.set_table({{0, 3000, 100}, {3100, 2000, 90}});
    m.c.table.sample_pos = 5190;
    m.c.tracker.class_len = 8;
    process_record(m.c);
    EXPECT_EQ(m.err.text(), "At 00005190 skipping noise or bad data.\n");
    EXPECT_EQ(m.out.text(), "");
    EXPECT_EQ(m.c.table.sample_tbl_ndx, 0u);
    EXPECT_EQ(m.entry(0), (sample_entry{3100, 5100, 90}));
}

// The cleanup can merge a table down to entry 0; the skip then leaves it as it is.
TEST(SkipPath, TableMergedToOneEntryIsLeftAsItIs) {
    memory_conversion m;
    m.set_table({{0, 3000, 100}, {3100, 10, 100}});
    m.c.tracker.class_len = 8;
    process_record(m.c);
    EXPECT_EQ(m.c.table.sample_tbl_ndx, 0u);
    EXPECT_EQ(m.entry(0), (sample_entry{0, 3000, 210}));
    EXPECT_EQ(m.err.text(), "At 00000000 skipping noise or bad data.\n");
}

// At the end of the data, a record behind a long mark inside the last table is decoded too;
// the FSK lines of that table are written once.
TEST(FinalCall, RecordsCarriedOverAreDecoded) {
    memory_conversion m;
    m.c.fsk_table = true;
    m.c.fsk_line_start = true;
    table_builder t;
    t.tone(3000);
    t.bytes(record);
    t.tone(2000);
    t.bytes({0x55, 0x55, 0xFE, 0xAA, 0x54});
    t.tone(500);
    t.load(m.c.table);
    m.c.tracker.class_len = 0;
    process_record(m.c);
    ASSERT_EQ(chunks_of(m).size(), 1u);
    EXPECT_GT(m.c.table.sample_tbl_ndx, 0u);
    const std::string fsk = m.fsk.text();

    drain_carried_records(m.c);
    const std::vector<cas_chunk> chunks = chunks_of(m);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].payload, (std::vector<uint8_t>{0x55, 0x55, 0xFE, 0xAA, 0x54}));
    // The gap holds the checksum byte's last data bit and stop bit (both mark) and the tone.
    EXPECT_EQ(chunks[1].aux, (74 + 74 + 2000) * 1000 / 44100);
    EXPECT_EQ(m.c.table.sample_tbl_ndx, 0u);
    EXPECT_EQ(m.fsk.text(), fsk);
    EXPECT_EQ(m.hex.text(), "00068 6 55 55 fc 01 02 aa aa ok\n00048 5 55 55 fe aa 54 54 ok\n");
}

TEST(FinalCall, NothingCarriedOverMakesNoFurtherCall) {
    memory_conversion m;
    m.c.diagnostics = true;
    m.set_table({{0, 5, 7}});
    drain_carried_records(m.c);
    EXPECT_EQ(m.out.text(), "");
}

}  // namespace

namespace {

// The FSK table file's lines as process_record writes them: position, mark and space of each pair.
std::vector<sample_entry> fsk_pairs(const std::string& fsk) {
    std::vector<sample_entry> pairs;
    const char* p = fsk.c_str();
    unsigned long pos = 0, mark = 0, space = 0;
    int used = 0;
    while (std::sscanf(p, "%lu %lu %lu%n", &pos, &mark, &space, &used) == 3) {
        pairs.push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(mark),
                         static_cast<uint32_t>(space)});
        p += used;
    }
    return pairs;
}

}  // namespace

// A dropout in a short gap splits its tone; the cleanup joins it again into a long mark in
// mid-table, so the call that decodes the first record carries the second one over whole. The
// next call lists only what came after: every pair appears once, positions keep rising.
TEST(FskTable, EachPairIsListedOnceWhenMoreThanTheOpenEntryIsCarried) {
    table_builder t;
    t.tone(3000);
    t.bytes(record);
    t.tone(600);  // the gap: 600 + 5 + 600 samples, each part shorter than a long mark
    t.run(false, 5);
    t.tone(600);
    t.bytes({0x55, 0x55, 0xFE, 0xAA, 0x54});
    t.tone(2000);
    t.run(false, 12);
    memory_conversion m;
    m.c.fsk_table = true;
    m.c.fsk_line_start = true;
    t.load(m.c.table);
    m.c.tracker.class_len = 12;
    process_record(m.c);
    ASSERT_EQ(chunks_of(m).size(), 1u);
    ASSERT_GT(m.c.table.sample_tbl_ndx, 5u);  // the whole second record was carried over

    // The run loop goes on: the open entry's space completes, a third record and its gap follow.
    table_builder more;
    more.run(true, 1);  // stands for the open entry; dropped below
    more.run(false, 74 - 12);
    more.bytes({0x55, 0x55, 0xFE, 0xAA, 0x54});
    more.tone(2000);
    more.run(false, 12);
    sample_table& table = m.c.table;
    uint32_t& ndx = table.sample_tbl_ndx;
    const uint32_t base = table.sample_tbl[ndx].position + table.sample_tbl[ndx].mark - 1;
    table.sample_tbl[ndx].space += more.entries[0].space;
    for (size_t i = 1; i < more.entries.size(); ++i) {
        sample_entry e = more.entries[i];
        e.position += base;
        table.sample_tbl[++ndx] = e;
    }
    process_record(m.c);
    m.c.tracker.class_len = 0;
    process_record(m.c);
    EXPECT_EQ(chunks_of(m).size(), 3u);

    const std::vector<sample_entry> pairs = fsk_pairs(m.fsk.text());
    ASSERT_EQ(pairs.size(), t.entries.size() + more.entries.size() - 1);
    for (size_t i = 1; i < pairs.size(); ++i) {
        EXPECT_GT(pairs[i].position, pairs[i - 1].position) << "line " << i;
    }
    // The pair that straddled the calls, with the whole of its space.
    EXPECT_EQ(pairs[t.entries.size() - 1].space, 12 + more.entries[0].space);
}
