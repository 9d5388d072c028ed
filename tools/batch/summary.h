// The batch's summary: summary.csv (a row per recording) and index.html (the same as a table
// with links to each report page), both written through a temporary file and a rename.
#pragma once

#include <string>
#include <vector>

struct recording_result {
    std::string path;
    std::string duration;  // as tolvane-prep reports them
    std::string format;
    std::string channel;
    std::string speed;
    std::string snr;
    int records = -1;  // -1: not known (the recording failed)
    int good = 0;
    int bad = 0;
    std::string status;  // "ok", "bad records", "no records", or why it failed
    std::string report;  // the report page, relative to the output directory
};

bool write_summary(const std::string& dir, const std::vector<recording_result>& rows);

// The rows of an earlier summary.csv, for recordings a resumed batch skips.
std::vector<recording_result> read_summary(const std::string& dir);
