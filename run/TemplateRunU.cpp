/*
 * Drives one template run: builds the PHP text, runs it through TPHPEngine and reports the outcome
 * through ITemplateRunView. ExecTemplate picks the mode. Disconnected mode puts property
 * assignments ahead of the template. Connected mode fills a TDBInfo from an adapter or a snapshot
 * and puts its model code ahead. Both paths set FTemplateLineOffset before RunTemplate, so the
 * errors queued during the run can be mapped back to template lines afterwards. FStopRequested is
 * shared with RequestStop, which may run on another thread, and is checked between schema steps
 * and just before the script starts.
 */
#include "run/TemplateRunU.h"

#include "adapters/AdaptersU.h"
#include "dialogs/DialogsU.h"
#include "base/ExceptionsU.h"
#include "model/ModelU.h"
#include "model/SchemaSnapshotU.h"
#include "model/TableFilterU.h"
#include "base/SysUtilsU.h"
#include "run/GeneratedFilesU.h"
#include "run/LongTimeU.h"
#include "run/PHPEngineU.h"

#include <ctime>

// localtime_r fills the caller's own tm instead of the C library's shared buffer; only the hour,
// minute and second reach LongTimeOfDay.
std::string CurrentTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return LongTimeOfDay(local.tm_hour, local.tm_min, local.tm_sec);
}

// A linear, case-insensitive scan in which the first match wins. The returned reference points
// into `rows`, or to a function-local static on a miss, so it is valid only while `rows` is
// unchanged.
const std::string& PropertyValue(const std::vector<TPropertyRow>& rows, const std::string& key) {
    for (const auto& row : rows)
        if (SameText(row.Key, key))
            return row.Value;
    static const std::string empty;
    return empty;
}

// An empty key never matches an existing row, so such rows are always appended. Example: rows
// {("Name","a")} with ("NAME","b") leaves one row with the key "Name" and the value "b".
void SetPropertyRow(std::vector<TPropertyRow>& rows, const TPropertyRow& row) {
    for (auto& existing : rows)
        if (!row.Key.empty() && SameText(existing.Key, row.Key)) {
            existing.Value = row.Value;
            return;
        }
    rows.push_back(row);
}

// The "=" test comes first, and duplicates are then compared ignoring case, matching how
// PropertyValue finds keys.
void CheckPropertyKey(const std::string& key, const std::vector<std::string>& otherKeys) {
    if (key.find('=') != std::string::npos)
        throw Exception("Key may not contain equals sign (\"=\")");
    if (key.empty())
        return;
    for (const auto& other : otherKeys)
        if (SameText(other, key))
            throw Exception("A key with the name of \"" + key + "\" already exists");
}

// Every row yields one entry, duplicates included, each carrying the first matching row's value.
// Example: (A,1),(a,2) gives (A,1),(a,1).
std::string BuildDisconnectedCode(const std::vector<TPropertyRow>& rows,
                                  const std::string& templateText, const std::string& lineBreak) {
    // A row's value is that of the first row with its key.
    std::vector<std::pair<std::string, std::string>> properties;
    properties.reserve(rows.size());
    for (const auto& row : rows)
        properties.emplace_back(row.Key, PropertyValue(rows, row.Key));
    // "?>" is followed directly by the template, with no line break, so the template's first line
    // sits on the prefix's last line; CountLineBreaks of the prefix is therefore the template's
    // line offset.
    std::string code = "<?php" + lineBreak + PhpPropertyStatements(properties, "=", "", lineBreak);
    code += "?>";
    code += templateText;
    return code;
}

// The lambdas capture `this`, so the engine must not raise these events once this object is gone.
// With ShowErrorLines on, only errors reported in "Generated Code" are queued; errors from other
// files are dropped.
TTemplateRun::TTemplateRun(ITemplateRunView& view, TPHPEngine& engine)
    : SkeletonFileName(TDBInfo::SkeletonFileName()), FView(view), FEngine(engine) {
    FEngine.OnLogMessage = [this](TPHPEngine&, const std::string& text) { PHPLogMessage(text); };
    FEngine.OnScriptError = [this](TPHPEngine&, const std::string& text, int type,
                                   const std::string& fileName, int line) {
        if (!ShowErrorLines)
            PHPScriptError(text);
        else if (fileName == "Generated Code")
            ScriptErrorAt(text, type, line);
    };
}

std::string TTemplateRun::RunTemplateText() const {
    // The editor joins its lines with CR LF; a project set to LF runs them joined with LF.
    return FView.LineBreaksLF() ? ReplaceLineBreaks(FView.TemplateText(), "\n") : FView.TemplateText();
}

