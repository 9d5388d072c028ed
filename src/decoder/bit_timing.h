#pragma once

#include "conversion.h"
#include "decoder/record_state.h"

// Sets `bit_length` and `bit_threshold` from the record's 20 sync runs (two 0x55 bytes) and
// reports them. Returns true when the table holds a record to decode, false for noise.
bool measure_bit_length(conversion& c, record_state& r);
