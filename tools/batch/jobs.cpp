/*
 * Runs tolvane-prep once for each recording to do, several at a time as child processes of a
 * single thread, and reports each result through the events. A child's messages go to a log of its
 * own; when it ends, its exit status, log and JSON outcome are turned into a recording_result, and
 * the listing is written from its image. A signal only sets `interrupted`, which the loops look
 * at; run_jobs then passes it to the children still running and waits for them. outputs_of gives
 * the paths that both the runs and up_to_date use, so the two agree on what counts as done.
 */
#include "jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "files/output_file.h"
#include "hex_listing.h"
#include "image/chunks.h"
#include "prep_outcome.h"

namespace fs = std::filesystem;

namespace {

// Of this type because a signal handler may do little more than set such a flag; the stopping
// itself is left to run_jobs.
volatile sig_atomic_t interrupted = 0;  // the signal that came, or 0

extern "C" void note_interrupt(int sig) {
    interrupted = sig;
}

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Without SA_RESTART, so that waiting for a child ends at once on Ctrl-C.
void catch_interrupts() {
    // Zeroed, so sa_flags holds no SA_RESTART.
    struct sigaction act {};
    act.sa_handler = note_interrupt;
    sigemptyset(&act.sa_mask);
    for (const int sig : interrupts) {
        sigaction(sig, &act, nullptr);
    }
}

// What a program that could not be started leaves in its log, and its exit status.
constexpr const char* cannot_run = "tolvane-batch: cannot run ";
// The shell's status for a command not found. run_jobs treats it like other failures and learns
// the reason from the log.
constexpr int not_run = 127;

// Returns the child's pid, or -1 when fork fails. A failed exec does not show here: the child
// writes why to its log and ends with not_run. It leaves by _exit, so that output buffered in the
// batch before the fork is not written a second time. The caller has to wait for the pid.
pid_t spawn(const std::vector<std::string>& args, const std::string& err_path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The batch forwards an interrupt itself; the programs remove their temporaries on it.
        for (const int sig : interrupts) {
            std::signal(sig, SIG_DFL);
        }
        // An ignored signal stays ignored across exec, so the default is put back for the program.
        std::signal(SIGPIPE, SIG_DFL);
        // Opened for both reading and writing, as it becomes the child's standard input and
        // output; nothing it prints can mix with the batch's own lines.
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        const std::string why =
            std::string(cannot_run) + args[0] + ": " + std::strerror(errno) + "\n";
        (void)!::write(2, why.data(), why.size());
        ::_exit(not_run);
    }
    return pid;
}

// The programs' logs, in a directory of the batch's own under $TMPDIR, removed with it.
struct log_directory {
    std::string path;
    // Counts up for each log, so programs running together never share one: 0.log, 1.log and so
    // on.
    size_t next = 0;

    bool make() {
        // A TMPDIR set to nothing counts as not set.
        const char* tmp = std::getenv("TMPDIR");
        std::string templ =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tolvane-batch-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) {
            return false;
        }
        // Set only once mkdtemp has filled in the name; while it is empty the destructor removes
        // nothing.
        path = templ;
        return true;
    }
    std::string new_log() { return path + "/" + std::to_string(next++) + ".log"; }
    ~log_directory() {
        // Takes the error in place of an exception, which must not leave a destructor.
        std::error_code ec;
        if (!path.empty()) {
            fs::remove_all(path, ec);
        }
    }
};

// A file that cannot be opened reads as empty text, which last_line and read_prep_outcome take as
// nothing found.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The last line of what a program printed that begins with `prefix`.
std::string last_line(const std::string& text, const std::string& prefix) {
    std::string found, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            found = line;
        }
    }
    return found;
}

