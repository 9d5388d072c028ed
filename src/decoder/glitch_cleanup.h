#pragma once

#include "conversion.h"
#include "decoder/record_state.h"

// Lists the table as measured: diagnostics lines and, when `list_fsk`, the FSK table lines.
void list_raw_table(conversion& c, bool list_fsk);

// Merges every run shorter than `glitch_limit` into its neighbour of the other kind and cuts the
// record at the first long mark after entry 0; sets `element_count`.
void clean_up_glitches(conversion& c, record_state& r);

// Diagnostics: the cleaned entries up to and including the one that ends the record.
void list_cleaned_table(conversion& c, const record_state& r);
