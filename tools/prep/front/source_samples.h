// One source's samples out of a block of interleaved frames, as `sample_of` gives each: a
// channel picked out in a plain loop, the mix of all summed frame by frame.
#pragma once

#include <cstddef>
#include <vector>

#include "source.h"

inline void source_samples(const float* frames, size_t count, int channels, int source,
                           std::vector<double>& out) {
    out.resize(count);
    if (channels == 1 && source >= 0) {
        // The common case, its own loop: a contiguous one vectorises.
        for (size_t f = 0; f < count; ++f) {
            out[f] = frames[f];
        }
        return;
    }
    if (source >= 0) {
        for (size_t f = 0; f < count; ++f) {
            out[f] = frames[f * static_cast<size_t>(channels) + static_cast<size_t>(source)];
        }
        return;
    }
    for (size_t f = 0; f < count; ++f) {
        out[f] = sample_of(frames + f * static_cast<size_t>(channels), channels, source);
    }
}

// Hands `take` one source's samples out of a block of frames: a recording's only channel as its
// floats, as they are; any other source as `source_samples` gives it (into `scratch`). The mix
// of a single channel is not its floats as they are: 0 + -0 is +0.
template <class Take>
void take_source(const float* frames, size_t count, int channels, int source,
                 std::vector<double>& scratch, Take&& take) {
    if (channels == 1 && source == 0) {
        take(frames, count);
        return;
    }
    source_samples(frames, count, channels, source, scratch);
    take(scratch.data(), count);
}
