// The tape's speed along the recording as the tracker followed it, and the summary of it.
#pragma once

#include <vector>

struct speed_reading {
    double seconds;  // into the recording
    double speed;    // 1.02: the tape plays 2 % fast
};

// The mean and the range (2nd to 98th percentile) of the curve since the first measurement.
struct speed_summary {
    double mean = 1, low = 1, high = 1;
};
