/*
 * Keeps one status line on a terminal by overwriting it in place; the caller reports starts and
 * finishes, and clears the line before printing anything else.
 */
#include "progress_line.h"

#include <algorithm>
#include <cstdio>

namespace {

// Short enough for any terminal, so that the line never wraps and "\r" always rewrites it.
constexpr size_t width = 79;

}  // namespace

// Keeps a reference to the paths, so the caller's vector must outlive this object.
progress_line::progress_line(const std::vector<std::string>& paths, size_t done, bool shown)
    : paths_(paths), done_(done), shown_(shown) {}

void progress_line::started(size_t i) {
    running_.push_back(i);
    draw();
}

void progress_line::finished(size_t i) {
    running_.erase(std::remove(running_.begin(), running_.end(), i), running_.end());
    ++done_;
}

void progress_line::clear() {
    if (drawn_) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width), "");
        std::fflush(stderr);
        drawn_ = false;
    }
}

void progress_line::draw() {
    if (!shown_) {
        return;
    }
    std::string line =
        "[" + std::to_string(done_) + "/" + std::to_string(paths_.size()) + " recordings done]";
    for (const size_t i : running_) {
        line += " " + paths_[i];
    }
    if (line.size() > width) {
        size_t cut = width - 3;
        // With the cut at 76, a character that began at 75 is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a character of several bytes
        }
        line = line.substr(0, cut) + "...";
    }
    // Padding to the full width wipes what a longer earlier line left behind.
    std::fprintf(stderr, "\r%-*s", static_cast<int>(width), line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}
