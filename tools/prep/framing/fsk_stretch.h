// A stretch of the tape's tones that holds no standard record (a protection signal, a loader's
// burst, a section at another baud, the rest of a record cut off by a dropout): the tones' runs
// as they came, for an image's "fsk " chunk.
#pragma once

#include <cstdint>
#include <vector>

struct fsk_stretch {
    uint64_t start = 0, end = 0;  // samples of the recording
    double seconds_in = 0;        // of the recording, at its start
    // Tape seconds of each run, alternating, the first a space.
    std::vector<double> runs;

    double tape_seconds() const {
        double t = 0;
        for (const double r : runs) {
            t += r;
        }
        return t;
    }
};
