// The recordings a batch works on: files named on the command line, and in named directories
// (recursively) every file that is a sound file by its name or that libsndfile reads.
#pragma once

#include <string>
#include <vector>

struct recording_job {
    std::string path;         // as found
    std::string relative;     // its place under the output directory
    std::string name;         // the place's last component: the outputs' stem
    std::string description;  // the description its image gets by default: its name
    std::string refused;      // why it is not converted at all, if it is not
};

// Returns an empty string, or what is wrong (a path that does not exist, the output directory
// named as an input). The output directory is passed over where an input holds it, and a
// recording named twice is taken once.
std::string find_recordings(const std::vector<std::string>& paths, const std::string& out_dir,
                            std::vector<recording_job>& jobs);
