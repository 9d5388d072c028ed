// The front end written the plain way, sample by sample over an array, as a reference for the
// optimised tracker and run loop: both must hand the decoder the same tables at the same points.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion.h"

struct reference_hand_over {
    std::vector<sample_entry> table;
    uint16_t in_mark;
    uint32_t sample_pos;
    bool final;
};

// Every hand-over, the final one included, for a decoder that keeps only the open entry.
inline std::vector<reference_hand_over> reference_front_end(const std::vector<uint8_t>& x,
                                                            const rate_settings& rate) {
    const size_t n = x.size();
    // The buffer's unfilled positions read as 0.
    uint32_t rising = (n > 1 ? x[1] : 0) > (n > 0 ? x[0] : 0);
    uint32_t extreme = rising ? 0 : 255;
    size_t pos = 0;
    auto measure = [&] {
        uint32_t count = 0;
        while (pos < n) {
            const uint32_t s = x[pos];
            if (rising) {
                if (s > extreme) {
                    extreme = s;
                } else {
                    rising = 0;
                    extreme = 255;
                    if (count > rate.cycle_min) {
                        return count;
                    }
                }
            } else if (s < extreme) {
                extreme = s;
            } else {
                rising = 1;
                extreme = 0;
            }
            ++pos;
            ++count;
        }
        return count;
    };
    std::vector<reference_hand_over> calls;
    std::vector<sample_entry> table = {{0, 0, 0}};
    uint16_t in_mark = 1;
    uint32_t sample_pos = 0;
    auto hand_over = [&](bool final) {
        calls.push_back({table, in_mark, sample_pos, final});
        table = {table.back()};
    };
    uint32_t prev = 0;
    uint32_t cur = measure();  // the first call reports nothing
    uint32_t next = measure();
    while (cur != 0) {
        uint32_t cls = cur;
        if (cur == rate.space_min && next <= rate.space_min && prev < rate.space_min) {
            cls = rate.space_min - 1;
        }
        const uint16_t is_mark = cls < rate.space_min || cls > rate.space_max;
        if (is_mark == in_mark) {
            (is_mark ? table.back().mark : table.back().space) += cur;
        } else {
            in_mark = is_mark;
            if (!is_mark) {
                table.back().space = cur;
                if (table.back().mark > rate.long_mark) {
                    hand_over(false);
                }
            } else {
                if (table.size() == sample_table::entries) {
                    hand_over(false);
                }
                table.push_back({sample_pos, cur, 0});
            }
        }
        sample_pos += cur;
        prev = cur;
        cur = next;
        next = measure();
    }
    hand_over(true);
    return calls;
}
