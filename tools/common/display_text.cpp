#include "display_text.h"

#include <cmath>
#include <cstdio>

namespace {

// Rounded to `decimals` places, and a negative value that rounds to zero made 0: "-0 dB" or
// "-0.0%" would say the value lay below zero when it need not have.
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(value * scale) / scale;
    return r == 0 ? 0.0 : r;
}

}  // namespace

std::string clock_time(double seconds) {
    const auto s = static_cast<long>(seconds);
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

std::string speed_percent(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f%%", rounded((speed - 1) * 100, 1));
    return text;
}

std::string decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f dB", rounded(db, 0));
    return text;
}
