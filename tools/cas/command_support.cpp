// What the commands share: the one-line error and the image read and checked.
#include <cstdio>

#include "commands.h"
#include "whole_file.h"

int fail(const std::string& message) {
    std::fprintf(stderr, "tolvane-cas: %s\n", message.c_str());
    return 1;
}

std::string load_image(const std::string& path, std::vector<uint8_t>& bytes,
                       std::vector<cas_chunk>& chunks) {
    const std::string unreadable = read_whole_file(path, bytes);
    if (!unreadable.empty()) {
        return "cannot read " + path + ": " + unreadable;
    }
    const std::string bad = parse_cas(bytes, chunks);
    return bad.empty() ? "" : path + ": " + bad;
}
