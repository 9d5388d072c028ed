// Butterworth band filters built from biquads (transposed direct form II).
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

// A band from `low` to `high` Hz with `order` (2, 4, 6 or 8) poles at each edge. The high edge is
// left out where it lies too close to the rate's Nyquist frequency to matter.
band_filter make_band(double rate, double low, double high, int order);

// Around the tape's two tones (3995 and 5327 Hz) played at `speed`: removes DC, hum and hiss.
// Narrow, since every bit of noise kept moves the cycles the converter measures.
inline band_filter make_tone_band(double rate, double speed) {
    return make_band(rate, 3400 * speed, 6100 * speed, 8);
}

// Wide enough for the tones at any speed from 0.8 to 1.25, for measuring the speed.
inline band_filter make_search_band(double rate) {
    return make_band(rate, 3000, 7000, 4);
}
