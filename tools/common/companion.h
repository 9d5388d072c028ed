// How every companion program begins and ends: its command line read into its request; then
// the help text, its version or what is wrong with the command line (one line under its name,
// status 1), or its work. An error is one line under the program's name; running out of memory
// too, never an abort.
#pragma once

#include <functional>
#include <string>

#include "cli.h"

struct companion {
    const char* name;       // the first word of its every message: "tolvane-cas"
    const char* help_text;  // printed by -h and --help
    // Standard output checked at the end: a listing lost into a full disk or a closed pipe is
    // an error (status 1). Not for a program whose lines may go unread (| head).
    bool checks_standard_output = false;
};

// A companion's main: `read` parses the command line, `work` does the program's work and
// returns its exit status.
int run_companion(const companion& program, const std::function<command_line()>& read,
                  const std::function<int()>& work);

// The same with the program's request: `parse` fills it from the command line, `work` does what
// it asks.
template <typename Request>
int run_companion(const companion& program, int argc, char** argv,
                  command_line (*parse)(int, char**, Request&), int (*work)(const Request&)) {
    Request r;
    return run_companion(
        program, [&] { return parse(argc, argv, r); }, [&] { return work(r); });
}

// "NAME: MESSAGE" on standard error, NAME the program run_companion runs; returns 1, the
// status of an error.
int fail(const std::string& message);
