// Questions about paths that several programs ask before they write.
#pragma once

#include <cstdio>
#include <string>

bool is_directory(const std::string& path);
bool is_directory(FILE* stream);

// True when both name one file: the same path, or the same device and inode.
bool same_file(const std::string& a, const std::string& b);
// True when `path` is the file open as `stream`.
bool same_file(FILE* stream, const std::string& path);
