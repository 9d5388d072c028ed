#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "driver/tolvane_main.h"

namespace {

// Whether two descriptors name one file (2>&1): their writes must then stay in the order made.
bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Given buffers: with none of its own, stdio takes the file's block size (4 KiB for a pipe).
char out_buffer[1 << 16];
char err_buffer[1 << 16];

}  // namespace

int main(int argc, char** argv) {
    // One thread: stdio need not lock. Diagnostics into a file or pipe go out in large writes
    // (one write per line into a pipe costs a wake-up of its reader each); on a terminal the
    // lines appear as they come. Standard error is flushed before each answer is read and at
    // the exit, before standard output; into the same file as standard output it is written as
    // it comes, so that the two keep their order.
    __fsetlocking(stdout, FSETLOCKING_BYCALLER);
    __fsetlocking(stderr, FSETLOCKING_BYCALLER);
    if (!isatty(fileno(stdout))) {
        std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    }
    if (!isatty(fileno(stderr)) && !same_file(fileno(stdout), fileno(stderr))) {
        std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
    }
    return tolvane_main(argc, argv, console{});
}
