/*
 * Flushes and then closes stdout, and checks both, since a write error can show at either step.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool finish_standard_output() {
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // fclose may overwrite errno, so the flush's value is kept for the message.
    const int saved = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) {
        return true;
    }
    std::fprintf(stderr, "tolvane-cas: cannot write standard output: %s\n",
                 std::strerror(flushed ? errno : saved));
    return false;
}
