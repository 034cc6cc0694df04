// Starting other programs from tests and benchmarks (hence no gtest).
#pragma once

#include <memory>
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

// A program running in the background with its output captured, for tests that act while it
// runs: change the files it watches, send it signals.
class TBackgroundProcess {
public:
    // Starts the program as RunProcess does, standard input empty; throws std::runtime_error
    // when it cannot be started.
    TBackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                       const TProcessOptions& options = {});
    // A program still running is killed (SIGKILL) and waited for.
    ~TBackgroundProcess();
    TBackgroundProcess(const TBackgroundProcess&) = delete;
    TBackgroundProcess& operator=(const TBackgroundProcess&) = delete;

    // What the program wrote so far.
    std::string Stdout() const;
    std::string Stderr() const;
    // Waits until standard error holds the text, up to timeoutMs; false when it did not come,
    // or the program ended without writing it.
    bool WaitForStderr(const std::string& text, int timeoutMs);
    void Signal(int signal);
    // Waits up to timeoutMs for the program to end; ExitStatus stays -1 when it did not (the
    // output is what it wrote so far).
    TProcessResult Wait(int timeoutMs);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
