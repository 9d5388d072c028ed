// What a record's readers work out alike, worked out once and shared: the clock locked on its
// sync field (the lock does not depend on a reading's timing loop), the field's cells by phase
// for the readers on the phase, and the turns at their cells' edges.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_clock.h"
#include "sync_search.h"
#include "tone_phase.h"
#include "tone_view.h"
#include "turn_memo.h"

struct record_memo {
    turn_memo turns;

    // The last lock: on `field` in `view` holding `count` samples (what the lock reads).
    struct lock {
        const tone_view* view = nullptr;
        uint64_t count = 0;
        sync_field field{};
        bit_clock clock;
        double baud = 0;
        std::vector<tone_phase::cell> cells;  // the field's by phase, once a reader asked

        bool made_on(const tone_view& d, const sync_field& f) const {
            return view == &d && count == d.count() && field.start == f.start &&
                   field.period == f.period && field.level == f.level;
        }
    } locked;
};
