// Butterworth filters built from biquads (transposed direct form II).
#pragma once

#include <vector>

struct biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct band_filter {
    std::vector<biquad> sections;

    double run(double x) {
        for (biquad& s : sections) {
            x = s.run(x);
        }
        return x;
    }
};

// The even orders a filter edge can have here: one biquad per pair of poles.
constexpr int max_filter_order = 16;
bool is_filter_order(int order);

// A band from `low` to `high` Hz with `order` poles (even, 2 to 16) at each edge. The high edge
// is left out where it lies too close to the rate's Nyquist frequency to matter.
band_filter make_band(double rate, double low, double high, int order);

// A low-pass at `cutoff` Hz with `order` poles (even, 2 to 16).
band_filter make_lowpass(double rate, double cutoff, int order);

// A first-order high-pass at `cutoff` Hz: a coupling capacitor's.
band_filter make_highpass(double rate, double cutoff);

// A second-order all-pass at `f0` Hz of quality `q`: magnitude 1 at every frequency, the phase
// turning from 0 through -180 degrees at f0 to -360.
band_filter make_allpass(double rate, double f0, double q);
