// The commands of tolvane-cas besides merge (merge.h). Each returns the exit status: 0 when
// all is well, 2 when the work was done but found problems, 1 on an error (after one line on
// standard error).
#pragma once

#include <string>
#include <vector>

#include "image/chunks.h"

// Reads and checks an image; an empty string, or the message to fail with.
std::string load_image(const std::string& path, std::vector<uint8_t>& bytes,
                       std::vector<cas_chunk>& chunks);

// Every chunk, with the merge's note on its records when one lies beside the image.
int list_command(const std::string& image);

struct extract_request {
    std::string image;
    std::string dir;
    bool force = false;
};
int extract_command(const extract_request& request);

struct basic_request {
    std::string image;
    std::string out;  // empty: standard output
    bool force = false;
    bool atascii = false;
};
int basic_command(const basic_request& request);
