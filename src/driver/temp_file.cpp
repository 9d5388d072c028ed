#include "driver/temp_file.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

FILE* open_temp_beside(const std::string& name, std::string& temp) {
    std::string pattern = name + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return nullptr;
    }
    // mkstemp makes the file private; give it what the user's umask gives new files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    FILE* f = ::fchmod(fd, 0666 & ~mask) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        errno = saved;
        return nullptr;
    }
    __fsetlocking(f, FSETLOCKING_BYCALLER);  // written by one thread only
    temp = pattern;
    return f;
}
