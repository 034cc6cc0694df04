/*
 * Keeps one installed dialogs implementation in a function-local static, starting as the console
 * one, and serves every caller through a single dispatching object returned by Dialogs(). Each
 * call on that object is wrapped in a closure that reads the installed implementation only when it
 * runs. So SetDialogs also affects callers holding an earlier reference. When SetDialogsDispatcher
 * has stored a dispatcher, the closure is handed to it; otherwise it runs on the calling thread.
 */
#include "dialogs/DialogsU.h"

#include <cstdio>
#include <functional>

namespace {

// Created on first use, so the console fallback exists before any SetDialogs call, whatever order
// other files initialise in.
std::unique_ptr<IDialogs>& Current() {
    static std::unique_ptr<IDialogs> current = std::make_unique<TConsoleDialogs>();
    return current;
}

// Flushes after each line so the text is out at once, even if the process ends right after.
void WriteLine(const char* prefix, const std::string& text) {
    std::fputs(prefix, stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void TConsoleDialogs::ShowInformation(const std::string& text) { WriteLine("", text); }

void TConsoleDialogs::ShowError(const std::string& text) { WriteLine("", text); }

bool TConsoleDialogs::Confirm(const std::string& question) {
    // Writes the question with the answer it takes, so the output shows what was decided.
    WriteLine("", question + " No");
    return false;
}

TAnswer TConsoleDialogs::AskYesNoCancel(const std::string& question) {
    WriteLine("", question + " Cancel");
    return TAnswer::Cancel;
}

std::optional<std::string> TConsoleDialogs::SaveFileName(const TFileDialogOptions&) {
    return std::nullopt;
}

std::optional<std::string> TConsoleDialogs::OpenFileName(const TFileDialogOptions&) {
    return std::nullopt;
}

std::optional<std::string> TConsoleDialogs::FolderName(const std::string&) { return std::nullopt; }

std::string WithDefaultExtension(const std::string& fileName, const std::string& defaultExt) {
    if (fileName.empty() || defaultExt.empty())
        return fileName;
    // Only the part after the last slash is checked for a dot: "dir.v2/report" with "txt" becomes
    // "dir.v2/report.txt", while "dir/report.tar" stays as it is.
    size_t slash = fileName.rfind('/');
    std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return last.find('.') == std::string::npos ? fileName + "." + defaultExt : fileName;
}

namespace {

std::function<void(const std::function<void()>&)>& Dispatcher() {
    static std::function<void(const std::function<void()>&)> dispatcher;
    return dispatcher;
}

// The implementation in use, reached through the dispatcher when one is set.
class TDispatchingDialogs : public IDialogs {
public:
    void ShowInformation(const std::string& text) override {
        Run([&] { Current()->ShowInformation(text); });
    }
    void ShowError(const std::string& text) override {
        Run([&] { Current()->ShowError(text); });
    }
    bool Confirm(const std::string& question) override {
        bool yes = false;
        // Starts as false so the answer is No if the dispatcher never runs the call.
        Run([&] { yes = Current()->Confirm(question); });
        return yes;
    }
    TAnswer AskYesNoCancel(const std::string& question) override {
        TAnswer answer = TAnswer::Cancel;
        Run([&] { answer = Current()->AskYesNoCancel(question); });
        return answer;
    }
    std::optional<std::string> SaveFileName(const TFileDialogOptions& options) override {
        std::optional<std::string> name;
        Run([&] { name = Current()->SaveFileName(options); });
        return name;
    }
    std::optional<std::string> OpenFileName(const TFileDialogOptions& options) override {
        std::optional<std::string> name;
        Run([&] { name = Current()->OpenFileName(options); });
        return name;
    }
    std::optional<std::string> FolderName(const std::string& initialDir) override {
        std::optional<std::string> name;
        Run([&] { name = Current()->FolderName(initialDir); });
        return name;
    }

private:
    // The closures above capture locals by reference, so a dispatcher must have run the call
    // before it returns.
    static void Run(const std::function<void()>& call) {
        if (Dispatcher())
            Dispatcher()(call);
        else
            call();
    }
};

} // namespace

IDialogs& Dialogs() {
    static TDispatchingDialogs dispatching;
    return dispatching;
}

void SetDialogsDispatcher(std::function<void(const std::function<void()>&)> dispatcher) {
    Dispatcher() = std::move(dispatcher);
}

std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> dialogs) {
    std::unique_ptr<IDialogs> previous = std::move(Current());
    // A null argument installs a new console implementation, so Current() never holds null and the
    // dispatching calls can always dereference it.
    Current() = dialogs ? std::move(dialogs) : std::make_unique<TConsoleDialogs>();
    return previous;
}
