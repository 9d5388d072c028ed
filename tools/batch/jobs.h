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

// Runs the jobs; `finished(i, result, seconds)` is told of each as it ends. Returns false when
// it was interrupted (SIGINT or SIGTERM): the running programs are stopped, and what they had
// begun is left as before (their outputs are committed only when complete).
bool run_jobs(const batch_options& o, const std::vector<recording_job>& jobs,
              const std::vector<size_t>& todo,
              const std::function<void(size_t, const recording_result&, double)>& finished);
