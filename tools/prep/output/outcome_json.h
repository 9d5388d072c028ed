// What a run found, for programs to read (tolvane-batch, scripts): one JSON object with the
// recording's format, channel, speed, SNR, every record and every stretch of tones without a
// record, and the verdict. The fields are described in the README.
#pragma once

#include <string>

#include "report.h"

std::string outcome_json(const report_input& in);
