// Sample tables laid out as the run loop would measure clean records.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion.h"

struct table_builder {
    uint32_t bit = 74;
    std::vector<sample_entry> entries;  // the first run is a mark

    // A mark or space run, joined to the run before it when of the same kind.
    void run(bool mark, uint32_t length);
    void tone(uint32_t length) { run(true, length); }
    // Start bit, eight data bits least significant first, stop bit.
    void bytes(const std::vector<uint8_t>& record);
    // Loads the entries into the table, the last one as its open entry.
    void load(sample_table& t) const;
};
