#pragma once

#include "conversion.h"

// Slides the unconsumed samples to the front and fills the rest of the buffer from `wave_file`.
// Returns the number of bytes appended.
uint32_t fill_buffer(conversion& c);

// Empties the buffer and fills it, as at the start of a run.
void start_buffer(conversion& c);
