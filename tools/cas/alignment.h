// The takes' records aligned in tape order by their content: a take may miss a record, split
// one, or hold short records made of noise. Each take in turn is aligned to the columns made
// of the takes before it. Records alike that share a quarter found once on each side anchor
// the alignment; between anchors a dynamic programme pairs the rest, within a
// band around the diagonal when the stretch is long, so that memory stays linear in the records.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "take_image.h"

// One record of the tape per column: for each take the index of its copy, or -1.
struct alignment {
    size_t takes = 0;
    std::vector<int32_t> cells;  // columns x takes
    size_t columns() const { return takes == 0 ? 0 : cells.size() / takes; }
    int32_t at(size_t column, size_t take) const { return cells[column * takes + take]; }
};

// How well a take fitted the columns of the takes before it.
struct take_fit {
    size_t pairs = 0;    // its records paired with a column
    size_t alike = 0;    // of them, pairs at least half alike
    size_t shorter = 0;  // the fewer records of the two sides
    // The first pair of copies both good, of one length, yet different: the earlier take
    // whose copy the column showed, and the two records (from 0); no take when there is none.
    size_t conflict_take = SIZE_MAX;
    size_t conflict_earlier_record = 0;
    size_t conflict_record = 0;
};

// Reports how far the alignment of a take has come: take, records done, records in all.
using align_progress = std::function<void(size_t, size_t, size_t)>;

alignment align_takes(const std::vector<take_image>& takes, std::vector<take_fit>* fits = nullptr,
                      const align_progress& progress = nullptr);

// How alike two records are, from 0 to 1: equal bytes at equal places, over the longer one.
double similarity(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size);

// The most cells of a stretch's programme held at once (one byte each).
constexpr size_t alignment_cell_budget = size_t{4} << 20;
