// tolvane-batch: a whole collection of recordings in one command, in parallel and resumable:
// tolvane-prep for each (its image, report page and outcome), and a summary of all.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "companion.h"
#include "converter_arguments.h"
#include "jobs.h"
#include "numbers.h"
#include "progress_line.h"
#include "recordings.h"
#include "summary.h"
#include "text_escape.h"

namespace {

const char* const help_text =
    "Usage: tolvane-batch [options] RECORDING|DIR ... -o OUTDIR\n"
    "\n"
    "Restores and converts every recording: the files named, and in each directory named\n"
    "(and below it) every sound file. For each it runs tolvane-prep, into a place of its own\n"
    "under OUTDIR: NAME.cas (the tape image, straight from the restorer), NAME.hex (its\n"
    "listing), NAME.html (the report page), NAME.json (what was found, which the batch reads)\n"
    "and NAME.wav (the restored recording). The place is the recording's path under the directory\n"
    "named (or its file name) without its extension; recordings that would share one keep\n"
    "their extensions (x/tape.flac/, x/tape.wav/), and a name found under two inputs gets a\n"
    "number (side/, side-2/). OUTDIR is passed over where it lies inside an input.\n"
    "\n"
    "A line on standard output tells of each recording as it is done, and on a terminal a\n"
    "line on standard error shows how many are done and which are under way. OUTDIR/summary.csv\n"
    "and OUTDIR/index.html list them all, and are written anew after every recording. A\n"
    "recording whose name holds a line break is not converted (its row says why).\n"
    "\n"
    "A recording whose outputs are all there and newer than it is skipped, so a batch that was\n"
    "interrupted (Ctrl-C) goes on where it stopped when run again.\n"
    "\n"
    "  -o, --output DIR     where the outputs go (required)\n"
    "  -j, --jobs N         recordings at once, 1 to 1024 (default: the number of cores)\n"
    "  --no-keep-wav        do not keep the restored recordings\n"
    "  --description TEXT   the description stored in every image (default: each recording's\n"
    "                       name); one that tolvane would read as a switch (/d, --help) is\n"
    "                       refused\n"
    "  --force              redo every recording, also those done before\n"
    "  --quiet              no progress line, and a line only for recordings with problems\n"
    "  --help               this text\n"
    "  --version            the program's version\n"
    "\n"
    "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
    "Exit status: 0 every record of every recording is good; 1 bad arguments; 2 some records\n"
    "are bad, a recording held none, or some recordings failed (each named with its reason);\n"
    "130 interrupted (SIGINT, SIGTERM or SIGHUP; the programs running are stopped).\n";

enum option_id { opt_no_keep_wav = 256, opt_description, opt_force, opt_quiet };

const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"no-keep-wav", no_argument, nullptr, opt_no_keep_wav},
    {"description", required_argument, nullptr, opt_description},
    {"force", no_argument, nullptr, opt_force},
    {"quiet", no_argument, nullptr, opt_quiet},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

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

// Why the description given cannot be handed to tolvane, if it cannot.
std::string description_problem(const std::string& text) {
    if (converter_switch(text)) {
        return "the description \"" + text +
               "\" would be read by tolvane as a switch; begin it otherwise";
    }
    if (text.find('\n') != std::string::npos) {
        return "the description holds a line break, which the listing cannot hold";
    }
    return "";
}

struct batch_request {
    batch_options options;
    std::vector<std::string> inputs;  // recordings and directories of them
};

// The request the command line makes; what is wrong with it, if anything.
command_line parse_arguments(int argc, char** argv, batch_request& r) {
    batch_options& o = r.options;
    o.parallel = std::max(1u, std::thread::hardware_concurrency());
    option_reader options(argc, argv, "o:j:", long_options);
    while (options.next()) {
        const char* value = options.value;
        std::string bad;
        switch (options.id) {
            case 'o':
                o.out_dir = value;
                break;
            case 'j':
                bad = count_option("jobs", value, 1, 1024, o.parallel);
                break;
            case opt_no_keep_wav:
                o.keep_wav = false;
                break;
            case opt_description:
                o.description = value;
                break;
            case opt_force:
                o.force = true;
                break;
            case opt_quiet:
                o.quiet = true;
                break;
            default:
                break;
        }
        if (!bad.empty()) {
            return {.problem = bad};
        }
    }
    if (options.line.settled()) {
        return options.line;
    }
    r.inputs = options.operands();
    if (r.inputs.empty() || o.out_dir.empty()) {
        return {.problem = "expected RECORDING|DIR ... -o OUTDIR (see --help)"};
    }
    return {.problem = description_problem(o.description)};
}

// Every recording restored, or found done before, and the summary written.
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

}  // namespace

int main(int argc, char** argv) {
    return run_companion({"tolvane-batch", help_text}, argc, argv, parse_arguments, run_batch);
}
