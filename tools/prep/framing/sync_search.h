// Finds a record's sync field: after mark tone, the 20 alternating bits of 0x55 0x55 give the
// record's own bit clock (its baud within 70 to 120 % of 600, at whatever speed).
#pragma once

#include <cstdint>
#include <optional>

#include "tone_plan.h"
#include "tone_view.h"

struct sync_field {
    double start = 0;   // of its first cell, in samples
    double period = 0;  // of its cells, in samples
    double level = 0;   // its tones' mean correlation over a cell
};

// The sync field that best fits near `near` (where the tone turned to space), if it fits well
// and is about as strong as the mark tone before it (`tone_level`: its correlation per sample).
// The view must hold a whole field at the longest bit after `near` (the framer's look-ahead).
std::optional<sync_field> find_sync(const tone_view& d, const tone_plan& plan, uint64_t near,
                                    double tone_level);
