// A dialogs facade for tests: records every box shown and answers questions as told in advance.
#pragma once

#include "dialogs/DialogsU.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct TShownDialog {
    enum TKind { dkInformation, dkError, dkConfirm } Kind;
    std::string Text;
};

class TScriptedDialogs : public IDialogs {
public:
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& question) override;

    // The answer to the next confirmation; unanswered questions fail the test and answer No.
    void SetNextAnswer(bool yes) { FAnswers.push_back(yes); }

    std::vector<TShownDialog> Shown;

private:
    std::deque<bool> FAnswers;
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
