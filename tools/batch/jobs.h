// Runs the chain for each recording (tolvane-prep, then tolvane), each program as its own
// process, up to `parallel` recordings at once, and collects what came of each.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "recordings.h"
#include "summary.h"

struct batch_options {
    std::string out_dir;
    std::string programs;  // the directory tolvane-prep and tolvane are in
    unsigned parallel = 1;
    bool keep_wav = true;
    bool force = false;
    bool quiet = false;
    std::string description;  // empty: each recording's name
};

// The outputs of one recording, beside each other under the output directory.
struct job_outputs {
    std::string dir, wav, cas, hex, report;
};
job_outputs outputs_of(const batch_options& o, const recording_job& j);

// True when every output exists and is newer than the recording.
bool up_to_date(const batch_options& o, const recording_job& j);

// Reads a finished recording's records from its listing into `r`.
void count_records(const std::string& hex, recording_result& r);

// What the batch is told as it goes: a recording begun, a recording finished.
struct job_events {
    std::function<void(size_t)> started;
    std::function<void(size_t, const recording_result&, double seconds)> finished;
};

// Runs the jobs. Returns 0 when all are done, or the signal (SIGINT, SIGTERM or SIGHUP) that
// interrupted it: the running programs are then stopped with it, and what they had begun is
// left as before (their outputs are committed only when complete). Returns -1 with `problem`
// set when it cannot begin.
int run_jobs(const batch_options& o, const std::vector<recording_job>& jobs,
             const std::vector<size_t>& todo, const job_events& events, std::string& problem);
