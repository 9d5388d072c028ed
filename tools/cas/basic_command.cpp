// tolvane-cas basic: the BASIC program on a tape as its LIST text.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basic_listing.h"
#include "cas_files.h"
#include "commands.h"
#include "companion.h"
#include "files/file_identity.h"
#include "whole_file.h"

// The tape's first file that is a BASIC program, on standard output or into the file asked
// for; its damage, if any, on standard error.
int basic_command(const basic_request& r) {
    std::vector<uint8_t> bytes;
    std::vector<cas_chunk> chunks;
    const std::string bad = load_image(r.image, bytes, chunks);
    if (!bad.empty()) {
        return fail(bad);
    }
    if (!r.out.empty()) {
        if (same_file(r.image, r.out)) {
            return fail("the output " + r.out + " is the image " + r.image + " itself");
        }
        struct stat st;
        if (!r.force && ::stat(r.out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            return fail(r.out + " exists; give --force to replace it");
        }
    }
    std::string why = "there is no file on the tape";
    program_listing program;
    for (const tape_file& f : files_in_image(chunks)) {
        if (!basic_listing(f.data, {r.atascii}, program, why)) {
            continue;
        }
        if (r.out.empty()) {
            std::fwrite(program.text.data(), 1, program.text.size(), stdout);
        } else if (!write_whole_file(r.out, {program.text.begin(), program.text.end()})) {
            return fail("cannot write " + r.out + ": " + std::strerror(errno));
        }
        for (const std::string& damage : program.damage) {
            std::fprintf(stderr, "tolvane-cas: %s: %s\n", r.image.c_str(), damage.c_str());
        }
        return program.damage.empty() ? 0 : 2;
    }
    return fail(r.image + ": no BASIC program: " + why);
}