void TTemplateRun::ExecTemplate() {
    // Reset first, so that a stop requested during an earlier run does not abort this one.
    FStopRequested = false;
    FView.SaveProject();
    FView.ClearMessages();
    FView.ClearOutput();
    FView.DiscardModel();
    if (FView.NoDBMode()) {
        const std::string templateText = RunTemplateText();
        const std::string code = BuildDisconnectedCode(FView.PropertyRows(), templateText,
                                                       FView.LineBreaksLF() ? "\n" : "\r\n");
        FTemplateLineOffset =
            CountLineBreaks(std::string_view(code).substr(0, code.size() - templateText.size()));
        RunTemplate(code);
    } else {
        ExecConnected();
    }
}

void TTemplateRun::RefreshSchema() {
    FStopRequested = false;
    FView.DiscardModel();
    TDBInfo& model = FView.CreateModel();
    const TTableFilter filter(FView.TableFilter(), FView.NoViews());
    FillModel(filter, model);
}

void TTemplateRun::ExecConnected() {
    // The LF setting goes onto the model before GenerateModelCode, so the model code uses the
    // project's line breaks.
    TDBInfo& model = FView.CreateModel();
    if (FView.LineBreaksLF())
        model.LineBreak = "\n";
    const TTableFilter filter(FView.TableFilter(), FView.NoViews());
    const size_t listed = FillModel(filter, model);
    const auto rows = FView.PropertyRows();
    // Entries are "Key=Value", each carrying the first matching row's value, as in
    // BuildDisconnectedCode.
    for (const auto& row : rows)
        model.Properties.push_back(row.Key + "=" + PropertyValue(rows, row.Key));
    const std::string modelCode = model.GenerateModelCode(SkeletonFileName);
    // The template is appended directly to the model code, so the model code alone decides the
    // offset.
    FTemplateLineOffset = CountLineBreaks(modelCode);
    RunTemplate(modelCode + RunTemplateText());
    // After the run's own messages, which start by clearing the list.
    if (listed > 0 && model.Tables.empty())
        FView.AppendMessage("Warning: the table filter leaves no table");
}

size_t TTemplateRun::FillModel(const TTableFilter& filter, TDBInfo& model) {
    const std::string schemaFile = FView.SchemaFile();
    size_t listed = 0;
    // The snapshot path counts as absolute when it starts with '/' or when no project folder is
    // known.
    if (schemaFile.empty()) {
        listed = ReadSchema(filter, model);
    } else {
        // Like the database files of the adapters: a relative name belongs to the project.
        const std::string folder = FView.ProjectFolder();
        LoadSchemaSnapshot(
            schemaFile[0] == '/' || folder.empty() ? schemaFile : folder + "/" + schemaFile, model);
        // Counted before the filter, so ExecConnected can tell an empty schema from a fully
        // filtered one.
        listed = model.Tables.size();
    }
    // Views are known only once the details are read; a snapshot is filtered here as a whole.
    filter.Apply(model.Tables);
    // Runs after the filter; an exception from here aborts the run before any template runs.
    FView.SchemaRead(model);
    return listed;
}

size_t TTemplateRun::ReadSchema(const TTableFilter& filter, TDBInfo& model) {
    // The adapter comes from the view's selected index; a reader is created only in this database
    // branch.
    IDBInfoReaderRef reader = TAdapters::GetAdapter(FView.SelectedAdapterIndex()).Create();
    std::vector<std::string> names;
    try {
        reader->SetBaseFolder(FView.ProjectFolder());
        reader->SetConnectionString(FView.ConnectionString());
        reader->Connect();
        reader->GetTableNames(names);
        // The tables the filter leaves out never enter the model, and the table-by-table
        // reading never reads their columns.
        TTableList passed;
        for (const auto& name : names) {
            if (FStopRequested)
                throw EAbort("Stopped by the user");
            if (filter.Passes(name))
                passed.push_back(std::make_unique<TTableInfo>(name));
        }
        // A table enters the model only once both of its lists are filled. An adapter that
        // reads the columns of the whole schema at once fills all lists in a few queries,
        // whatever the number of tables; the others read table by table.
        if (!passed.empty() && reader->GetAllFields(passed)) {
            if (FStopRequested)
                throw EAbort("Stopped by the user");
            // The moves leave null pointers in `passed`, which is not used again.
            for (auto& table : passed)
                model.Tables.push_back(std::move(table));
        } else {
            for (auto& table : passed) {
                if (FStopRequested)
                    throw EAbort("Stopped by the user");
                reader->GetFields(table->TableName(), table->Fields);
                reader->GetKeyFields(table->TableName(), table->KeyFields);
                model.Tables.push_back(std::move(table));
            }
        }
        // Details are read after all tables are in the model; FillModel's second filter pass
        // depends on them.
        reader->GetSchemaDetails(model.Tables);
    } catch (...) {
        // Disconnect is attempted on every failure, EAbort included, before the original exception
        // is rethrown.
        try {
            reader->Disconnect();
        } catch (...) {
            // The first error is the one the user needs to see.
        }
        throw;
    }
    // The template does not need the connection.
    reader->Disconnect();
    // The number of names listed, before the filter.
    return names.size();
}

