// The output files of a run. Each is written to a temporary file beside its final name and
// renamed over it only when the whole run has been written and closed without error, so a failed
// or abandoned run leaves existing files untouched.
#pragma once

#include <cstdio>
#include <string>

struct output_file {
    std::string name;       // final name
    std::string temp_name;  // where it is written until it is committed
    FILE* stream = nullptr;
};

struct output_set {
    output_file fsk;
    output_file hex;
    output_file cas;
};

// The wave file's name with its last three characters replaced by `extension`.
std::string output_name(const std::string& wave_path, const char* extension);

// Opens a temporary file for `name`; prints "Cannot create file ..." and returns false on failure.
bool create_output(output_file& file, const std::string& name, FILE* err);

// Closes every open output and renames it into place. On a failed write, close or rename it
// prints one line naming the file, removes the temporary files and returns false.
bool commit_outputs(output_set& outputs, FILE* err);

// Closes and removes every temporary file.
void discard_outputs(output_set& outputs);
