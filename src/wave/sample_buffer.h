#pragma once

#include "conversion.h"

// Slides the unconsumed samples to the front and appends up to 256 bytes from `wave_file`.
// Returns the number of bytes appended.
uint32_t fill_buffer(conversion& c);

// Empties the buffer and loads up to 512 samples, as at the start of a run.
void start_buffer(conversion& c);
