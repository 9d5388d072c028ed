/*
 * Lets libFuzzer run the wave header check on its inputs.
 */
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_wave_header(data, size);
}
