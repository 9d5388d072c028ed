// The tape's speed along the recording: measured at each steady mark tone and followed from one
// to the next in straight lines.
#pragma once

#include <vector>

#include "tone_analysis.h"

struct speed_point {
    double time;    // seconds into the input
    double speed;   // 1.02: the tape ran 2 % fast
    double weight;  // seconds of tone it was measured on
};

struct speed_map {
    std::vector<speed_point> points;

    double at(double time) const;
    double lowest() const;
    double highest() const;
    // The mean over the measured tones, weighted by their length.
    double typical() const;
};

speed_map measure_speed(const std::vector<steady_tone>& tones);
speed_map constant_speed(double speed);
