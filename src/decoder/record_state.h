// The working values of one `process_record` call, shared by its phases.
#pragma once

#include <cstdint>

struct record_state {
    uint32_t ndx = 0;
    uint32_t element_count = 0;  // the record is entries 0 to element_count - 1
    uint32_t bit_length = 0;
    uint32_t bit_threshold = 0;
    uint32_t bytes_processed = 0;
    uint32_t payload_len = 0;
};
