// The template run: builds the text to run, runs it through the engine and shows the results.
// It reads and writes the window through ITemplateRunView, so the main window and the command
// line drive the same code.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

class IOutputSink;
class QLocale;
struct TGenerationPlan;
struct TWriteCounts;
class TDBInfo;
class QTime;
class TPHPEngine;
class TTableFilter;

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
    // Where the output goes as the script prints it, for a view that does not hold it (the
    // command line); nullptr: the run collects it and hands it to SetOutput. With auto-save on
    // the run collects it as well, for the file, and hands it to SetOutput too. Asked once per
    // run, before the script starts.
    virtual IOutputSink* OutputSink() { return nullptr; }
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

    // The schema snapshot a connected run reads in place of the database, as entered (a
    // relative name is taken from the project file's folder); "" reads the database.
    virtual std::string SchemaFile() const { return std::string(); }
    // Which tables a connected run reads: comma-separated patterns, "!" before those left out
    // (see TTableFilter), and whether views are left out.
    virtual std::string TableFilter() const { return std::string(); }
    virtual bool NoViews() const { return false; }
    // The schema of a connected run, read and filtered, just before the template runs. An
    // exception from here fails the run before the template runs.
    virtual void SchemaRead(const TDBInfo& model) { (void)model; }

    // The errors of a run at their lines, where TTemplateRun::ShowErrorLines is on: in the
    // template (inTemplate, the template's own line) or in the text ahead of it (the line of
    // the generated code). Cleared at the start of every run.
    virtual void ClearScriptErrors() {}
    virtual void ShowScriptError(bool inTemplate, int line, const std::string& text) {
        (void)inTemplate;
        (void)line;
        (void)text;
    }
};

// The current local time in the locale's long time format, without date or time zone, as Qt
// gives it (see LongTimeU.h; FormatLongTime is Qt's own, in plintor_run_qt).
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

// The lines of generated code a text fills: its line breaks (CR LF, lone CR, lone LF), as PHP
// counts them; the template's lines start after those of the text ahead of it.
int CountLineBreaks(std::string_view text);

// "Warning: message", an error as PHP labels its type.
std::string ScriptErrorText(const std::string& message, int type);

class TTemplateRun {
public:
    // Neither is owned; both must outlive the run object.
    TTemplateRun(ITemplateRunView& view, TPHPEngine& engine);

    // "Exec Template": saves the project, clears the views, builds the text and runs it.
    // Errors other than script errors propagate to the caller.
    void ExecTemplate();

    // Connected mode: reads the schema through the selected adapter, or from the view's schema
    // snapshot, into a new model, keeps the tables the view's filter passes, and runs the model
    // code followed by the template. The adapter is disconnected on every path, before the
    // template runs; with a snapshot no adapter is made at all.
    void ExecConnected();

    // Refresh Schema: reads the schema (or the snapshot) into a new model of the view, as a
    // connected run does, and runs no template.
    void RefreshSchema();

    // Shows the code, runs it, shows the output, saves it when auto-save is on.
    void RunTemplate(const std::string& code);

    // Appends an engine log message to the messages.
    void PHPLogMessage(const std::string& text);
    void PHPScriptError(const std::string& text);

    // On (the window): every PHP error, warning and notice of a run is also shown at its line
    // (ShowScriptError) and listed in the messages, while the output keeps PHP's own report.
    bool ShowErrorLines = false;
    // Ends the run being made as soon as possible, from any thread: the script at once, a schema
    // read after the table being read.
    void RequestStop();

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
    // The tables the filter passes, with their columns, keys and details, from the database;
    // returns the number of tables and views the database listed.
    size_t ReadSchema(const TTableFilter& filter, TDBInfo& model);
    // The model from the snapshot or the database, filtered; returns the number of tables and
    // views there were before the filter.
    size_t FillModel(const TTableFilter& filter, TDBInfo& model);

    // An error of the script at generated-code line `line`, shown where it belongs once the
    // run has ended.
    void ScriptErrorAt(const std::string& text, int type, int line);
    void ShowPendingErrors();
    struct TPendingError {
        std::string Text;
        int Type;
        int Line;
    };
    std::vector<TPendingError> FPendingErrors;

    ITemplateRunView& FView;
    TPHPEngine& FEngine;
    // The lines of the generated code ahead of the template's first line.
    int FTemplateLineOffset = 0;
    std::atomic<bool> FStopRequested{false};
    bool FAutoSaveSucceeded = true;
    bool FGenerationSucceeded = true;
};
