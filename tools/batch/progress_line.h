// The batch's progress on standard error, when that is a terminal: one line, written anew in
// place, with how many recordings are done and which are under way. The lines printed on
// standard output clear it first and it is drawn again below them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class progress_line {
  public:
    progress_line(const std::vector<std::string>& paths, size_t done, bool shown);
    void started(size_t i);
    void finished(size_t i);
    void clear();
    void draw();

  private:
    const std::vector<std::string>& paths_;
    std::vector<size_t> running_;
    size_t done_;
    bool shown_;
    bool drawn_ = false;
};
