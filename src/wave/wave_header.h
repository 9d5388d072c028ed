#pragma once

#include "conversion.h"

// Reads the canonical 44-byte header of `wave_file`, sets `rate` for its sample rate and prints
// the format line. Returns 1 with the file at its first sample, or 0 after printing why not.
int check_wave_header(conversion& c);
