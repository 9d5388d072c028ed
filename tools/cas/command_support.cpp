// What the commands share: the image read and checked.
#include "commands.h"
#include "whole_file.h"

std::string load_image(const std::string& path, std::vector<uint8_t>& bytes,
                       std::vector<cas_chunk>& chunks) {
    const std::string unreadable = read_whole_file(path, bytes);
    if (!unreadable.empty()) {
        return "cannot read " + path + ": " + unreadable;
    }
    const std::string bad = parse_cas(bytes, chunks);
    return bad.empty() ? "" : path + ": " + bad;
}
