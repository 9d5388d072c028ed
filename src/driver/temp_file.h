#pragma once

#include <cstdio>
#include <string>

// Opens a new file beside `name` for writing, with the permissions an ordinary new file gets,
// and sets `temp` to its name; it is renamed over `name` once complete. Returns nullptr (errno
// set) on failure.
FILE* open_temp_beside(const std::string& name, std::string& temp);
