/*
 * Reads in pieces up to a limit and reports failure as text, while writing goes through an
 * output_file and reports failure through errno.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_identity.h"
#include "files/output_file.h"

std::string read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return std::strerror(errno);
    }
    if (is_directory(f)) {
        std::fclose(f);
        return "it is a directory";
    }
    bytes.clear();
    uint8_t buf[65536];
    size_t n = 0;
    // Reading goes on at exactly the limit, so that one more fread tells a file of that size from
    // a longer one. The excess held is at most one buffer.
    while (bytes.size() <= limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    const bool failed = std::ferror(f) != 0;
    // fclose may change errno, so the read's error is kept first.
    const int saved = errno;
    std::fclose(f);
    if (failed) {
        return std::strerror(saved);
    }
    if (bytes.size() > limit) {
        bytes.clear();
        return "it is larger than " + std::to_string(limit >> 20) +
               " MiB, more than any tape holds";
    }
    return "";
}

bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    output_file out;
    if (!open_output(out, path)) {
        return false;
    }
    // An empty vector's data() may be null, which fwrite must not be given.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.stream) != bytes.size()) {
        const int saved = errno;
        discard_output(out);
        errno = saved;
        return false;
    }
    return finish_output(out);
}
