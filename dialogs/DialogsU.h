// The message boxes the other layers use: information, error and Yes/No confirmation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// A file dialog: its filter ("Description|pattern" pairs joined by "|", the first pair the one
// selected, several patterns of a pair separated by ";" or " "; empty lists all files), the
// extension appended to a typed name that has none (empty: the name stays as typed), the name
// first shown and the folder it opens in (empty: the working folder; a name with a folder of its
// own shows that folder instead).
struct TFileDialogOptions {
    std::string Filter;
    std::string DefaultExt;
    std::string InitialFileName;
    std::string InitialDir;
};

enum class TAnswer { Yes, No, Cancel };

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Shows a text with an OK button; returns when closed.
    virtual void ShowInformation(const std::string& text) = 0;
    // Shows an error text; returns when closed.
    virtual void ShowError(const std::string& text) = 0;
    // Asks a Yes/No question; true for Yes.
    virtual bool Confirm(const std::string& question) = 0;
    // Asks a Yes/No/Cancel question.
    virtual TAnswer AskYesNoCancel(const std::string& question) = 0;
    // The chosen file name, or nothing when the user cancels. Neither asks before overwriting.
    virtual std::optional<std::string> SaveFileName(const TFileDialogOptions& options) = 0;
    virtual std::optional<std::string> OpenFileName(const TFileDialogOptions& options) = 0;
    // A folder chosen by the user (opening in initialDir), or nothing when cancelled.
    virtual std::optional<std::string> FolderName(const std::string& initialDir) = 0;
};

// Appends "." + the default extension to a name whose last component has none.
std::string WithDefaultExtension(const std::string& fileName, const std::string& defaultExt);

// Boxes for a program without a window: texts go to standard error as they are, questions are
// answered No.
class TConsoleDialogs : public IDialogs {
public:
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    TAnswer AskYesNoCancel(const std::string& question) override;
    std::optional<std::string> SaveFileName(const TFileDialogOptions& options) override;
    std::optional<std::string> OpenFileName(const TFileDialogOptions& options) override;
    std::optional<std::string> FolderName(const std::string& initialDir) override;
};

// The implementation in use; the console one until another is installed.
IDialogs& Dialogs();

// A program whose work also runs on other threads sets how a call made there is carried out on
// the thread that shows windows (unset: every call runs where it is made).
void SetDialogsDispatcher(std::function<void(const std::function<void()>&)> dispatcher);

// Installs an implementation and returns the previous one (tests put theirs back).
std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> dialogs);
