// What tolvane-prep found in a recording, read from the outcome it writes with --json: the
// batch's row for the recording (format, channel, speed, SNR, length, records good and bad).
#pragma once

#include <string>

#include "summary.h"

// Fills `r` from the outcome's text; false when it is not an outcome tolvane-prep writes.
bool read_prep_outcome(const std::string& json, recording_result& r);
