#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>

#include "driver/tolvane_main.h"

int main(int argc, char** argv) {
    // One thread: stdio need not lock. Diagnostics into a file or pipe go out in large writes;
    // on a terminal the lines appear as they come. Prompts are flushed before each answer.
    __fsetlocking(stdout, FSETLOCKING_BYCALLER);
    __fsetlocking(stderr, FSETLOCKING_BYCALLER);
    if (!isatty(fileno(stdout))) {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    }
    return tolvane_main(argc, argv, console{});
}
