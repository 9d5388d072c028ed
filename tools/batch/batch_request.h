// What a run of tolvane-batch is asked to do, read from its command line, and the two steps of
// the program: reading the request and doing it.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "jobs.h"

struct batch_request {
    batch_options options;
    std::vector<std::string> inputs;  // recordings and directories of them
};

extern const char* const batch_help_text;

// The request the command line makes; what is wrong with it, if anything.
command_line parse_arguments(int argc, char** argv, batch_request& r);

// Every recording restored, or found done before, and the summary written; the exit status.
int run_batch(const batch_request& request);
