// Starting other programs from tests and benchmarks (hence no gtest).
#pragma once

#include <string>
#include <vector>

struct TProcessOptions {
    // Looks the program up in PATH when its name holds no "/".
    bool SearchPath = false;
    // "NAME=value" entries, in place of any of the same names this process would pass on.
    std::vector<std::string> ExtraEnvironment;
    // Standard output and error go to /dev/null instead of the result, so a benchmark does not
    // measure the writing of files it never reads.
    bool DiscardOutput = false;
};

// The result of running a program with its output captured.
struct TProcessResult {
    int ExitStatus = -1;
    std::string Stdout;
    std::string Stderr;
};

// Runs a program with arguments (no shell), standard input empty, and waits for it. The exit
// status of a program ended by a signal is 128 plus the signal number. Throws std::runtime_error
// when the program cannot be started.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const TProcessOptions& options = {});
