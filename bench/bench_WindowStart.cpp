// Starts the window as the program does, and reports into the file named by the first argument
// the time from process start to shown, the peak memory at rest, and where the time went: the
// moment main() began (the libraries loaded before it), and the moment the window was built.
#include "adapters/AdaptersU.h"
#include "app/MainFrm.h"
#include "dialogs/QtDialogsU.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

double NowMs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Milliseconds since this process started: from the moment the benchmark started it, when it
// says so (PLINTOR_BENCH_SPAWN_NS, on the monotonic clock); else from the kernel's start time,
// which counts in clock ticks (10 ms).
double SinceProcessStart() {
    if (const char* spawned = std::getenv("PLINTOR_BENCH_SPAWN_NS"))
        return NowMs(CLOCK_MONOTONIC) - double(std::strtoll(spawned, nullptr, 10)) / 1e6;
    std::ifstream stat("/proc/self/stat");
    std::string field;
    unsigned long long start = 0;
    for (int i = 1; i <= 22 && stat >> field; ++i)
        if (i == 22)
            start = std::stoull(field);
    return NowMs(CLOCK_BOOTTIME) - double(start) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    const double mainMs = SinceProcessStart();
    RegisterStandardAdapters();
    QApplication app(argc, argv);
    SetDialogs(std::make_unique<TQtDialogs>());
    TMainOptions options;
    options.SettingsFileName = std::string(argc > 1 ? argv[1] : "/tmp/window.txt") + ".config.xml";
    TfrmMain frm(options);
    const double builtMs = SinceProcessStart();
    frm.show();
    double shownMs = 0;
    QTimer::singleShot(0, [&] {
        shownMs = SinceProcessStart();
        QTimer::singleShot(200, [&] { app.quit(); });
    });
    app.exec();
    // The high-water mark of this process's own memory: getrusage would also count what the
    // process that started it had in use before exec.
    long peakKiB = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            peakKiB = std::stol(line.substr(6));
    std::ofstream(argc > 1 ? argv[1] : "/tmp/window.txt")
        << shownMs << " " << peakKiB << " " << mainMs << " " << builtMs << "\n";
    return 0;
}
