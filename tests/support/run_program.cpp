#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "test_files.h"

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string* input) {
    temp_dir capture;
    const std::string out_path = (capture / "stdout").string();
    const std::string err_path = (capture / "stderr").string();
    int in_pipe[2] = {-1, -1};
    if (input != nullptr && ::pipe(in_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        int in_fd = input != nullptr ? in_pipe[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(in_fd, 0);
        if (input != nullptr) {
            ::close(in_pipe[1]);
        }
        ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (input != nullptr) {
        ::close(in_pipe[0]);
        // The child may stop reading early; a broken pipe is then no error.
        std::signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (done < input->size()) {
            const ssize_t n = ::write(in_pipe[1], input->data() + done, input->size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(in_pipe[1]);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run_result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = read_text(out_path);
    r.err = read_text(err_path);
    return r;
}

std::string tolvane_binary() {
    return TOLVANE_BINARY_DIR "/tolvane";
}
std::string tool_binary(const std::string& name) {
    return TOLVANE_BINARY_DIR "/" + name;
}
