// Message boxes of the window, over QMessageBox.
#pragma once

#include "dialogs/DialogsU.h"

// Qt implementation of the dialogs interface. Its methods block in modal loops parented to the
// active window, so they run on the thread that shows windows, as a dialogs dispatcher can
// arrange.
class TQtDialogs : public IDialogs {
public:
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    TAnswer AskYesNoCancel(const std::string& question) override;
    std::optional<std::string> SaveFileName(const TFileDialogOptions& options) override;
    std::optional<std::string> OpenFileName(const TFileDialogOptions& options) override;
    std::optional<std::string> FolderName(const std::string& initialDir) override;
};
