#include "driver/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<output_file*> files_of(output_set& outputs) {
    return {&outputs.fsk, &outputs.hex, &outputs.cas};
}

bool is_directory(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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
    std::string temp = name + ".XXXXXX";
    const int fd = is_directory(name) ? -1 : ::mkstemp(temp.data());
    if (fd < 0 || ::fchmod(fd, file_mode()) != 0 || (file.stream = ::fdopen(fd, "wb")) == nullptr) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        std::fprintf(err, "Cannot create file %s\n", name.c_str());
        return false;
    }
    file.temp_name = temp;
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
