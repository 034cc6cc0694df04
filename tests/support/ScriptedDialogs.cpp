#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

void TScriptedDialogs::ShowInformation(const std::string& text) {
    Shown.push_back({TShownDialog::dkInformation, text});
}

void TScriptedDialogs::ShowError(const std::string& text) {
    Shown.push_back({TShownDialog::dkError, text});
}

bool TScriptedDialogs::Confirm(const std::string& question) {
    Shown.push_back({TShownDialog::dkConfirm, question});
    if (FAnswers.empty()) {
        ADD_FAILURE() << "Unexpected question: " << question;
        return false;
    }
    bool answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

TScopedScriptedDialogs::TScopedScriptedDialogs() {
    auto dialogs = std::make_unique<TScriptedDialogs>();
    FDialogs = dialogs.get();
    FPrevious = SetDialogs(std::move(dialogs));
}

TScopedScriptedDialogs::~TScopedScriptedDialogs() { SetDialogs(std::move(FPrevious)); }
