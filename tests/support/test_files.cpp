/*
 * Gives tests a scratch directory that lives as long as its object, and reads, writes and lists
 * whole files. Files are opened in binary mode, so line ends are kept as they are.
 */
#include "test_files.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

temp_dir::temp_dir() {
    // mkdtemp needs the six X's at the end and overwrites them in place.
    std::string templ = (fs::temp_directory_path() / "tolvane-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = templ;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // Owner rights come back first, or a directory made read-only could not be emptied. Errors go
    // to ec, not out of the destructor.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const fs::path& file) {
    const std::string text = read_text(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& file, const std::string& text) {
    write_bytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> list_dir(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order; sorted names can be compared with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}
