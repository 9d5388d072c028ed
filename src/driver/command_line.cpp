/*
 * Turns the arguments into flags on the conversion and inputs for the run, in one pass from left
 * to right. An argument that begins with "/" holds switches unless is_path_argument finds a
 * directory in it; the others count by position. The caller goes on only with a negative status,
 * and when it has counted no such argument it starts the dialogue instead.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <cstring>

#include "files/file_identity.h"

namespace {

// Both "\" and "/" end a directory; the extension is dropped.
void program_name(const char* path, const char*& start, int& count) {
    start = path;
    count = 0;
    bool dot = false;
    for (const char* p = path; *p != '\0' && *p != ' '; ++p) {
        if (*p == '\\' || *p == '/') {
            start = p + 1;
            count = 0;
            // A dot in a directory must not cut the name short: "/opt/v1.2/tool.exe" still gives
            // "tool" with a count of 4.
            dot = false;
        } else if (*p == '.') {
            dot = true;
        } else if (!dot) {
            ++count;
        }
    }
}

}  // namespace

void usage(const char* invocation_path, FILE* err) {
    const char* start = nullptr;
    int count = 0;
    program_name(invocation_path != nullptr ? invocation_path : "", start, count);
    std::fprintf(err, "\nUsage: %.*s [wavefile] [\"description\"] [/d] [/f]\n", count, start);
    std::fputs("to convert a .wav file to a .cas cassette image.\n\n", err);
    std::fputs("wavefile      an Atari classic tape sampled at 44.100.\n", err);
    std::fputs("description   descriptive text entered as a quoted string.\n\n", err);
    std::fputs("/d            to print diagnostic information.\n", err);
    std::fputs("/f            to write the FSK table file.\n", err);
    std::fputs("Refer to the documentation for more information.\n", err);
}

bool is_path_argument(const char* arg) {
    // The search skips the leading "/", so "/d" has no second one; for "/tmp/x.wav" the part
    // tested is "/tmp".
    const char* second = arg[0] == '/' ? std::strchr(arg + 1, '/') : nullptr;
    return second != nullptr && is_directory(std::string(arg, second));
}

int scan_command_line(int argc, char** argv, conversion& c, run_inputs& in) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            usage(argv[0], c.io.err);
            return 0;
        }
        if (arg[0] == '/' && !is_path_argument(arg)) {
            // Letters may be combined, so "/df" and "/d/f" both set two flags; characters that
            // mean nothing here are passed over.
            for (const char* p = arg; *p != '\0'; ++p) {
                if (*p == '?') {
                    usage(argv[0], c.io.err);
                    return 0;
                }
                if (*p == 'd' || *p == 'D') {
                    c.diagnostics = true;
                } else if (*p == 'f' || *p == 'F') {
                    c.fsk_table = true;
                }
            }
            continue;
        }
        ++in.non_switch_args;
        if (in.non_switch_args == 1) {
            in.wave_path = arg;
            in.wave_name = upper_case(arg);
            // Opened during the scan, so a later "/?" returns with the stream still open; the
            // caller closes it on that path.
            c.wave.wave_file = open_wave_file(in.wave_path);
            if (c.wave.wave_file == nullptr) {
                std::fprintf(c.io.err, "Cannot open wave file %s\n", in.wave_name.c_str());
                return 255;
            }
        } else if (in.non_switch_args == 2) {
            in.description.assign(arg, std::min(std::strlen(arg), max_description));
        }
    }
    return -1;
}