// The next program that ends, or -1 on an interrupt. A blocking waitpid would miss an interrupt
// that came between the last look at `interrupted` and the call, and wait for ever; a short
// sleep, which the interrupt also cuts short, bounds that to a moment.
pid_t wait_for_a_program(int& status) {
    for (;;) {
        // With WNOHANG, 0 means that children exist but none has ended yet.
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        // Also -1 when there is no child left, as when the last recordings could not be started;
        // the caller's loop then checks its conditions again and ends.
        if (pid != 0) {
            return pid;
        }
        if (interrupted) {
            return -1;
        }
        const timespec moment{0, 20 * 1000 * 1000};
        ::nanosleep(&moment, nullptr);
    }
}

struct running {
    size_t index;
    std::string err_path;
    std::chrono::steady_clock::time_point start;
    recording_result result;
};

}  // namespace

// With out_dir "out", relative "x/tape" and name "tape", the image is out/x/tape/tape.cas. Only
// names are made here, nothing on disk.
job_outputs outputs_of(const batch_options& o, const recording_job& j) {
    job_outputs out;
    out.dir = o.out_dir + "/" + j.relative;
    const std::string stem = out.dir + "/" + j.name;
    out.wav = stem + ".wav";
    out.cas = stem + ".cas";
    out.hex = stem + ".hex";
    out.report = stem + ".html";
    out.json = stem + ".json";
    return out;
}

// A recording or output that cannot be looked at counts as not done.
bool up_to_date(const batch_options& o, const recording_job& j) {
    const job_outputs out = outputs_of(o, j);
    struct stat source;
    if (::stat(j.path.c_str(), &source) != 0) {
        return false;
    }
    std::vector<std::string> files = {out.cas, out.hex, out.report, out.json};
    // Without keep_wav a missing WAV does not make the recording undone.
    if (o.keep_wav) {
        files.push_back(out.wav);
    }
    for (const std::string& f : files) {
        struct stat st;
        // Seconds are compared first, nanoseconds only when they are equal. An output with exactly
        // the recording's time passes.
        if (::stat(f.c_str(), &st) != 0 || st.st_mtim.tv_sec < source.st_mtim.tv_sec ||
            (st.st_mtim.tv_sec == source.st_mtim.tv_sec &&
             st.st_mtim.tv_nsec < source.st_mtim.tv_nsec)) {
            return false;
        }
    }
    return true;
}

bool read_outcome(const std::string& json, recording_result& r) {
    return read_prep_outcome(read_all(json), r);
}

