// The message boxes the other layers use: information, error and Yes/No confirmation.
#pragma once

#include <memory>
#include <string>

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Shows a text with an OK button; returns when closed.
    virtual void ShowInformation(const std::string& text) = 0;
    // Shows an error text; returns when closed.
    virtual void ShowError(const std::string& text) = 0;
    // Asks a Yes/No question; true for Yes.
    virtual bool Confirm(const std::string& question) = 0;
};

// Boxes for a program without a window: texts go to standard error as they are, questions are
// answered No.
class TConsoleDialogs : public IDialogs {
public:
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& question) override;
};

// The implementation in use; the console one until another is installed.
IDialogs& Dialogs();

// Installs an implementation and returns the previous one (tests put theirs back).
std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> dialogs);
