// The template run: builds the text to run, runs it through the engine and shows the results.
// It reads and writes the window through ITemplateRunView, so the main window and the command
// line drive the same code.
#pragma once

#include <string>
#include <vector>

class QLocale;
class TDBInfo;
class QTime;
class TPHPEngine;

struct TPropertyRow {
    std::string Key;
    std::string Value;
};

// The controls a run reads and writes.
class ITemplateRunView {
public:
    virtual ~ITemplateRunView() = default;

    // chkNoDBMode: checked is disconnected mode.
    virtual bool NoDBMode() const = 0;
    // Properties: the shown rows below the title row, in row order (an empty inspector shows one
    // empty row).
    virtual std::vector<TPropertyRow> PropertyRows() const = 0;
    // Code: the editor's lines joined by "\r\n".
    virtual std::string TemplateText() const = 0;
    // cboAdapters: the selected registry index (-1 without a selection); edtConnectionString.
    virtual int SelectedAdapterIndex() const = 0;
    virtual std::string ConnectionString() const = 0;
    // The folder relative database files are taken from: the project file's folder; empty for
    // an untitled project (the working folder).
    virtual std::string ProjectFolder() const { return std::string(); }
    // chkAutoSaveOutput and AutoSaveFilenameEdit.
    virtual bool AutoSaveOutput() const = 0;
    virtual std::string AutoSaveFileName() const = 0;

    // acSaveProject, run before every run; its outcome is not looked at.
    virtual void SaveProject() = 0;
    // FDBInfo: the schema model of the last connected run is discarded.
    virtual void DiscardModel() = 0;
    // FDBInfo: a new, empty model becomes the window's; the window owns it.
    virtual TDBInfo& CreateModel() = 0;
    // GenCode.
    virtual void SetGenCode(const std::string& code) = 0;
    // MemoMessages.
    virtual void ClearMessages() = 0;
    virtual void AppendMessage(const std::string& line) = 0;
    // Makes the messages visible at once, before the engine blocks the thread.
    virtual void RepaintMessages() = 0;
    // OutputCode.
    virtual void ClearOutput() = 0;
    virtual void SetOutput(const std::string& output) = 0;
    // pc: brings the page "Template Output" to the front.
    virtual void ShowOutputPage() = 0;
};

// The current local time in the locale's long time format, without date or time zone.
std::string FormatLongTime(const QTime& time, const QLocale& locale);
std::string CurrentTimeStamp();

// The value of a property: that of the first row whose key equals `key`, ignoring case.
const std::string& PropertyValue(const std::vector<TPropertyRow>& rows, const std::string& key);

// --set: replaces the value of the first row whose key equals the row's ignoring case, else
// appends the row (always for an empty key).
void SetPropertyRow(std::vector<TPropertyRow>& rows, const TPropertyRow& row);

// Throws when `key` may not name a property beside `otherKeys`: it holds "=", or another key
// equals it ignoring case. An empty key is no property and passes.
void CheckPropertyKey(const std::string& key, const std::vector<std::string>& otherKeys);

// The disconnected-mode text: "<?php", one assignment per property, one $Properties entry per
// property, "?>", then the template. Rows with an empty key are no property and are left out.
std::string BuildDisconnectedCode(const std::vector<TPropertyRow>& rows,
                                  const std::string& templateText);

class TTemplateRun {
public:
    // Neither is owned; both must outlive the run object.
    TTemplateRun(ITemplateRunView& view, TPHPEngine& engine);

    // "Exec Template": saves the project, clears the views, builds the text and runs it.
    // Errors other than script errors propagate to the caller.
    void ExecTemplate();

    // Connected mode: reads the schema through the selected adapter into a new model and runs
    // the model code followed by the template. The adapter is disconnected on every path.
    void ExecConnected();

    // Shows the code, runs it, shows the output, saves it when auto-save is on.
    void RunTemplate(const std::string& code);

    // Appends an engine log message to the messages.
    void PHPLogMessage(const std::string& text);
    void PHPScriptError(const std::string& text);

    // True when the last run's script ended in a fatal or parse error.
    bool LastRunFatal() const;
    // False when the last run's auto-save failed (the error box was shown).
    bool LastAutoSaveSucceeded() const { return FAutoSaveSucceeded; }

    // The skeleton of the model code; by default template.php beside the program.
    std::string SkeletonFileName;

private:
    ITemplateRunView& FView;
    TPHPEngine& FEngine;
    bool FAutoSaveSucceeded = true;
};
