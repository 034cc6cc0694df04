// Starts the window as the program does, and reports the time from process start to shown and
// the peak memory at rest into the file named by the first argument.
#include "adapters/AdaptersU.h"
#include "app/MainFrm.h"
#include "dialogs/QtDialogsU.h"

#include <QApplication>
#include <QTimer>

#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

// Milliseconds since this process started, from the kernel's start time.
double SinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string field;
    unsigned long long start = 0;
    for (int i = 1; i <= 22 && stat >> field; ++i)
        if (i == 22)
            start = std::stoull(field);
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - double(start) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    RegisterStandardAdapters();
    QApplication app(argc, argv);
    SetDialogs(std::make_unique<TQtDialogs>());
    TMainOptions options;
    options.SettingsFileName = std::string(argc > 1 ? argv[1] : "/tmp/window.txt") + ".config.xml";
    TfrmMain frm(options);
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
    std::ofstream(argc > 1 ? argv[1] : "/tmp/window.txt") << shownMs << " " << peakKiB << "\n";
    return 0;
}
