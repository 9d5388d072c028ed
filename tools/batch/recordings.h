// The recordings a batch works on: files named on the command line, and in named directories
// (recursively) every file that is a sound file by its name or that libsndfile reads.
#pragma once

#include <string>
#include <vector>

struct recording_job {
    std::string path;      // as found
    std::string relative;  // its place under the output directory, without its extension
    std::string name;      // the file's own name without extension: the outputs' stem
};

// Returns an empty string, or what is wrong (a path that does not exist).
std::string find_recordings(const std::vector<std::string>& paths,
                            std::vector<recording_job>& jobs);
