// The plain preparation, for signals that are not standard FSK (turbo formats): the band
// around the two tones, the level, the speed corrected by resampling from the mark tone of the
// leader and the gaps. Nothing is demodulated or regenerated.
#pragma once

#include <functional>
#include <vector>

#include "progress.h"
#include "source.h"
#include "speed_map.h"
#include "wav_file.h"

struct filter_request {
    std::vector<int> sources;  // to pick from by band energy
    double speed = 0;          // 0: measure
    bool no_speed = false;
    uint32_t rate = 44100;
};

enum class filter_problem {
    none,
    silent,        // no tape tone at all
    not_seekable,  // the recording cannot be read twice
    cannot_write,  // opening the output failed (errno says why)
    resampler,     // the resampler failed
};

// How the speed was taken: measured on steady tones, given, or left as it is (not asked for,
// or asked for with no steady tone to measure it on).
enum class speed_origin { measured, given, uncorrected };

struct filter_result {
    filter_problem problem = filter_problem::none;
    int source = 0;
    double gain_db = 0;
    speed_origin origin = speed_origin::uncorrected;
    bool no_steady_tone = false;
    speed_map speed;  // measured: one point per steady tone
};

// Analyses the recording (the first pass), then rewinds it and writes the output into `out`,
// which `open_out` opens once the analysis is done.
filter_result filter_only(recording& rec, const filter_request& req, wav_writer& out,
                          const std::function<bool()>& open_out, progress& bar);
