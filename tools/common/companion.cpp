/*
 * Takes a program from its command line to its exit status. run_companion stores the name that
 * fail prints, then calls `read`, and calls `work` only when that asks for no help or version and
 * reports no problem. Standard output is checked last, after everything has been printed.
 */
#include "companion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* program_name = "tolvane";

// Flushes and closes standard output. False, with one line on standard error, when anything
// written to it was lost.
bool finish_standard_output() {
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // fclose may change errno, so the reason for a failed flush is kept before closing.
    const int saved = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) {
        return true;
    }
    fail(std::string("cannot write standard output: ") + std::strerror(flushed ? errno : saved));
    return false;
}

}  // namespace

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    return 1;
}

int run_companion(const companion& program, const std::function<command_line()>& read,
                  const std::function<int()>& work) {
    program_name = program.name;
    int status = 0;
    try {
        const command_line line = read();
        if (line.help) {
            std::fputs(program.help_text, stdout);
        } else if (line.version) {
            // TOLVANE_VERSION comes from the build.
            std::printf("%s %s\n", program.name, TOLVANE_VERSION);
        } else if (!line.problem.empty()) {
            status = fail(line.problem);
        } else {
            status = work();
        }
    } catch (const std::bad_alloc&) {
        status = fail("out of memory");
    }
    // With the check on, lost output makes the status 1 even when the work returned 0.
    return !program.checks_standard_output || finish_standard_output() ? status : 1;
}
