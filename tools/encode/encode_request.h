// What a run of tolvane-encode is asked to do, read from its command line, and the two steps
// of the program: reading the request and doing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "tape.h"

struct encode_request {
    synth_options synth;
    std::string data_file;  // --file
    double leader = 20.0;
    double gap = 3.0;
    double tail = 1.0;
    uint32_t baud = 600;
    bool force = false;
    bool quiet = false;
    std::vector<std::string> paths;
};

extern const char* const encode_help_text;

// The request from the command line, or what is wrong with it.
command_line parse_arguments(int argc, char** argv, encode_request& r);

// The recording written, as the request asks; the exit status.
int encode(const encode_request& r);
