// The converter's three output files, committed together: each is written to a temporary file
// and renamed into place only when the whole run has been written and closed without error, so
// a failed or abandoned run leaves existing files untouched.
#pragma once

#include <cstdio>
#include <string>

#include "files/output_file.h"

struct output_set {
    output_file fsk;
    output_file hex;
    output_file cas;
};

// The wave file's name with its last three characters replaced by `extension`.
std::string output_name(const std::string& wave_path, const char* extension);

// Opens `name` for writing; prints "Cannot create file ..." and returns false on failure.
bool create_output(output_file& file, const std::string& name, FILE* err);

// Closes every open output and renames it into place. On a failed write, close or rename it
// prints one line naming the file, removes the temporary files and returns false.
bool commit_outputs(output_set& outputs, FILE* err);

// Closes and removes every temporary file.
void discard_outputs(output_set& outputs);
