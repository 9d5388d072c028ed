/*
 * Handles the fsk, hex and cas files as one set, in that order. Committing runs in two passes,
 * close then rename, and the first failure is the one reported.
 */
#include "driver/output_files.h"

#include <vector>

namespace {

std::vector<output_file*> files_of(output_set& outputs) {
    return {&outputs.fsk, &outputs.hex, &outputs.cas};
}

}  // namespace

std::string output_name(const std::string& wave_path, const char* extension) {
    std::string name = wave_path;
    // Needs a name of at least three characters, or the subtraction wraps; "tape.wav" with "cas"
    // becomes "tape.cas".
    name.replace(name.size() - 3, 3, extension);
    return name;
}

bool create_output(output_file& file, const std::string& name, FILE* err) {
    if (!open_output(file, name)) {
        std::fprintf(err, "Cannot create file %s\n", name.c_str());
        return false;
    }
    return true;
}

bool commit_outputs(output_set& outputs, FILE* err) {
    const output_file* failed = nullptr;
    for (output_file* file : files_of(outputs)) {
        // Closing goes on after a failure. A file that was not opened, such as fsk without its
        // switch, counts as a success.
        if (!close_output(*file) && failed == nullptr) {
            failed = file;
        }
    }
    // Buffered data may fail to reach the disk only at the close, so no rename starts before all
    // three are closed.
    for (output_file* file : files_of(outputs)) {
        if (failed == nullptr && !commit_output(*file)) {
            failed = file;
        }
    }
    if (failed != nullptr) {
        std::fprintf(err, "Cannot write file %s\n", failed->name.c_str());
        discard_outputs(outputs);
        return false;
    }
    return true;
}

void discard_outputs(output_set& outputs) {
    for (output_file* file : files_of(outputs)) {
        discard_output(*file);
    }
}
