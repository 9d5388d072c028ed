// What the companion programs' command lines share: their options read one at a time (-h,
// --help and --version, an unknown option and a missing value taken alike by all), the
// messages for bad options and values, and the checks of a value against its range.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>
#include <vector>

// What a command line asks for besides the program's own work.
struct command_line {
    bool help = false;
    bool version = false;
    std::string problem;  // what is wrong with it, in one line; empty when nothing is

    // Nothing more is to be read: help or the version is asked for, or something is wrong.
    bool settled() const { return help || version || !problem.empty(); }
};

// The ids of the options every companion has, above any of a program's own.
enum companion_option { option_help = 0x1000, option_version };

// The options in `argv` one at a time, as getopt_long gives them. `shorts` are the program's
// short options ("fo:"): -h is every program's. `longs` ends in a zeroed entry and holds
// "help" and "version" as option_help and option_version.
struct option_reader {
    option_reader(int argc, char** argv, const char* shorts, const option* longs);
    // Takes the next option into id, name and value. False at the end of the options, and
    // where -h, --help, --version, an unknown option or a missing value ends the reading:
    // `line` then tells which.
    bool next();
    // The words after the options.
    std::vector<std::string> operands() const;

    int id = 0;
    const char* name = nullptr;   // the long option's name; null for a short one
    const char* value = nullptr;  // its value, if it takes one
    command_line line;

  private:
    int argc;
    char** argv;
    std::string shorts;
    const option* longs;
};

// The value of option `name` as a number within [least, most]; else a message naming the
// option, the value and the range.
std::string number_option(const char* name, const char* text, double least, double most,
                          double& value);
std::string count_option(const char* name, const char* text, uint32_t least, uint32_t most,
                         uint32_t& value);

// "bad value for --NAME: "TEXT" (ALLOWED)".
std::string bad_value(const char* name, const char* text, const std::string& allowed);
