// How far the recording has come, on standard error when that is a terminal and the run takes
// longer than about a second: "tolvane-encode: 35 % of 1:03:20 of tape", updated in place.
#pragma once

#include <chrono>
#include <cstdint>

struct encode_progress {
    encode_progress(bool wanted, uint64_t total_frames, uint32_t rate);
    void update(uint64_t frames);
    // Clears the line, if one was shown.
    void finish();

  private:
    bool enabled;
    uint64_t total;
    uint32_t rate;
    std::chrono::steady_clock::time_point start;
    int last_percent = -1;
};
