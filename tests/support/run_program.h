// Runs a program as a child process and captures what it prints.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct temp_dir;

struct run_result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// In a forked child: moves to `cwd` and becomes `program` with `args` (exit 126 when it cannot
// move there, 127 when it cannot start).
[[noreturn]] void exec_in(const std::string& cwd, const std::string& program,
                          const std::vector<std::string>& args);

// Runs `program` with `args` in `cwd`; standard input is a pipe fed with `input`, closed after
// it (or /dev/null when `input` is null).
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string* input = nullptr);

// A child started and left running, for tests that act on it while it runs.
struct running_program {
    pid_t pid = -1;
    int input = -1;  // the write end of its standard input, when it was given a pipe
    std::shared_ptr<temp_dir> capture;
};

running_program start_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, bool input_pipe = false);
// Closes its standard input, waits for it to end and collects what it printed.
run_result wait_program(running_program& child);

// Runs `program` with its standard error on a pseudo-terminal of its own (standard input and
// output on /dev/null): `err` is what it showed there. Nothing when no terminal can be had.
std::optional<run_result> run_on_terminal(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::string& cwd);

// The converter and the companions built with the tests.
std::string tolvane_binary();
std::string tool_binary(const std::string& name);
