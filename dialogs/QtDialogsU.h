// Message boxes of the window, over QMessageBox.
#pragma once

#include "dialogs/DialogsU.h"

class TQtDialogs : public IDialogs {
public:
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& question) override;
};
