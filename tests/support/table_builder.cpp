/*
 * Builds sample-table entries run by run, each a position, a mark and the space after it, and
 * copies them into a table.
 */
#include "table_builder.h"

void table_builder::run(bool mark, uint32_t length) {
    if (entries.empty()) {
        entries.push_back({0, 0, 0});
    }
    sample_entry& last = entries.back();
    // A mark after a space opens a new entry where the last one ends: {0, 740, 74} is followed by
    // position 814.
    if (mark && last.space != 0) {
        entries.push_back({last.position + last.mark + last.space, length, 0});
    } else if (mark) {
        last.mark += length;
    } else {
        last.space += length;
    }
}

void table_builder::bytes(const std::vector<uint8_t>& record) {
    for (const uint8_t b : record) {
        run(false, bit);
        for (int i = 0; i < 8; ++i) {
            run((b >> i) & 1, bit);
        }
        run(true, bit);
    }
}

void table_builder::load(sample_table& t) const {
    for (size_t i = 0; i < entries.size(); ++i) {
        t.sample_tbl[i] = entries[i];
    }
    t.sample_tbl_ndx = static_cast<uint32_t>(entries.size() - 1);
}
