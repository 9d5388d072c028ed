#include "driver/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "driver/temp_file.h"

namespace {

std::vector<output_file*> files_of(output_set& outputs) {
    return {&outputs.fsk, &outputs.hex, &outputs.cas};
}

bool is_directory(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes the stream; true when everything written reached the file.
bool close_stream(output_file& file) {
    if (file.stream == nullptr) {
        return true;
    }
    const bool flushed = std::fflush(file.stream) == 0 && !std::ferror(file.stream);
    const bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    return flushed && closed;
}

void remove_temp(output_file& file) {
    if (!file.temp_name.empty()) {
        ::unlink(file.temp_name.c_str());
        file.temp_name.clear();
    }
}

}  // namespace

std::string output_name(const std::string& wave_path, const char* extension) {
    std::string name = wave_path;
    name.replace(name.size() - 3, 3, extension);
    return name;
}

bool create_output(output_file& file, const std::string& name, FILE* err) {
    file.name = name;
    file.stream = is_directory(name) ? nullptr : open_temp_beside(name, file.temp_name);
    if (file.stream == nullptr) {
        std::fprintf(err, "Cannot create file %s\n", name.c_str());
        return false;
    }
    return true;
}

bool commit_outputs(output_set& outputs, FILE* err) {
    const output_file* failed = nullptr;
    for (output_file* file : files_of(outputs)) {
        if (!close_stream(*file) && failed == nullptr) {
            failed = file;
        }
    }
    for (output_file* file : files_of(outputs)) {
        if (failed == nullptr && !file->temp_name.empty() &&
            ::rename(file->temp_name.c_str(), file->name.c_str()) != 0) {
            failed = file;
        }
        if (failed == nullptr) {
            file->temp_name.clear();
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
        close_stream(*file);
        remove_temp(*file);
    }
}
