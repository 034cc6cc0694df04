// A dialogs facade for tests: records every box shown and answers questions as told in advance.
#pragma once

#include "dialogs/DialogsU.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct TShownDialog {
    enum TKind { dkInformation, dkError, dkConfirm, dkYesNoCancel, dkSaveFile, dkOpenFile, dkFolder } Kind;
    std::string Text;
    TFileDialogOptions Options;
};

class TScriptedDialogs : public IDialogs {
public:
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    TAnswer AskYesNoCancel(const std::string& question) override;
    std::optional<std::string> SaveFileName(const TFileDialogOptions& options) override;
    std::optional<std::string> OpenFileName(const TFileDialogOptions& options) override;
    // Answered from the file names given with SetNextFileName.
    std::optional<std::string> FolderName(const std::string& initialDir) override;

    // The answer to the next confirmation; unanswered questions fail the test and answer No.
    void SetNextAnswer(bool yes) { FAnswers.push_back(yes); }
    // The answer to the next Yes/No/Cancel question; unanswered ones fail and answer Cancel.
    void SetNextChoice(TAnswer answer) { FChoices.push_back(answer); }
    // The next file dialog's result (nullopt: cancelled); unanswered ones fail and cancel.
    void SetNextFileName(std::optional<std::string> name) { FFileNames.push_back(name); }

    std::vector<TShownDialog> Shown;

private:
    std::optional<std::string> FileName(TShownDialog::TKind kind, const TFileDialogOptions& options);

    std::deque<bool> FAnswers;
    std::deque<TAnswer> FChoices;
    std::deque<std::optional<std::string>> FFileNames;
};

// Installs scripted dialogs for the lifetime of the object and puts the previous ones back.
class TScopedScriptedDialogs {
public:
    TScopedScriptedDialogs();
    ~TScopedScriptedDialogs();
    TScriptedDialogs& operator*() { return *FDialogs; }
    TScriptedDialogs* operator->() { return FDialogs; }

private:
    TScriptedDialogs* FDialogs;
    std::unique_ptr<IDialogs> FPrevious;
};
