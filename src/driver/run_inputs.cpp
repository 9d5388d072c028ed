#include "driver/run_inputs.h"

#include "files/file_identity.h"

std::string upper_case(const std::string& text) {
    std::string upper = text;
    for (char& ch : upper) {
        ch = upper_char(ch);
    }
    return upper;
}

FILE* open_wave_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr && is_directory(f)) {
        std::fclose(f);
        return nullptr;
    }
    // The samples are read 64 KiB at a time into the sample buffer: without a stream buffer
    // each is one read() straight into it, not a part copied through the stream's own.
    if (f != nullptr) {
        std::setvbuf(f, nullptr, _IONBF, 0);
    }
    return f;
}
