// The checksum that ends every record on a tape.
#pragma once

#include <cstdint>

// The 8-bit sum with end-around carry of every byte but the last.
uint32_t record_checksum(const uint8_t* bytes, uint32_t count);
