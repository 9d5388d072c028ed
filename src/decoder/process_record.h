#pragma once

#include "conversion.h"

// Decodes at most one tape record from the front of the sample table, then moves the rest of the
// table to its front. `list_fsk` false leaves the FSK table file alone (for tables listed before).
void process_record(conversion& c, bool list_fsk = true);

// After the final call: decodes what that call carried over (records behind a long mark that the
// glitch cleanup found inside the last table), as long as each call shortens the table.
void drain_carried_records(conversion& c);
