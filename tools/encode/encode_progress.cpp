/*
 * Redraws one status line on stderr with a carriage return. update() stays quiet for the first
 * second and then prints only when the whole percentage changes; finish() blanks the line.
 */
#include "encode_progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr auto quiet_for = std::chrono::seconds(1);

void print_clock(uint64_t seconds, char* text, size_t size) {
    std::snprintf(text, size, "%lu:%02lu:%02lu", static_cast<unsigned long>(seconds / 3600),
                  static_cast<unsigned long>(seconds / 60 % 60),
                  static_cast<unsigned long>(seconds % 60));
}

}  // namespace

encode_progress::encode_progress(bool wanted, uint64_t total_frames, uint32_t sample_rate)
    : enabled(wanted && isatty(2) != 0 && total_frames > 0),
      total(total_frames),
      rate(sample_rate),
      start(std::chrono::steady_clock::now()) {}

void encode_progress::update(uint64_t frames) {
    if (!enabled || std::chrono::steady_clock::now() - start < quiet_for) {
        return;
    }
    // `enabled` implies a total above 0, so the division is defined; 441000 of 1764000 frames give
    // 25.
    const int percent = static_cast<int>(100 * frames / total);
    if (percent == last_percent) {
        return;
    }
    last_percent = percent;
    char length[32];
    print_clock(total / rate, length, sizeof length);
    std::fprintf(stderr, "\rtolvane-encode: %d %% of %s of tape", percent, length);
    std::fflush(stderr);
}

void encode_progress::finish() {
    // Still -1 if update() printed nothing, so there is no line to blank.
    if (last_percent >= 0) {
        std::fprintf(stderr, "\r%60s\r", "");
        std::fflush(stderr);
    }
}
