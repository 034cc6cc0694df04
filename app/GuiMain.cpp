// The window's start-up, in a module of its own: the headless command line never loads Qt
// Widgets, QScintilla or the display libraries.
#include "adapters/AdaptersU.h"
#include "app/CommandLineU.h"
#include "app/MainFrm.h"
#include "dialogs/QtDialogsU.h"
#include "errors/ApplicationErrorsU.h"
#include "errors/ExceptionDialogFrm.h"
#include "base/ExceptionsU.h"
#include "base/ScopeGuardU.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exceptions that escape an event handler reach the application's error handling.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            HandleApplicationException(std::current_exception());
            return false;
        }
    }
};

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int PlintorRunWindow(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fputs("plintor: there is no display to show the window on; "
                   "use --run for the command line (--help).\n",
                   stderr);
        return esBadUsage;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    RegisterStandardAdapters();
    InstallExceptionHandler();
    const auto remove = MakeScopeGuard([] { RemoveExceptionHandler(); });
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plintor"));
    SetDialogs(std::make_unique<TQtDialogs>());
    std::unique_ptr<TfrmMain> frmMain;
    try {
        TMainOptions options;
        options.Arguments = args;
        frmMain = std::make_unique<TfrmMain>(options);
    } catch (const std::exception& e) {
        // Outside the event loop: a plain error box, and the program ends.
        Dialogs().ShowError(e.what());
        return 1;
    }
    frmMain->show();
    return app.exec();
}
