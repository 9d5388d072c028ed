// Glitch cleanup and the raw listing on crafted tables.
#include <gtest/gtest.h>

#include "decoder/glitch_cleanup.h"
#include "decoder/process_record.h"
#include "entry_compare.h"
#include "memory_conversion.h"

namespace {

std::vector<sample_entry> table_of(memory_conversion& m) {
    return std::vector<sample_entry>(m.c.table.sample_tbl.get(),
                                     m.c.table.sample_tbl.get() + m.c.table.sample_tbl_ndx + 1);
}

uint32_t clean(memory_conversion& m) {
    record_state r;
    clean_up_glitches(m.c, r);
    return r.element_count;
}

// Entries that follow one another from a gap of 2000 samples, ending in a long mark.
void set_runs(memory_conversion& m, const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    uint32_t pos = 0;
    for (uint32_t i = 0; i < runs.size(); ++i) {
        m.entry(i) = {pos, runs[i].first, runs[i].second};
        pos += runs[i].first + runs[i].second;
    }
    m.c.table.sample_tbl_ndx = static_cast<uint32_t>(runs.size() - 1);
}

TEST(GlitchCleanup, GlitchLimitAtBothRates) {
    for (const uint32_t rate : {44100u, 22050u}) {
        const uint32_t limit = rate == 44100 ? 40 : 20;
        const uint32_t gap = rate == 44100 ? 2000 : 1000;
        memory_conversion at_limit(rate);
        set_runs(at_limit, {{gap, 74}, {limit, 74}, {74, limit}, {gap, 0}});
        EXPECT_EQ(clean(at_limit), 3u);
        EXPECT_EQ(at_limit.c.table.sample_tbl_ndx, 3u);

        // A mark one sample short merges into the space before it; a short space into the mark.
        memory_conversion below(rate);
        set_runs(below, {{gap, 74}, {limit - 1, 74}, {74, limit - 1}, {gap, 0}});
        EXPECT_EQ(clean(below), 1u);
        // Entry 1's mark merges into entry 0's space, then entry 1's space into its mark.
        EXPECT_EQ(table_of(below),
                  (std::vector<sample_entry>{{0, gap, 74 + limit - 1 + 74},
                                             {gap + 74 + limit - 1 + 74, 74 + limit - 1 + gap, 0}}))
            << rate;
    }
}

TEST(GlitchCleanup, LongMarkEndsTheRecordButNotInEntryZero) {
    for (const uint32_t rate : {44100u, 22050u}) {
        const uint32_t long_mark = rate == 44100 ? 1000 : 500;
        memory_conversion at_limit(rate);
        set_runs(at_limit, {{3000, 74}, {74, 74}, {long_mark, 74}, {74, 74}, {3000, 0}});
        EXPECT_EQ(clean(at_limit), 4u) << rate;

        memory_conversion over(rate);
        set_runs(over, {{3000, 74}, {74, 74}, {long_mark + 1, 74}, {74, 74}, {3000, 0}});
        EXPECT_EQ(clean(over), 2u) << rate;
        EXPECT_EQ(over.c.table.sample_tbl_ndx, 4u);
    }
}

// Each merge, as a table: the runs before, the element count and the cleaned table after.
TEST(GlitchCleanup, MergesOfEveryKind) {
    struct merge_case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        uint32_t element_count;
        std::vector<sample_entry> after;  // the whole table, to sample_tbl_ndx
    };
    for (const merge_case& c : std::vector<merge_case>{
             {"a short space before a longer mark merges into the mark",
              {{2000, 74}, {74, 20}, {74, 74}, {2000, 0}},
              2,
              {{0, 2000, 74}, {2074, 168, 74}, {2316, 2000, 0}}},
             {"a short space and a short mark merge into the space",
              {{2000, 74}, {74, 20}, {30, 74}, {2000, 0}},
              2,
              {{0, 2000, 74}, {2074, 74, 124}, {2272, 2000, 0}}},
             // Each merge re-examines the same entry.
             {"a burst collapses into one entry, one entry at a time",
              {{2000, 74}, {74, 10}, {10, 10}, {10, 74}, {74, 74}, {2000, 5}},
              3,
              {{0, 2000, 74}, {2074, 74, 114}, {2262, 74, 74}, {2410, 2000, 5}}},
             {"a merge into the mark can make a long mark, which ends the record there",
              {{3000, 74}, {74, 74}, {600, 10}, {600, 74}, {74, 74}, {3000, 0}},
              2,
              {{0, 3000, 74}, {3074, 74, 74}, {3222, 1210, 74}, {4506, 74, 74}, {4654, 3000, 0}}},
             {"the short mark of the last entry is merged without a move",
              {{3000, 74}, {74, 74}, {74, 74}, {30, 0}},
              2,
              {{0, 3000, 74}, {3074, 74, 74}, {3222, 74, 104}}},
         }) {
        memory_conversion m;
        set_runs(m, c.runs);
        EXPECT_EQ(clean(m), c.element_count) << c.what;
        EXPECT_EQ(table_of(m), c.after) << c.what;
    }
}

TEST(GlitchCleanup, SingleEntryTableIsLeftAlone) {
    memory_conversion m;
    m.c.diagnostics = true;
    m.c.fsk_table = true;
    m.set_table({{0, 5, 7}});
    process_record(m.c);
    EXPECT_EQ(table_of(m), (std::vector<sample_entry>{{0, 5, 7}}));
    EXPECT_EQ(m.out.text(), "");
    EXPECT_EQ(m.fsk.text(), "");
}

// Every call lists its whole table; a pair split over two calls gets its space from the next.
TEST(FskTable, OpenAndClosingLinesAcrossCalls) {
    memory_conversion m;
    m.c.fsk_table = true;
    m.c.fsk_line_start = true;
    m.c.tracker.class_len = 8;
    list_raw_table((m.set_table({{0, 2000, 74}, {2074, 74, 74}, {2222, 1500, 12}}), m.c), true);
    EXPECT_EQ(m.fsk.text(), "00000000 02000 00074\n00002074 00074 00074\n00002222 01500 ");
    EXPECT_FALSE(m.c.fsk_line_start);

    m.set_table({{2222, 1500, 80}, {3802, 123456, 0}});
    m.c.tracker.class_len = 0;  // the final call ends the last line itself
    list_raw_table(m.c, true);
    EXPECT_EQ(m.fsk.text(),
              "00000000 02000 00074\n00002074 00074 00074\n00002222 01500 00080\n"
              "00003802 123456 00000\n");

    const std::string listed = m.fsk.text();
    list_raw_table(m.c, false);
    EXPECT_EQ(m.fsk.text(), listed);  // nothing more without list_fsk
}

TEST(FskTable, DiagnosticsListTheRawTable) {
    memory_conversion m;
    m.c.diagnostics = true;
    m.set_table({{0, 2000, 74}, {2074, 30, 40}});
    list_raw_table(m.c, true);
    EXPECT_EQ(m.out.text(),
              "\nIn process_record() sample_tbl_ndx = 1\nNow cleaning up glitches.\n"
              "ndx 0 Position 0 Mark 2000, Space 74.\nndx 1 Position 2074 Mark 30, Space 40.\n");
    EXPECT_EQ(m.fsk.text(), "");
}

}  // namespace
