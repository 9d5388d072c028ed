#include "jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t interrupted = 0;

extern "C" void note_interrupt(int) {
    interrupted = 1;
}

// Without SA_RESTART, so that waiting for a child ends at once on Ctrl-C.
void catch_interrupts() {
    struct sigaction act {};
    act.sa_handler = note_interrupt;
    sigemptyset(&act.sa_mask);
    for (const int sig : {SIGINT, SIGTERM}) {
        sigaction(sig, &act, nullptr);
    }
}

pid_t spawn(const std::vector<std::string>& args, const std::string& err_path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The batch forwards Ctrl-C itself; the programs remove their temporaries on it.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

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

// tolvane-prep's summary: "tolvane-prep: IN: FORMAT; CHANNEL; N records locked, G good; SNR ...;
// speed ...; OUT: ..., M:SS; report PAGE".
void read_prep_summary(const std::string& line, const std::string& in, recording_result& r) {
    const std::string head = "tolvane-prep: " + in + ": ";
    if (line.rfind(head, 0) != 0) {
        return;
    }
    std::vector<std::string> parts;
    std::string rest = line.substr(head.size());
    for (size_t at; (at = rest.find("; ")) != std::string::npos; rest = rest.substr(at + 2)) {
        parts.push_back(rest.substr(0, at));
    }
    parts.push_back(rest);
    if (parts.size() >= 5) {
        r.format = parts[0];
        r.channel = parts[1];
        r.snr = parts[3].rfind("SNR ", 0) == 0 ? parts[3].substr(4) : parts[3];
        r.speed = parts[4].rfind("speed ", 0) == 0 ? parts[4].substr(6) : parts[4];
    }
    for (const std::string& p : parts) {
        const size_t comma = p.rfind(", ");
        if (p.find(" Hz 8-bit mono, ") != std::string::npos && comma != std::string::npos) {
            r.duration = p.substr(comma + 2);
        }
    }
}

struct running {
    size_t index;
    int stage;  // 0 restoring, 1 converting
    std::string err_path;
    std::chrono::steady_clock::time_point start;
    recording_result result;
};

}  // namespace

job_outputs outputs_of(const batch_options& o, const recording_job& j) {
    job_outputs out;
    out.dir = o.out_dir + "/" + j.relative;
    const std::string stem = out.dir + "/" + j.name;
    out.wav = stem + ".wav";
    out.cas = stem + ".cas";
    out.hex = stem + ".hex";
    out.report = stem + ".html";
    return out;
}

bool up_to_date(const batch_options& o, const recording_job& j) {
    const job_outputs out = outputs_of(o, j);
    struct stat source;
    if (::stat(j.path.c_str(), &source) != 0) {
        return false;
    }
    std::vector<std::string> files = {out.cas, out.hex, out.report};
    if (o.keep_wav) {
        files.push_back(out.wav);
    }
    for (const std::string& f : files) {
        struct stat st;
        if (::stat(f.c_str(), &st) != 0 || st.st_mtim.tv_sec < source.st_mtim.tv_sec ||
            (st.st_mtim.tv_sec == source.st_mtim.tv_sec &&
             st.st_mtim.tv_nsec < source.st_mtim.tv_nsec)) {
            return false;
        }
    }
    return true;
}

void count_records(const std::string& hex, recording_result& r) {
    std::istringstream in(read_all(hex));
    std::string line;
    std::getline(in, line);  // the description
    r.records = r.good = r.bad = 0;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        ++r.records;
        (line.size() >= 2 && line.compare(line.size() - 2, 2, "ok") == 0 ? r.good : r.bad)++;
    }
    r.status = r.records == 0 ? "no records" : r.bad == 0 ? "ok" : "bad records";
}

bool run_jobs(const batch_options& o, const std::vector<recording_job>& jobs,
              const std::vector<size_t>& todo,
              const std::function<void(size_t, const recording_result&, double)>& finished) {
    catch_interrupts();
    std::map<pid_t, running> active;
    size_t next = 0;
    const auto temp_log = [] {
        char name[] = "/tmp/tolvane-batch-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        return std::string(name);
    };
    while (!interrupted && (next < todo.size() || !active.empty())) {
        while (!interrupted && next < todo.size() && active.size() < o.parallel) {
            const size_t i = todo[next++];
            const job_outputs out = outputs_of(o, jobs[i]);
            std::error_code ec;
            fs::create_directories(out.dir, ec);
            running r{i, 0, temp_log(), std::chrono::steady_clock::now(), {}};
            r.result.path = jobs[i].path;
            r.result.report = jobs[i].relative + "/" + jobs[i].name + ".html";
            const pid_t pid = spawn({o.programs + "/tolvane-prep", jobs[i].path, out.wav,
                                     "--report", out.report, "--jobs", "1"},
                                    r.err_path);
            active.emplace(pid, std::move(r));
        }
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            continue;  // interrupted
        }
        auto it = active.find(pid);
        if (it == active.end()) {
            continue;
        }
        running r = std::move(it->second);
        active.erase(it);
        const recording_job& job = jobs[r.index];
        const job_outputs out = outputs_of(o, job);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::string err = read_all(r.err_path);
        bool done = true;
        if (r.stage == 0) {
            const std::string line = last_line(err, "tolvane-prep: ");
            if (code == 1 || code < 0) {
                r.result.status = line.empty() ? "tolvane-prep failed" : line.substr(14);
                r.result.report.clear();
                std::error_code ec;
                fs::remove(out.dir, ec);  // only if empty: nothing was made for it
            } else {
                read_prep_summary(line, job.path, r.result);
                const std::string description = o.description.empty() ? job.name : o.description;
                r.stage = 1;
                const pid_t conv =
                    spawn({o.programs + "/tolvane", out.wav, description}, r.err_path);
                active.emplace(conv, std::move(r));
                done = false;
            }
        } else if (code != 0) {
            const std::string line = last_line(err, "Cannot");
            r.result.status = "tolvane failed" + (line.empty() ? "" : ": " + line);
        } else {
            count_records(out.hex, r.result);
            if (!o.keep_wav) {
                ::unlink(out.wav.c_str());
            }
        }
        if (done) {
            ::unlink(r.err_path.c_str());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
            finished(r.index, r.result, seconds);
        }
    }
    if (!interrupted) {
        return true;
    }
    for (const auto& [pid, r] : active) {
        ::kill(pid, SIGINT);
    }
    for (auto& [pid, r] : active) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::unlink(r.err_path.c_str());
    }
    return false;
}
