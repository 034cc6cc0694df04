// The headless command line: --run and --save, without a window or a display.
#pragma once

#include <string>
#include <vector>

// Exit statuses of the headless modes.
enum TExitStatus { esSuccess = 0, esRunFailed = 1, esBadUsage = 2 };

// True when the arguments hold an option (--run, --save, --help, ...): no window then.
bool IsHeadlessCommandLine(const std::vector<std::string>& args);

// Runs a headless command line (args without the program name) and returns the exit status.
// Messages go to standard error, the output to standard output unless --output names a file.
int RunCommandLine(const std::vector<std::string>& args);

// The usage text.
std::string CommandLineUsage();
