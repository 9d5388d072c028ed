// tolvane-batch: a whole collection of recordings in one command, in parallel and resumable:
// tolvane-prep (with its report page) and tolvane for each, and a summary of all.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "jobs.h"
#include "numbers.h"
#include "recordings.h"
#include "summary.h"

namespace {

const char* const help_text =
    "Usage: tolvane-batch [options] RECORDING|DIR ... -o OUTDIR\n"
    "\n"
    "Restores and converts every recording: the files named, and in each directory named\n"
    "(and below it) every sound file. For each it runs tolvane-prep (with its report page) and\n"
    "tolvane, into OUTDIR/<the recording's path, without its extension>/: NAME.wav (the\n"
    "restored recording), NAME.cas, NAME.hex and NAME.html. A line tells of each recording as\n"
    "it is done; OUTDIR/summary.csv and OUTDIR/index.html list them all, and are written anew\n"
    "after every recording.\n"
    "\n"
    "A recording whose outputs are all there and newer than it is skipped, so a batch that was\n"
    "interrupted (Ctrl-C) goes on where it stopped when run again.\n"
    "\n"
    "  -o, --output DIR     where the outputs go (required)\n"
    "  -j, --jobs N         recordings at once, 1 to 1024 (default: the number of cores)\n"
    "  --no-keep-wav        do not keep the restored recordings\n"
    "  --description TEXT   the description stored in every image (default: each recording's\n"
    "                       name)\n"
    "  --force              redo every recording, also those done before\n"
    "  --help               this text\n"
    "  --version            the program's version\n"
    "\n"
    "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
    "Exit status: 0 every record of every recording is good; 1 bad arguments; 2 some records\n"
    "are bad, a recording held none, or some recordings failed (each named with its reason);\n"
    "130 interrupted.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "tolvane-batch: %s\n", message.c_str());
    return 1;
}

enum option_id { opt_no_keep_wav = 256, opt_description, opt_force, opt_help, opt_version };

const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"no-keep-wav", no_argument, nullptr, opt_no_keep_wav},
    {"description", required_argument, nullptr, opt_description},
    {"force", no_argument, nullptr, opt_force},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// The directory this program is in: tolvane-prep and tolvane are beside it.
std::string own_directory() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().string();
}

std::string describe(const recording_result& r, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, " (%.1f s)", seconds);
    if (r.records < 0) {
        return r.path + ": failed: " + r.status;
    }
    return r.path + ": " + std::to_string(r.records) + " records, " + std::to_string(r.good) +
           " good, " + std::to_string(r.bad) + " bad" +
           (r.records == 0 ? ", no records found" : "") + time;
}

}  // namespace

int main(int argc, char** argv) {
    batch_options o;
    o.parallel = std::max(1u, std::thread::hardware_concurrency());
    opterr = 0;
    int id = 0;
    while ((id = getopt_long(argc, argv, ":ho:j:", long_options, nullptr)) != -1) {
        std::string bad;
        switch (id) {
            case 'h':
            case opt_help:
                std::fputs(help_text, stdout);
                return 0;
            case opt_version:
                print_version("tolvane-batch");
                return 0;
            case 'o':
                o.out_dir = optarg;
                break;
            case 'j':
                bad = count_option("jobs", optarg, 1, 1024, o.parallel);
                break;
            case opt_no_keep_wav:
                o.keep_wav = false;
                break;
            case opt_description:
                o.description = optarg;
                break;
            case opt_force:
                o.force = true;
                break;
            default:
                return fail(getopt_problem(id, argv));
        }
        if (!bad.empty()) {
            return fail(bad);
        }
    }
    const std::vector<std::string> inputs(argv + optind, argv + argc);
    if (inputs.empty() || o.out_dir.empty()) {
        return fail("expected RECORDING|DIR ... -o OUTDIR (see --help)");
    }
    std::vector<recording_job> jobs;
    const std::string missing = find_recordings(inputs, jobs);
    if (!missing.empty()) {
        return fail(missing);
    }
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (ec) {
        return fail("cannot make " + o.out_dir + ": " + ec.message());
    }
    o.programs = own_directory();

    // Recordings done before keep their rows; the rest are done now.
    std::map<std::string, recording_result> earlier;
    for (const recording_result& r : read_summary(o.out_dir)) {
        earlier[r.path] = r;
    }
    std::vector<recording_result> rows(jobs.size());
    std::vector<size_t> todo;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!o.force && up_to_date(o, jobs[i])) {
            rows[i] = earlier.count(jobs[i].path) ? earlier[jobs[i].path] : recording_result{};
            rows[i].path = jobs[i].path;
            rows[i].report = jobs[i].relative + "/" + jobs[i].name + ".html";
            count_records(outputs_of(o, jobs[i]).hex, rows[i]);
            std::printf("%s: done before, skipped\n", jobs[i].path.c_str());
        } else {
            rows[i].path = jobs[i].path;
            rows[i].status = "not done yet";
            todo.push_back(i);
        }
    }
    std::fflush(stdout);
    const bool terminal = isatty(2) != 0;
    size_t done = jobs.size() - todo.size();
    const bool complete =
        run_jobs(o, jobs, todo, [&](size_t i, const recording_result& r, double s) {
            rows[i] = r;
            ++done;
            if (terminal) {
                std::fprintf(stderr, "\r%79s\r", "");
            }
            std::printf("%s\n", describe(r, s).c_str());
            std::fflush(stdout);
            write_summary(o.out_dir, rows);
            if (terminal) {
                std::fprintf(stderr, "[%zu/%zu recordings]", done, jobs.size());
            }
        });
    if (terminal) {
        std::fprintf(stderr, "\r%79s\r", "");
    }
    if (!write_summary(o.out_dir, rows)) {
        return fail("cannot write the summary in " + o.out_dir + ": " + std::strerror(errno));
    }
    if (!complete) {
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
