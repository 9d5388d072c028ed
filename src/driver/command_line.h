#pragma once

#include "conversion.h"
#include "driver/run_inputs.h"

// Prints the usage text, naming the program after its invocation path.
void usage(const char* invocation_path, FILE* err);

// True when an argument that begins with "/" is a path rather than switches: it holds another
// "/" and its first component names an existing directory ("/tmp/x.wav", not "/d/f").
bool is_path_argument(const char* arg);

// Scans the arguments: switches set the flags ("--help" counts as "/?"), the first other argument
// opens the wave file, the second is the description. Returns -1 to go on, or the status to end the
// process with.
int scan_command_line(int argc, char** argv, conversion& c, run_inputs& in);
