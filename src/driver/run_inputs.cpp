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
    // The samples are taken 256 at a time; a larger stream buffer saves system calls.
    if (f != nullptr) {
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    }
    return f;
}
