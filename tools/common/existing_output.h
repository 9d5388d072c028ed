// The companions' rule for outputs that exist: an existing regular file is not replaced unless
// the user says so (--force), so that arguments given in the wrong order cannot overwrite an
// original. FIFOs, devices and standard output are written as always.
#pragma once

#include <string>

// True when writing `path` would replace an existing regular file (also one a link leads to).
// A file that is this process's standard output or error (/dev/stdout redirected into it) is
// no such case: the shell has already emptied it.
bool replaces_existing_file(const std::string& path);
