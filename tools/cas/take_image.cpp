/*
 * Loads a take and lists its "data" chunks as records. index_cas first fills the chunk list; each
 * record then stores an offset into the take's bytes, so replacing those bytes calls for indexing
 * again.
 */
#include "take_image.h"

#include "image/checksum.h"
#include "whole_file.h"

bool checksum_right(const uint8_t* bytes, size_t size) {
    // The last byte is the stored checksum; the size test comes first so that an empty payload is
    // never read.
    return size >= 2 && record_checksum(bytes, static_cast<uint32_t>(size)) == bytes[size - 1];
}

std::string index_take(take_image& take) {
    take.records.clear();
    const std::string bad = index_cas(take.bytes, take.chunks);
    if (!bad.empty()) {
        return bad;
    }
    for (size_t c = 0; c < take.chunks.size(); ++c) {
        const chunk_span& s = take.chunks[c];
        if (s.is("data")) {
            const auto offset = static_cast<uint32_t>(s.offset + chunk_header_size);
            take.records.push_back({offset, s.length, s.aux, static_cast<uint32_t>(c),
                                    checksum_right(take.bytes.data() + offset, s.length)});
        }
    }
    return "";
}

std::string load_take(const std::string& path, take_image& take) {
    take.name = path;
    const std::string unreadable = read_whole_file(path, take.bytes);
    if (!unreadable.empty()) {
        return "cannot read " + path + ": " + unreadable;
    }
    const std::string bad = index_take(take);
    return bad.empty() ? "" : path + ": " + bad;
}
