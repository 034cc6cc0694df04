// Start-up: the headless command line needs no display and never initialises Qt Widgets.
#include "app/CommandLineU.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (IsHeadlessCommandLine(args))
        return RunCommandLine(args);
    std::fputs("plintor: this build has no main window yet; use --run.\n", stderr);
    std::fputs(CommandLineUsage().c_str(), stderr);
    return esBadUsage;
}
