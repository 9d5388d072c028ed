/*
 * Starts child processes, feeds them input and gathers their output and way of ending. run_program
 * chains start_program, the writing of input and wait_program, with the output passing through
 * files in a temporary directory that running_program keeps alive. run_on_terminal instead reads
 * standard error live from a pseudo-terminal. Both ways end in exec_in on the child's side of the
 * fork.
 */
#include "run_program.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "test_files.h"

void exec_in(const std::string& cwd, const std::string& program,
             const std::vector<std::string>& args) {
    // The move comes first, so a relative `program` path is looked up from `cwd`. Failures leave
    // by _exit, which skips the exit handlers and stdio buffers copied from the parent.
    if (::chdir(cwd.c_str()) != 0) {
        ::_exit(126);
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

running_program start_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, bool input_pipe) {
    running_program child;
    child.capture = std::make_shared<temp_dir>();
    // With files instead of pipes, the child cannot block on unread output while the parent is
    // still writing its input.
    const std::string out_path = (*child.capture / "stdout").string();
    const std::string err_path = (*child.capture / "stderr").string();
    int in_pipe[2] = {-1, -1};
    if (input_pipe && ::pipe(in_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    child.pid = ::fork();
    if (child.pid == 0) {
        int in_fd = input_pipe ? in_pipe[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(in_fd, 0);
        // If the child kept its own copy of the write end, its standard input would never reach
        // end of file.
        if (input_pipe) {
            ::close(in_pipe[1]);
        }
        ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        exec_in(cwd, program, args);
    }
    if (input_pipe) {
        ::close(in_pipe[0]);
        child.input = in_pipe[1];
    }
    return child;
}

run_result wait_program(running_program& child) {
    // Closing comes before waiting: a child that reads to end of file would otherwise never
    // finish. The -1 marks the descriptor as closed.
    if (child.input >= 0) {
        ::close(child.input);
        child.input = -1;
    }
    int wstatus = 0;
    ::waitpid(child.pid, &wstatus, 0);
    run_result r;
    // An exit with code 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and
    // signal 9.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    r.out = read_text(*child.capture / "stdout");
    r.err = read_text(*child.capture / "stderr");
    return r;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string* input) {
    running_program child = start_program(program, args, cwd, input != nullptr);
    if (input != nullptr) {
        // The child may stop reading early; a broken pipe is then no error.
        std::signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (done < input->size()) {
            // write may take only part of the data, so the loop goes on from `done`.
            const ssize_t n = ::write(child.input, input->data() + done, input->size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    return wait_program(child);
}

std::string tolvane_binary() {
    return TOLVANE_BINARY_DIR "/tolvane";
}
std::string tool_binary(const std::string& name) {
    return TOLVANE_BINARY_DIR "/" + name;
}

std::optional<run_result> run_on_terminal(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::string& cwd) {
    int terminal = -1, child_side = -1;
    if (::openpty(&terminal, &child_side, nullptr, nullptr, nullptr) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(terminal);
        ::dup2(::open("/dev/null", O_RDWR), 0);
        ::dup2(::open("/dev/null", O_RDWR), 1);
        ::dup2(child_side, 2);
        exec_in(cwd, program, args);
    }
    ::close(child_side);
    run_result r;
    // Read until the end before waiting, since a child with much to print would block on a full
    // terminal buffer. The parent's copy of the child's side must be closed by now, or the read
    // would not end.
    char buf[4096];
    // Reading ends with EIO once the child has closed its side.
    for (ssize_t n = 0; (n = ::read(terminal, buf, sizeof buf)) > 0;) {
        r.err.append(buf, static_cast<size_t>(n));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}
