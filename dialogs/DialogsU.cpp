#include "dialogs/DialogsU.h"

#include <cstdio>

namespace {

std::unique_ptr<IDialogs>& Current() {
    static std::unique_ptr<IDialogs> current = std::make_unique<TConsoleDialogs>();
    return current;
}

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
    WriteLine("", question + " No");
    return false;
}

IDialogs& Dialogs() { return *Current(); }

std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> dialogs) {
    std::unique_ptr<IDialogs> previous = std::move(Current());
    Current() = dialogs ? std::move(dialogs) : std::make_unique<TConsoleDialogs>();
    return previous;
}
