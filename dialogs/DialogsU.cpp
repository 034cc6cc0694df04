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
    size_t slash = fileName.rfind('/');
    std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return last.find('.') == std::string::npos ? fileName + "." + defaultExt : fileName;
}

IDialogs& Dialogs() { return *Current(); }

std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> dialogs) {
    std::unique_ptr<IDialogs> previous = std::move(Current());
    Current() = dialogs ? std::move(dialogs) : std::make_unique<TConsoleDialogs>();
    return previous;
}