int CountLineBreaks(std::string_view text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF counts once, at its LF; a CR counts only when no LF follows it. Example:
        // "a\r\nb\rc\n" gives 3.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++count;
    }
    return count;
}

namespace {

const char* ErrorLabel(int type) {
    // The cases are PHP's single error-type bit values (E_ERROR and the rest); combined or unknown
    // values fall to "Error".
    switch (type) {
    case 1: case 16: case 64: case 256: case 4096:
        return "Fatal error";
    case 4:
        return "Parse error";
    case 2: case 32: case 128: case 512:
        return "Warning";
    case 8: case 1024:
        return "Notice";
    case 8192: case 16384:
        return "Deprecated";
    default:
        return "Error";
    }
}

} // namespace

std::string ScriptErrorText(const std::string& message, int type) {
    return std::string(ErrorLabel(type)) + ": " + message;
}

void TTemplateRun::RequestStop() {
    // The flag is set before the interrupt, so a schema read in progress also sees it at its next
    // check.
    FStopRequested = true;
    FEngine.Interrupt("Stopped by the user");
}

void TTemplateRun::ScriptErrorAt(const std::string& text, int type, int line) {
    // Shown once the run's own messages are there, which keep their places.
    FPendingErrors.push_back({text, type, line});
}

void TTemplateRun::ShowPendingErrors() {
    for (const auto& error : FPendingErrors) {
        // The template's first line shares its line with the end of the text ahead of it.
        const bool inTemplate = error.Line > FTemplateLineOffset;
        const int shown = inTemplate ? error.Line - FTemplateLineOffset : error.Line;
        const std::string entry = ScriptErrorText(error.Text, error.Type);
        FView.AppendMessage((inTemplate ? "Line " : "Generated Code line ") +
                            std::to_string(shown) + ": " + entry);
        FView.ShowScriptError(inTemplate, shown, entry);
    }
    // Cleared so that the next run starts with an empty queue.
    FPendingErrors.clear();
}

namespace {

// The output streamed to the view's sink and kept for the auto-save.
class TKeepingSink : public IOutputSink {
public:
    TKeepingSink(std::string& kept, IOutputSink& sink) : FKept(kept), FSink(sink) {}
    void Write(std::string_view bytes) override {
        // The copy is kept before forwarding; the referenced string and sink must outlive the sink
        // object.
        FKept.append(bytes);
        FSink.Write(bytes);
    }

private:
    std::string& FKept;
    IOutputSink& FSink;
};

} // namespace

void TTemplateRun::RunTemplate(const std::string& code) {
    FAutoSaveSucceeded = true;
    FGenerationSucceeded = true;
    // The links are checked where the folder is known before the run; the writing checks again.
    const std::string knownFolder = FView.GeneratedFilesFolder(false);
    // The folder is captured by value and was asked for without prompting; when it is empty, only
    // the normalised name is checked.
    FEngine.OnCheckFilePath = [knownFolder](const std::string& path) {
        std::string name = NormalizeGeneratedPath(path);
        if (!knownFolder.empty())
            CheckGeneratedPathLinks(knownFolder, name);
        return name;
    };
    FView.SetGenCode(code);
    FView.ClearMessages();
    FView.AppendMessage(CurrentTimeStamp() + " - Generating template... ");
    FView.RepaintMessages();

    FEngine.HandleErrors = false;
    FEngine.NotifyErrors = ShowErrorLines;
    FView.ClearScriptErrors();
    FPendingErrors.clear();
    // The check comes after the views are reset and before the engine starts, so a stop that
    // arrives just before the run still skips the script.
    if (FStopRequested)
        throw EAbort("Stopped by the user");
    std::string output;
    IOutputSink* sink = FView.OutputSink();
    // The output is collected when there is no sink, or when auto-save needs it; otherwise it goes
    // only to the sink.
    const bool keepOutput = !sink || FView.AutoSaveOutput();
    if (!sink) {
        output = FEngine.ExecuteCode(code);
    } else if (!keepOutput) {
        FEngine.ExecuteCode(code, *sink);
    } else {
        TKeepingSink keeping(output, *sink);
        FEngine.ExecuteCode(code, keeping);
    }

    if (FEngine.LastRunFatal()) {
        FView.AppendMessage(CurrentTimeStamp() + " - Execute failed");
        FView.AppendMessage(FEngine.LastErrorMessage());
    } else if (!FEngine.LastFileError().empty()) {
        // The template caught the Error, but a refused file still fails the run.
        FView.AppendMessage(CurrentTimeStamp() + " - Execute failed");
        FView.AppendMessage(FEngine.LastFileError());
    } else {
        FView.AppendMessage(CurrentTimeStamp() + " - Execute successfull :-)");
    }
    ShowPendingErrors();
    // With a sink and auto-save on, the view receives the whole output here as well.
    if (keepOutput)
        FView.SetOutput(output);
    if (!FEngine.LastFiles().empty()) {
        // This is TTemplateRun's LastRunFatal, so a refused plintor_file() path also blocks every
        // file.
        if (LastRunFatal()) {
            FGenerationSucceeded = false;
            FView.AppendMessage("The run failed: none of its " +
                                std::to_string(FEngine.LastFiles().size()) +
                                " generated files was written");
        } else {
            WriteFiles();
        }
    }

    if (FView.AutoSaveOutput()) {
        const std::string fileName = FView.AutoSaveFileName();
        try {
            // Line breaks are normalised to the project's setting before the atomic write; a
            // failure sets the flag and shows a dialog instead of throwing.
            WriteFileAtomically(fileName,
                                NormalizeLineBreaks(output, FView.LineBreaksLF() ? "\n" : "\r\n"));
        } catch (const Exception& e) {
            FAutoSaveSucceeded = false;
            Dialogs().ShowError("Cannot AutoSave to file " + fileName + "\r\n" + e.Message());
        }
    } else {
        FView.ShowOutputPage();
    }
}

