#include "files/file_identity.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The name under which the kernel shows the file open as `stream` (none for a stream without a
// descriptor, such as one in memory).
fs::path descriptor_path(FILE* stream) {
    const int fd = ::fileno(stream);
    return fd < 0 ? fs::path() : fs::path("/dev/fd") / std::to_string(fd);
}

bool same_inode(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

}  // namespace

bool is_directory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_directory(FILE* stream) {
    std::error_code ec;
    const fs::path path = descriptor_path(stream);
    return !path.empty() && fs::is_directory(path, ec);
}

bool same_file(const std::string& a, const std::string& b) {
    return a == b || same_inode(a, b);
}

bool same_file(FILE* stream, const std::string& path) {
    return same_inode(descriptor_path(stream), path);
}
