// The state of one conversion. One `conversion` is owned by a run and handed by reference to
// every routine, so each phase can be driven on its own with a crafted table or buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "cycles/clean_ends.h"
#include "cycles/turn_masks.h"
#include "image/chunk_buffer.h"
#include "wave/rate_settings.h"

// Where the console messages go: the real streams in a run, files or pipes in tests.
struct console {
    FILE* in = stdin;
    FILE* out = stdout;
    FILE* err = stderr;
};

// The window between the wave file and the level tracker: large reads, so that the tracker
// runs through long stretches and the file is read in few calls. A refill keeps the samples not
// consumed yet (less than a cycle) and appends to them.
struct wave_input {
    static constexpr uint32_t read_size = 65536;
    static constexpr uint32_t carry = 1024;  // more than the longest cycle the tracker measures
    static constexpr uint32_t size = read_size + carry;
    static constexpr uint32_t slack = 64;  // read by the turn masks' last block, never valid
    FILE* wave_file = nullptr;
    uint32_t buffer_ndx = 0;    // next sample to consume
    uint32_t buffer_len = 0;    // valid samples in the buffer
    uint32_t buffer_avail = 0;  // valid samples not consumed yet
    uint32_t fills = 0;         // calls of fill_buffer, each of which may change the content
    bool ended = false;         // a read came back short: the data has ended
    alignas(64) uint8_t sample_buffer[size + slack] = {};
};

// Where the cycles of a stretch of the buffer end, found by several measurements at once (see
// cycles/cycle_ends.h): each chain gets its own part of `ends` after its first `lead` places,
// the stitched list is put together there. The `lead` places hold where the three cycles the
// tracker holds and the one before them start, so that the list is every cycle's start in turn
// (cycles/cycle_classes.h); `slack` places after the list are read, never used.
struct cycle_end_list {
    static constexpr uint32_t chains = 4;
    static constexpr uint32_t sync_window = 1024;  // how far a chain runs into the next one's part
    static constexpr uint32_t shortest_cycle = 4;  // more than the smallest cycle_min, 3
    static constexpr uint32_t capacity =
        (wave_input::size + chains * sync_window) / shortest_cycle + 2 * chains;
    static constexpr uint32_t lead = 4;
    static constexpr uint32_t slack = 72;
    uint32_t ends[lead + capacity + slack];
    // Bit e: cycle e of the list (from the tracker's current one) is mark.
    uint64_t marks[capacity / 64 + 2];
};

// Peak-to-peak cycle measurement; each cycle is reported one call late.
struct level_tracker {
    bool rising = false;
    uint32_t extreme = 0;
    uint32_t cycle_count = 0;  // the length, in samples, of the cycle being measured
    uint32_t cycle_len = 0;
    uint32_t class_len = 0;
    uint32_t prev_cycle_len = 0;
    // The turns of the samples in the buffer, built after each refill.
    turn_masks turns = {};
    uint32_t turns_of_fill = UINT32_MAX;  // the fill they were built after
    clean_ends clean = {};                // built with them when no sample is 0 or 255
    cycle_end_list cycle_ends;
};

// One mark run followed by one space run.
struct sample_entry {
    uint32_t position;
    uint32_t mark;
    uint32_t space;
};

struct sample_table {
    static constexpr uint32_t entries = 3000;
    std::unique_ptr<sample_entry[]> sample_tbl;
    uint32_t sample_tbl_ndx = 0;  // the open entry; entries 0 to it are in use
    bool in_mark = false;         // the open entry is in its mark run (the last cycle was a mark)
    uint32_t sample_pos = 0;      // position of the first sample of the next cycle
};

static_assert(turn_masks::positions >= wave_input::size);

struct conversion {
    console io;
    rate_settings rate;
    wave_input wave;
    level_tracker tracker;
    sample_table table;
    chunk_buffer chunk;
    FILE* fsk_file = nullptr;
    FILE* hex_file = nullptr;
    FILE* cas_file = nullptr;
    bool diagnostics = false;
    bool fsk_table = false;
    bool fsk_line_start = false;  // the FSK table file is at the start of a line
    uint32_t fsk_open_ndx = 0;    // the entry the last call left open in the FSK table file
};

// Reserves the sample table; false when memory runs out.
inline bool allocate_sample_table(sample_table& t) {
    t.sample_tbl.reset(new (std::nothrow) sample_entry[sample_table::entries]);
    return t.sample_tbl != nullptr;
}
