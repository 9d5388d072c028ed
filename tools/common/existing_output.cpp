/*
 * Judges a path by the type and identity of the file behind it, not by its name.
 */
#include "existing_output.h"

#include <sys/stat.h>

bool replaces_existing_file(const std::string& path) {
    struct stat st;
    // A failed stat counts as nothing to replace.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    for (const int fd : {1, 2}) {
        struct stat open_one;
        if (::fstat(fd, &open_one) == 0 && open_one.st_dev == st.st_dev &&
            open_one.st_ino == st.st_ino) {
            return false;
        }
    }
    return true;
}
