// The bit length from the 20 sync runs, its window and its report lines.
#include <gtest/gtest.h>

#include "decoder/bit_timing.h"
#include "memory_conversion.h"

namespace {

// Eleven entries whose 20 sync runs are `run` samples each, but entry 0's space, which makes
// the sum come out at `sum`.
void set_sync_runs(memory_conversion& m, uint32_t run, uint32_t sum) {
    // The 20 runs are the space of entry 0, both runs of entries 1 to 9 and the mark of entry 10.
    m.set_table_size(12, {0, run, run});
    // Nineteen runs are fixed at `run`, so this space takes up the rest: for run 52 and sum 1039
    // it is 1039 - 988 = 51. `sum` must be at least 19 * run, or the unsigned subtraction wraps.
    m.entry(0) = {0, 3000, sum - 19 * run};
    // This mark lies past the 20 summed runs, so its 3000 samples don't shift the average.
    m.entry(11).mark = 3000;
}

struct measured {
    bool accepted;
    uint32_t bit_length;
    uint32_t bit_threshold;
};

// `element_count` is the index of the last entry, one less than the table size: 11 for the 12
// entries of set_sync_runs.
measured measure(memory_conversion& m, uint32_t element_count) {
    record_state r;
    r.element_count = element_count;
    const bool accepted = measure_bit_length(m.c, r);
    return {accepted, r.bit_length, r.bit_threshold};
}

TEST(BitTiming, WindowAtBothRates) {
    struct window_case {
        uint32_t rate, run, sum, bit_length;
    };
    // Each pair straddles one edge of the window. The average is cut to a whole number: 1039 / 20
    // gives 51, below 52, so the nominal 74 is taken, while 1759 / 20 gives 87 and still passes.
    // At 22050 the window is 26 to 43 and the nominal length 37.
    for (const window_case& w :
         {window_case{44100, 52, 1039, 74}, window_case{44100, 52, 1040, 52},
          window_case{44100, 87, 1759, 87}, window_case{44100, 88, 1760, 74},
          window_case{22050, 26, 519, 37}, window_case{22050, 26, 520, 26},
          window_case{22050, 43, 879, 43}, window_case{22050, 44, 880, 37}}) {
        memory_conversion m(w.rate);
        set_sync_runs(m, w.run, w.sum);
        const measured got = measure(m, 11);
        EXPECT_TRUE(got.accepted);
        EXPECT_EQ(got.bit_length, w.bit_length) << w.rate << " sum " << w.sum;
        // Integer division rounds down: 74 * 55 / 100 is 40, 37 * 55 / 100 is 20.
        EXPECT_EQ(got.bit_threshold, w.bit_length * 55 / 100);
    }
}

TEST(BitTiming, ThresholdAndBaudRateInBothLines) {
    struct line_case {
        uint32_t run;
        const char* lines;
    };
    // The baud rate is cut too: 44100 / 74 is 595.9, printed as 595.
    for (const line_case& l : {line_case{74, "At 00012345 bit length = 74, baudrate = 595.\n"},
                               line_case{60, "At 00012345 bit length = 60, baudrate = 735.\n"}}) {
        memory_conversion m;
        m.c.diagnostics = true;
        m.c.table.sample_pos = 12345;
        set_sync_runs(m, l.run, 20 * l.run);
        const measured got = measure(m, 11);
        EXPECT_EQ(got.bit_threshold, l.run == 74 ? 40u : 33u);
        EXPECT_EQ(m.out.text(), l.lines);
        std::string report = l.lines;
        // The line on `err` differs from the one on `out` only by its units, so it is built from
        // that one.
        report.replace(report.find(", baud"), 6, " samples, baud");
        report.replace(report.find(".\n"), 2, " baud.\n");
        EXPECT_EQ(m.err.text(), report);
    }
}

TEST(BitTiming, FewEntriesAreNoiseAndFiveToNineTakeTheNominalLength) {
    for (uint32_t count = 1; count <= 9; ++count) {
        memory_conversion m;
        m.c.diagnostics = true;
        m.c.table.sample_pos = 99;
        m.set_table_size(count + 1, {0, 74, 74});
        const measured got = measure(m, count);
        // Below five entries the length falls to 1, hence threshold 55 / 100 = 0 and baud rate
        // 44100, and only `out` gets a line.
        if (count < 5) {
            EXPECT_FALSE(got.accepted);
            EXPECT_EQ(got.bit_length, 1u);
            EXPECT_EQ(got.bit_threshold, 0u);
            EXPECT_EQ(m.out.text(), "At 00000099 bit length = 1, baudrate = 44100.\n");
            EXPECT_EQ(m.err.text(), "");
        } else {
            EXPECT_TRUE(got.accepted);
            EXPECT_EQ(got.bit_length, 74u);
            EXPECT_EQ(got.bit_threshold, 40u);
            EXPECT_EQ(m.err.text(), "At 00000099 bit length = 74 samples, baudrate = 595 baud.\n");
        }
    }
}

// With element_count 10 the mark of entry 10 is the gap tone, and it still enters the sum.
TEST(BitTiming, TenEntriesSumTheGapToneThatEndsThem) {
    memory_conversion m;
    m.set_table_size(11, {0, 74, 74});
    m.entry(10).mark = 1001;
    const measured got = measure(m, 10);
    EXPECT_EQ(got.bit_length, 74u);  // (19 * 74 + 1001) / 20 = 120 lies outside the window
}

TEST(BitTiming, PositionIsPrintedAsASignedValue) {
    memory_conversion m;
    // The lowest 32-bit signed value, with the top bit alone set.
    m.c.table.sample_pos = 0x80000000u;
    m.set_table_size(6, {0, 74, 74});
    // Five entries are the fewest accepted, enough to have the line written to `err`.
    measure(m, 5);
    EXPECT_EQ(m.err.text(), "At -2147483648 bit length = 74 samples, baudrate = 595 baud.\n");
}

}  // namespace
