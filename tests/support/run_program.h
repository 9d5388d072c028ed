// Runs a program as a child process and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct run_result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `cwd`; standard input is a pipe fed with `input`, closed after
// it (or /dev/null when `input` is null).
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string* input = nullptr);

// The converter and the companions built with the tests.
std::string tolvane_binary();
std::string tool_binary(const std::string& name);
