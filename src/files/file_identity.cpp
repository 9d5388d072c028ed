#include "files/file_identity.h"

#include <sys/stat.h>

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_directory(FILE* stream) {
    struct stat st;
    return ::fstat(::fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    return a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
                      sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

bool same_file(FILE* stream, const std::string& path) {
    struct stat sa;
    struct stat sb;
    return ::fstat(::fileno(stream), &sa) == 0 && ::stat(path.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
