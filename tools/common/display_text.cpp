#include "display_text.h"

#include <cstdio>

std::string clock_time(double seconds) {
    const auto s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string speed_percent(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f%%", (speed - 1) * 100);
    return text;
}
