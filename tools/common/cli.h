// What the companion programs' command lines share: --version, the messages for bad options
// and values (one line each, exit status 1), and the checks of a value against its range.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>

// "NAME VERSION" on standard output (TOLVANE_VERSION comes from the build).
void print_version(const char* program);

// The value of option `name` as a number within [least, most]; else a message naming the
// option, the value and the range.
std::string number_option(const char* name, const char* text, double least, double most,
                          double& value);
std::string count_option(const char* name, const char* text, uint32_t least, uint32_t most,
                         uint32_t& value);

// "bad value for --NAME: "TEXT" (ALLOWED)".
std::string bad_value(const char* name, const char* text, const std::string& allowed);

// What getopt_long's return of '?' or ':' means, in one line: an unknown option or a missing
// value. `argv` and `optind` as getopt_long left them.
std::string getopt_problem(int result, char** argv);
