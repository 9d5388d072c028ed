// tolvane-batch's work: the recordings found, each restored in parallel or found done before,
// progress told, and the summary written.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch_request.h"
#include "companion.h"
#include "jobs.h"
#include "progress_line.h"
#include "recordings.h"
#include "summary.h"
#include "text_escape.h"

namespace {

// The directory this program is in: tolvane-prep is beside it.
std::string own_directory() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().string();
}

// A path as the terminal may show it: control characters (a line break in a name) as \xNN.
std::string shown(const std::string& path) {
    std::string out;
    for (const char c : path) {
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? escaped(std::string(1, c))
                                                                 : std::string(1, c);
    }
    return out;
}

std::string describe(const recording_result& r, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, " (%.1f s)", seconds);
    if (r.records < 0) {
        return shown(r.path) + ": failed: " + r.status;
    }
    return shown(r.path) + ": " + std::to_string(r.records) + " records, " +
           std::to_string(r.good) + " good, " + std::to_string(r.bad) + " bad" +
           (r.records == 0 ? ", no records found" : "") + time;
}

}  // namespace

int run_batch(const batch_request& request) {
    batch_options o = request.options;
    // A reader of the lines that goes away (| head) must not end the batch and leave its
    // programs running: the lines are lost, the summary is not.
    std::signal(SIGPIPE, SIG_IGN);
    o.programs = own_directory();
    for (const char* program : {"tolvane-prep"}) {
        const std::string path = o.programs + "/" + program;
        if (::access(path.c_str(), X_OK) != 0) {
            return fail("cannot run " + path + ": " + std::strerror(errno) +
                        " (it belongs beside tolvane-batch)");
        }
    }
    std::vector<recording_job> jobs;
    const std::string missing = find_recordings(request.inputs, o.out_dir, jobs);
    if (!missing.empty()) {
        return fail(missing);
    }
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (ec) {
        return fail("cannot make " + o.out_dir + ": " + ec.message());
    }
    if (::access(o.out_dir.c_str(), W_OK | X_OK) != 0) {
        return fail("cannot write in " + o.out_dir + ": " + std::strerror(errno));
    }

    // Recordings done before keep their rows; the rest are done now. Outputs count as done
    // only where the summary says they are this recording's.
    std::map<std::string, recording_result> earlier;
    for (const recording_result& r : read_summary(o.out_dir)) {
        earlier[r.path] = r;
    }
    std::vector<recording_result> rows(jobs.size());
    std::vector<std::string> paths;  // as the progress line shows them
    std::vector<size_t> todo;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const recording_job& j = jobs[i];
        const std::string report = j.relative + "/" + j.name + ".html";
        paths.push_back(shown(j.path));
        rows[i].path = j.path;
        if (!j.refused.empty()) {
            rows[i].status = j.refused;
            std::printf("%s: refused: %s\n", shown(j.path).c_str(), j.refused.c_str());
        } else if (!o.force && earlier.count(j.path) != 0 && earlier[j.path].report == report &&
                   up_to_date(o, j)) {
            rows[i] = earlier[j.path];
            read_outcome(outputs_of(o, j).json, rows[i]);
            if (!o.quiet) {
                std::printf("%s: done before, skipped\n", shown(j.path).c_str());
            }
        } else {
            rows[i].status = "not done yet";
            todo.push_back(i);
        }
    }
    std::fflush(stdout);
    progress_line bar(paths, jobs.size() - todo.size(), !o.quiet && isatty(2) != 0);
    bar.draw();
    job_events events;
    events.started = [&](size_t i) { bar.started(i); };
    events.finished = [&](size_t i, const recording_result& r, double s) {
        rows[i] = r;
        bar.finished(i);
        if (!o.quiet || r.status != "ok") {
            bar.clear();
            std::printf("%s\n", describe(r, s).c_str());
            std::fflush(stdout);
        }
        write_summary(o.out_dir, rows);
        bar.draw();
    };
    std::string problem;
    const int stopped = run_jobs(o, jobs, todo, events, problem);
    bar.clear();
    if (stopped < 0) {
        return fail(problem);
    }
    if (!write_summary(o.out_dir, rows)) {
        return fail("cannot write the summary in " + o.out_dir + ": " + std::strerror(errno));
    }
    if (stopped != 0) {
        std::fprintf(stderr, "tolvane-batch: interrupted; run it again to go on\n");
        return 130;
    }
    size_t problems = 0;
    for (const recording_result& r : rows) {
        problems += r.status == "ok" ? 0 : 1;
    }
    std::printf("%zu recordings, %zu with problems\n", rows.size(), problems);
    return problems == 0 ? 0 : 2;
}
