#include "files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "files/temp_registry.h"

namespace fs = std::filesystem;

namespace {

constexpr int max_link_hops = 40;  // as the kernel's own limit for a path
// Kept short, so that a final name near the file system's 255-character limit still works.
constexpr char temp_pattern[] = "tolvane-XXXXXX.tmp";
constexpr int temp_suffix = 4;  // ".tmp"

// The descriptor that a path like /dev/stdout, /dev/fd/1 or /proc/self/fd/1 stands for, or -1.
int descriptor_named(const fs::path& name) {
    const std::string& path = name.native();
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        const size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) == 0 && path.size() > n) {
            char* end = nullptr;
            const long fd = std::strtol(path.c_str() + n, &end, 10);
            return *end == '\0' && fd >= 0 && fd <= INT_MAX ? static_cast<int>(fd) : -1;
        }
    }
    return -1;
}

// Follows `name` through its symbolic links to the path that gets the content, one link at a
// time (a link to /dev/fd/N must stop there, not at what the descriptor is). Sets `fd` when a
// link names an open descriptor of this process.
std::string link_end(const std::string& name, int& fd) {
    fs::path path = name;
    fd = descriptor_named(path);
    for (int hop = 0; hop < max_link_hops && fd < 0; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            break;
        }
        const fs::path target = fs::read_symlink(path, ec);
        if (ec || target.empty()) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
        fd = descriptor_named(path);
    }
    return path.string();
}

FILE* open_in_place(output_file& file, int fd) {
    file.in_place = true;
    if (fd >= 0) {
        const int copy = ::dup(fd);
        FILE* f = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
        if (f == nullptr && copy >= 0) {
            ::close(copy);
        }
        return f;
    }
    // O_TRUNC means nothing to a FIFO or a device; O_CREAT is not wanted for either.
    const int opened = ::open(file.path.c_str(), O_WRONLY | O_CLOEXEC);
    FILE* f = opened >= 0 ? ::fdopen(opened, "wb") : nullptr;
    if (f == nullptr && opened >= 0) {
        ::close(opened);
    }
    return f;
}

FILE* open_temp(output_file& file) {
    std::string temp = (fs::path(file.path).parent_path() / temp_pattern).string();
    // No signal between the file's making and its noting: it would be left behind.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&ending, sig);
    }
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    const int fd = ::mkstemps(temp.data(), temp_suffix);
    if (fd >= 0) {
        remember_temp(temp);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        return nullptr;
    }
    // mkstemps makes the file private; give it what the user's umask gives new files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    FILE* f = ::fchmod(fd, 0666 & ~mask) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        forget_temp(temp);
        errno = saved;
        return nullptr;
    }
    file.temp_name = temp;
    return f;
}

void remove_temp(output_file& file) {
    if (!file.temp_name.empty()) {
        ::unlink(file.temp_name.c_str());
        forget_temp(file.temp_name);
        file.temp_name.clear();
    }
}

// Whether `dir` is /dev or lies on the file system of the device nodes under it.
bool among_devices(const fs::path& dir) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(dir, ec);
    if (ec) {
        return false;
    }
    if (real == "/dev") {
        return true;
    }
    struct stat in, dev, root;
    return ::stat(real.c_str(), &in) == 0 && ::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0 &&
           dev.st_dev != root.st_dev && in.st_dev == dev.st_dev;
}

}  // namespace

bool output_place_allows(const std::string& name) {
    int fd = -1;
    const fs::path path = link_end(name, fd);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fd >= 0 || (fs::exists(st) && !fs::is_regular_file(st))) {
        return true;  // written in place, nothing created
    }
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return fs::is_directory(dir, ec) && !among_devices(dir) &&
           ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool open_output(output_file& file, const std::string& name) {
    file = output_file{};
    file.name = name;
    int fd = -1;
    file.path = link_end(name, fd);
    std::error_code ec;
    const fs::file_status st = fs::status(file.path, ec);
    if (fs::is_directory(st)) {
        errno = EISDIR;
        return false;
    }
    file.stream = fd >= 0 || (fs::exists(st) && !fs::is_regular_file(st)) ? open_in_place(file, fd)
                                                                          : open_temp(file);
    if (file.stream == nullptr) {
        return false;
    }
    __fsetlocking(file.stream, FSETLOCKING_BYCALLER);  // written by one thread only
    constexpr size_t buffer_size = 1 << 16;
    file.buffer = new (std::nothrow) char[buffer_size];
    std::setvbuf(file.stream, file.buffer, _IOFBF, file.buffer != nullptr ? buffer_size : 0);
    return true;
}

bool close_output(output_file& file) {
    if (file.stream == nullptr) {
        return true;
    }
    const bool flushed = std::fflush(file.stream) == 0 && !std::ferror(file.stream);
    const int saved = errno;
    const bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    delete[] file.buffer;
    file.buffer = nullptr;
    if (!flushed) {
        errno = saved;
    }
    return flushed && closed;
}

bool commit_output(output_file& file) {
    if (file.temp_name.empty()) {
        return true;
    }
    if (::rename(file.temp_name.c_str(), file.path.c_str()) != 0) {
        return false;
    }
    forget_temp(file.temp_name);
    file.temp_name.clear();
    return true;
}

bool finish_output(output_file& file) {
    if (close_output(file) && commit_output(file)) {
        return true;
    }
    const int saved = errno;
    discard_output(file);
    errno = saved;
    return false;
}

void discard_output(output_file& file) {
    close_output(file);
    remove_temp(file);
}
