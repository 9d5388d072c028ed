// The plain preparation, for signals that are not standard FSK (turbo formats): the band
// around the two tones, the level, the speed corrected by resampling from the mark tone of the
// leader and the gaps. Nothing is demodulated or regenerated.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "progress.h"
#include "source.h"
#include "wav_file.h"

struct filter_request {
    std::vector<int> sources;  // to pick from by band energy
    double speed = 0;          // 0: measure
    bool no_speed = false;
    uint32_t rate = 44100;
};

struct filter_result {
    int source = 0;
    std::string speed_text;
    double gain_db = 0;
    std::string problem;  // empty, or why nothing could be written
};

// Analyses the recording (the first pass), then rewinds it and writes the output into `out`,
// which `open_out` opens once the analysis is done.
filter_result filter_only(recording& rec, const filter_request& req, wav_writer& out,
                          const std::function<bool()>& open_out, progress& bar);
