// Recordings for the benchmarks, made once per process with the encoder's synthesiser.
#pragma once

#include <cstdint>
#include <vector>

// A cassette file filling `minutes` of tape (short gaps between records), as a WAV file.
std::vector<uint8_t> synthetic_tape(double minutes, uint32_t rate, double snr_db);
