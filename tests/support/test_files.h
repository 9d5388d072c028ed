// Temporary directories and whole-file helpers for the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it when the object goes.
struct temp_dir {
    fs::path path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

std::string read_text(const fs::path& file);
std::vector<uint8_t> read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes);
void write_text(const fs::path& file, const std::string& text);

// Every file name in the directory, sorted.
std::vector<std::string> list_dir(const fs::path& dir);