namespace {

// The image's listing beside it, through a temporary file like every output.
bool write_listing(const job_outputs& out) {
    std::vector<uint8_t> bytes;
    std::ifstream in(out.cas, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::vector<cas_chunk> chunks;
    // parse_cas returns its complaint as text, so anything but an empty string means no listing.
    if (!parse_cas(bytes, chunks).empty()) {
        return false;
    }
    const std::string text = hex_listing(chunks);
    output_file f;
    if (!open_output(f, out.hex)) {
        return false;
    }
    // A short write is discarded, so that a cut-off listing is never put in place; finish_output
    // is reached only with the whole text written.
    if (std::fwrite(text.data(), 1, text.size(), f.stream) != text.size()) {
        discard_output(f);
        return false;
    }
    return finish_output(f);
}

}  // namespace

int run_jobs(const batch_options& o, const std::vector<recording_job>& jobs,
             const std::vector<size_t>& todo, const job_events& events, std::string& problem) {
    // Removed on return, after the children have been waited for, so no program loses its log
    // while it runs.
    log_directory logs;
    if (!logs.make()) {
        problem = std::string("cannot make a directory for the programs' messages in $TMPDIR: ") +
                  std::strerror(errno);
        return -1;
    }
    catch_interrupts();
    // Keyed by pid, as that is what waitpid gives back.
    std::map<pid_t, running> active;
    size_t next = 0;
    // Deletes the log, so whatever is wanted from it must be read before.
    const auto finish = [&](running& r) {
        ::unlink(r.err_path.c_str());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
        events.finished(r.index, r.result, seconds);
    };
    while (!interrupted && (next < todo.size() || !active.empty())) {
        // Fills the free slots, after which one ending is waited for: with parallel 4 and ten
        // recordings, the fifth starts when one of the first four ends.
        while (!interrupted && next < todo.size() && active.size() < o.parallel) {
            const size_t i = todo[next++];
            const job_outputs out = outputs_of(o, jobs[i]);
            running r{i, logs.new_log(), std::chrono::steady_clock::now(), {}};
            r.result.path = jobs[i].path;
            r.result.report = jobs[i].relative + "/" + jobs[i].name + ".html";
            std::error_code ec;
            fs::create_directories(out.dir, ec);
            if (ec) {
                r.result.status = "cannot make " + out.dir + ": " + ec.message();
                // No page was made, so the result must not point to one.
                r.result.report.clear();
                finish(r);
                continue;
            }
            if (events.started) {
                events.started(i);
            }
            // The place is this recording's own: what stands there is replaced. The image
            // comes straight from the restorer, the outcome as its --json.
            const std::string description =
                o.description.empty() ? jobs[i].description : o.description;
            // One job per program, because the batch already runs several side by side. The "--"
            // keeps a recording whose name begins with "-" from being read as an option.
            std::vector<std::string> prep = {o.programs + "/tolvane-prep",
                                             "--force",
                                             "--jobs",
                                             "1",
                                             "--report",
                                             out.report,
                                             "--json",
                                             out.json,
                                             "--description",
                                             description,
                                             "--",
                                             jobs[i].path,
                                             out.cas};
            if (o.keep_wav) {
                prep.push_back(out.wav);
            }
            const pid_t pid = spawn(prep, r.err_path);
            if (pid < 0) {
                r.result.status = std::string("cannot start tolvane-prep: ") + std::strerror(errno);
                r.result.report.clear();
                finish(r);
                continue;
            }
            active.emplace(pid, std::move(r));
        }
        int status = 0;
        const pid_t pid = wait_for_a_program(status);
        if (pid < 0) {
            continue;  // interrupted
        }
        auto it = active.find(pid);
        // A child that this function did not start, such as one inherited through exec, is passed
        // over.
        if (it == active.end()) {
            continue;
        }
        running r = std::move(it->second);
        active.erase(it);
        const recording_job& job = jobs[r.index];
        const job_outputs out = outputs_of(o, job);
        // A program ended by a signal has no exit status; -1 sends it to the failure branch.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::string err = read_all(r.err_path);
        const std::string not_started = last_line(err, cannot_run);
        const std::string line = last_line(err, "tolvane-prep: ");
        // 2 goes on like 0 to reading the outcome, whose verdict then sets the status. Otherwise
        // the reason comes from the log, a failed start before the program's own last message. The
        // prefix is cut off: 14 is the length of "tolvane-prep: ".
        if (code != 0 && code != 2) {
            r.result.status = !not_started.empty()
                                  ? not_started.substr(std::strlen("tolvane-batch: "))
                              : line.empty() ? "tolvane-prep failed"
                                             : line.substr(14);
            r.result.report.clear();
            std::error_code ec;
            fs::remove(out.dir, ec);  // only if empty: nothing was made for it
        } else if (!read_outcome(out.json, r.result)) {
            r.result.status = "tolvane-prep wrote no outcome to " + out.json;
        } else if (!write_listing(out)) {
            r.result.status = "cannot write " + out.hex + ": " + std::strerror(errno);
        }
        finish(r);
    }
    if (!interrupted) {
        return 0;
    }
    // These recordings get no finished event.
    for (const auto& [pid, r] : active) {
        ::kill(pid, interrupted);
    }
    for (auto& [pid, r] : active) {
        int status = 0;
        // A second Ctrl-C breaks off waitpid with EINTR, as the handler was set without
        // SA_RESTART; the wait is taken up again so that no child is left behind.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return interrupted;
}
