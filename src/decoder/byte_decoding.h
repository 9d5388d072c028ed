#pragma once

#include "conversion.h"
#include "decoder/record_state.h"

// Cuts the record's runs into bit cells and frames them into bytes, stored in the chunk payload.
void decode_record(conversion& c, record_state& r);

// Writes the record's line to the hex listing and reports a bad checksum.
void list_record(conversion& c, const record_state& r, uint32_t prwt_ms);