void TTemplateRun::PHPLogMessage(const std::string& text) { FView.AppendMessage(text); }

void TTemplateRun::PHPScriptError(const std::string& text) { FView.AppendMessage(text); }

bool TTemplateRun::LastRunFatal() const {
    return FEngine.LastRunFatal() || !FEngine.LastFileError().empty();
}

namespace {

std::string ListOf(const std::vector<std::string>& paths) {
    // Each path is preceded by CR LF and two spaces, so a non-empty list starts on a new line; an
    // empty list gives "".
    std::string text;
    for (const auto& path : paths)
        text += "\r\n  " + path;
    return text;
}

} // namespace

void TTemplateRun::WriteFiles() {
    const auto& files = FEngine.LastFiles();
    // Asked with a prompt; "" means no folder is known, or the user cancelled.
    const std::string folder = FView.GeneratedFilesFolder(true);
    if (folder.empty()) {
        FGenerationSucceeded = false;
        FView.AppendMessage("No output folder: none of the " + std::to_string(files.size()) +
                            " generated files was written");
        return;
    }
    try {
        const TGenerationPlan plan = PlanGeneratedFiles(folder, files);
        if (FView.CheckOnly()) {
            // A check only judges the plan: success means the files are up to date, and nothing is
            // written.
            FGenerationSucceeded = plan.UpToDate();
            FView.ShowGeneratedFiles(plan, nullptr);
            return;
        }
        const auto refused = plan.Paths(TFileState::fsRefused);
        // The user is asked only when some files would overwrite files Plintor did not write.
        const bool force = !refused.empty() && FView.ConfirmOverwrite(refused);
        std::vector<std::string> stale;
        // Stale files the user edited are pruned only when overwriting is forced.
        for (const auto& file : plan.Files)
            if (file.State == TFileState::fsStale && (!file.Edited || force))
                stale.push_back(file.Path);
        // Pruning is offered only when nothing is refused or overwriting is forced, and only if
        // there are stale files.
        const bool prune = (refused.empty() || force) && !stale.empty() && FView.ConfirmPrune(stale);
        const TWriteCounts counts = WriteGeneratedFiles(plan, force, prune);
        if (counts.Refused > 0) {
            FGenerationSucceeded = false;
            FView.ShowGeneratedFiles(plan, nullptr);
            FView.AppendMessage("No file was written: " + std::to_string(counts.Refused) +
                                (counts.Refused == 1 ? " file" : " files") +
                                " that Plintor did not write would be overwritten:" +
                                ListOf(refused));
            return;
        }
        FView.ShowGeneratedFiles(plan, &counts);
        FView.AppendMessage(GenerationSummary(counts));
        // Stale files still on disk after the write, that is, the ones that were not pruned, are
        // listed.
        for (const auto& file : plan.Files)
            if (file.State == TFileState::fsStale && FileExists(folder + "/" + file.Path))
                FView.AppendMessage("Stale: " + file.Path);
    } catch (const Exception& e) {
        FGenerationSucceeded = false;
        FView.AppendMessage("Cannot write the generated files: " + e.Message());
    }
}
