// tolvane-cas extract: the files on a tape, as the computer's cassette handler reads them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cas_files.h"
#include "commands.h"
#include "companion.h"
#include "files/file_identity.h"
#include "whole_file.h"

namespace {

// The image's file name without its directory and extension.
std::string image_stem(const std::string& path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place does not start an extension: .cas stays .cas, while a.b.cas becomes
    // a.b.
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name.empty() ? "tape" : name;
}

}  // namespace

int extract_command(const extract_request& x) {
    std::vector<uint8_t> bytes;
    std::vector<cas_chunk> chunks;
    const std::string bad = load_image(x.image, bytes, chunks);
    if (!bad.empty()) {
        return fail(bad);
    }
    const std::vector<tape_file> files = files_in_image(chunks);
    if (files.empty()) {
        std::fprintf(stderr, "tolvane-cas: %s: no records on the tape\n", x.image.c_str());
        return 2;
    }
    std::vector<std::string> paths;
    // All the output names are checked before the first file is written, so a refusal over the
    // third name does not leave the first two behind.
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = image_stem(x.image) + "-" + std::to_string(i + 1) + ".bin";
        paths.push_back(x.dir.empty() ? name : x.dir + "/" + name);
        if (same_file(x.image, paths.back())) {
            return fail("the output " + paths.back() + " is the image " + x.image + " itself");
        }
        struct stat st;
        // lstat looks at the name itself, so a symbolic link counts as existing even when its
        // target is gone.
        if (!x.force && ::lstat(paths.back().c_str(), &st) == 0) {
            return fail(paths.back() + " exists; give --force to replace it");
        }
    }
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!write_whole_file(paths[i], files[i].data)) {
            return fail("cannot write " + paths[i] + ": " + std::strerror(errno));
        }
        std::printf("%s: %zu bytes\n", paths[i].c_str(), files[i].data.size());
        // A file with problems has been written all the same; they only turn the exit status into
        // 2.
        for (const std::string& problem : files[i].problems) {
            std::fprintf(stderr, "tolvane-cas: %s: %s\n", paths[i].c_str(), problem.c_str());
            status = 2;
        }
    }
    return status;
}
