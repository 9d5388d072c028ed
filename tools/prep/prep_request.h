// What a run of tolvane-prep is asked to do, read from its command line, and the two steps of
// the program: reading the request and doing it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "cli.h"

struct prep_request {
    std::string in;
    std::string out;    // the restored recording
    std::string image;  // the tape image
    std::string channel = "auto";
    double speed = 0;  // 0: measure
    bool no_speed = false;
    bool filter_only = false;
    uint32_t rate = 44100;
    std::string report;  // the report page, if asked for
    bool close_views = false;
    std::string description;  // of the tape image
    std::string json;         // the outcome for programs, "-" standard output
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool force = false;  // replace existing files
};

extern const char* const prep_help_text;

// The request from the command line, or what is wrong with it.
command_line parse_arguments(int argc, char** argv, prep_request& r);

// The recording read and restored (or only filtered), as the request asks; the exit status.
int prepare(const prep_request& r);
