// A progress bar on standard error, only when that is a terminal.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "display_text.h"

// Redraws one status line on standard error in place as work proceeds, then blanks it.
struct progress {
    bool shown = isatty(2) != 0;
    double total = 0;  // seconds of recording
    int last_step = -1;

    void show(const char* what, double done) {
        // Each step is half a percent: 30 s of 120 s gives step 50, five marks of twenty.
        const int step = total > 0 ? static_cast<int>(200 * done / total) : 0;
        if (!shown || step == last_step) {
            return;
        }
        last_step = step;
        const int filled = step / 10;
        std::fprintf(stderr, "\r%-9s [%-20s] %s / %s", what, std::string(filled, '#').c_str(),
                     clock_time(done).c_str(), clock_time(total).c_str());
        std::fflush(stderr);
    }
    void clear() {
        if (shown) {
            std::fprintf(stderr, "\r%79s\r", "");
        }
        // Below step 0, so a later pass draws from its start.
        last_step = -1;
    }
};
