#pragma once

#include "conversion.h"
#include "decoder/record_state.h"

// The gap before the record in milliseconds: entry 0's mark.
uint32_t gap_ms(const conversion& c);

// Decode path: decodes the record, writes its "data" chunk and listing line, carries the rest over.
void emit_record(conversion& c, record_state& r);

// Skip path: reports the noise and folds the skipped runs into the next gap.
void skip_noise(conversion& c, record_state& r);

// Moves entries element_count to sample_tbl_ndx to the front of the table.
void carry_over(conversion& c, const record_state& r);
