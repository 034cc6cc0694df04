/*
 * Answers IDialogs calls for tests from three queues, one each for confirmations, Yes/No/Cancel
 * questions and file dialogs, filled in order by the SetNext calls. Every call is first appended
 * to Shown. An empty queue fails the test and gives a fallback so the code under test goes on. The
 * scoped class installs these dialogs through SetDialogs and restores the previous facade when it
 * ends.
 */
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

void TScriptedDialogs::ShowInformation(const std::string& text) {
    Shown.push_back({TShownDialog::dkInformation, text, {}});
}

void TScriptedDialogs::ShowError(const std::string& text) {
    Shown.push_back({TShownDialog::dkError, text, {}});
}

bool TScriptedDialogs::Confirm(const std::string& question) {
    // Recorded before the queue is checked, so Shown also lists questions nobody scripted an
    // answer for.
    Shown.push_back({TShownDialog::dkConfirm, question, {}});
    if (FAnswers.empty()) {
        ADD_FAILURE() << "Unexpected question: " << question;
        return false;
    }
    bool answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

TAnswer TScriptedDialogs::AskYesNoCancel(const std::string& question) {
    Shown.push_back({TShownDialog::dkYesNoCancel, question, {}});
    if (FChoices.empty()) {
        ADD_FAILURE() << "Unexpected question: " << question;
        return TAnswer::Cancel;
    }
    TAnswer answer = FChoices.front();
    FChoices.pop_front();
    return answer;
}

// Save, open and folder dialogs share FFileNames, so scripted names are used in the order dialogs
// appear, whatever their kind.
std::optional<std::string> TScriptedDialogs::FileName(TShownDialog::TKind kind,
                                                       const TFileDialogOptions& options) {
    Shown.push_back({kind, std::string(), options});
    if (FFileNames.empty()) {
        ADD_FAILURE() << "Unexpected file dialog";
        return std::nullopt;
    }
    auto name = FFileNames.front();
    FFileNames.pop_front();
    // A queued nullopt stands for a cancelled dialog; a scripted name passes through
    // WithDefaultExtension with the dialog's DefaultExt.
    return name ? std::optional<std::string>(WithDefaultExtension(*name, options.DefaultExt))
                : std::nullopt;
}

std::optional<std::string> TScriptedDialogs::SaveFileName(const TFileDialogOptions& options) {
    return FileName(TShownDialog::dkSaveFile, options);
}

std::optional<std::string> TScriptedDialogs::OpenFileName(const TFileDialogOptions& options) {
    return FileName(TShownDialog::dkOpenFile, options);
}

std::optional<std::string> TScriptedDialogs::FolderName(const std::string& initialDir) {
    TFileDialogOptions options;
    // Only InitialDir is set, and the recorded Text stays empty.
    options.InitialDir = initialDir;
    return FileName(TShownDialog::dkFolder, options);
}

TScopedScriptedDialogs::TScopedScriptedDialogs() {
    auto dialogs = std::make_unique<TScriptedDialogs>();
    // The raw pointer is taken before ownership moves into SetDialogs, which hands back the facade
    // installed until now.
    FDialogs = dialogs.get();
    FPrevious = SetDialogs(std::move(dialogs));
}

// Nested scopes must end in reverse order, since each puts back what was installed when it began.
TScopedScriptedDialogs::~TScopedScriptedDialogs() { SetDialogs(std::move(FPrevious)); }
