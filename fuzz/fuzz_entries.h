// What each fuzz target does with one input; also run over the seeds and the saved regression
// inputs by the tests.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_wave_header(const uint8_t* data, size_t size);
// The input as a whole wave file, header included, converted with /d and /f.
int fuzz_conversion(const uint8_t* data, size_t size);
// The input as what the user types in the dialogue.
int fuzz_dialogue(const uint8_t* data, size_t size);
// The input as a cassette image, read as tolvane-encode and tolvane-cas read it.
int fuzz_cas_image(const uint8_t* data, size_t size);
