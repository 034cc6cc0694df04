// The template run: builds the text to run, runs it through the engine and shows the results.
// It reads and writes the window through ITemplateRunView, so the main window and the command
// line drive the same code.
#pragma once

#include <string>
#include <vector>

class QLocale;
struct TGenerationPlan;
struct TWriteCounts;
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

    // The files of plintor_file(). The folder they go to (--output-dir or the Output Folder
    // field, a relative one taken from the project file's folder, else that folder); "" when
    // none is known. With `ask` the window may ask the user for one; "" then means cancelled.
    virtual std::string GeneratedFilesFolder(bool ask) {
        (void)ask;
        return ProjectFolder().empty() ? std::string(".") : ProjectFolder();
    }
    // --check and --diff: the files are judged, not written.
    virtual bool CheckOnly() const { return false; }
    // Whether files Plintor did not write (or that were edited since) may be overwritten
    // (--force, or the user's answer), and whether stale files are deleted (--prune, or the
    // user's answer). Asked only when there are such files.
    virtual bool ConfirmOverwrite(const std::vector<std::string>& paths) {
        (void)paths;
        return false;
    }
    virtual bool ConfirmPrune(const std::vector<std::string>& paths) {
        (void)paths;
        return false;
    }
    // What became of the files: the plan, and what was written (nullptr when nothing was,
    // a check included).
    virtual void ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts* counts) {
        (void)plan;
        (void)counts;
    }
    // LF instead of CR LF in every text the run builds and saves.
    virtual bool LineBreaksLF() const { return false; }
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
// lineBreak is "\r\n" or, for projects set to LF, "\n".
std::string BuildDisconnectedCode(const std::vector<TPropertyRow>& rows,
                                  const std::string& templateText,
                                  const std::string& lineBreak = "\r\n");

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

    // True when the last run's script ended in a fatal or parse error, or plintor_file()
    // refused a path.
    bool LastRunFatal() const;
    // False when the last run's generated files could not all be written (refused, cancelled,
    // failed) or, in a check, when they are not up to date.
    bool LastGenerationSucceeded() const { return FGenerationSucceeded; }
    // False when the last run's auto-save failed (the error box was shown).
    bool LastAutoSaveSucceeded() const { return FAutoSaveSucceeded; }

    // The skeleton of the model code; by default template.php beside the program.
    std::string SkeletonFileName;

private:
    // Writes the files of a successful run into the output folder, or judges them in a check.
    void WriteFiles();
    // The template as the run uses it, with the project's line breaks.
    std::string RunTemplateText() const;

    ITemplateRunView& FView;
    TPHPEngine& FEngine;
    bool FAutoSaveSucceeded = true;
    bool FGenerationSucceeded = true;
};
