#include "run/TemplateRunU.h"

#include "adapters/AdaptersU.h"
#include "dialogs/DialogsU.h"
#include "base/ExceptionsU.h"
#include "model/ModelU.h"
#include "base/SysUtilsU.h"
#include "run/GeneratedFilesU.h"
#include "run/PHPEngineU.h"

#include <QLocale>
#include <QTime>

std::string FormatLongTime(const QTime& time, const QLocale& locale) {
    // Qt's long format carries the time zone ("t"); the run's messages show the time only.
    QString format = locale.timeFormat(QLocale::LongFormat);
    QString cleaned;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        cleaned += c;
    }
    cleaned = cleaned.simplified();
    return locale.toString(time, cleaned).toStdString();
}

std::string CurrentTimeStamp() { return FormatLongTime(QTime::currentTime(), QLocale::system()); }

const std::string& PropertyValue(const std::vector<TPropertyRow>& rows, const std::string& key) {
    for (const auto& row : rows)
        if (SameText(row.Key, key))
            return row.Value;
    static const std::string empty;
    return empty;
}

void SetPropertyRow(std::vector<TPropertyRow>& rows, const TPropertyRow& row) {
    for (auto& existing : rows)
        if (!row.Key.empty() && SameText(existing.Key, row.Key)) {
            existing.Value = row.Value;
            return;
        }
    rows.push_back(row);
}

void CheckPropertyKey(const std::string& key, const std::vector<std::string>& otherKeys) {
    if (key.find('=') != std::string::npos)
        throw Exception("Key may not contain equals sign (\"=\")");
    if (key.empty())
        return;
    for (const auto& other : otherKeys)
        if (SameText(other, key))
            throw Exception("A key with the name of \"" + key + "\" already exists");
}

std::string BuildDisconnectedCode(const std::vector<TPropertyRow>& rows,
                                  const std::string& templateText, const std::string& lineBreak) {
    // A row's value is that of the first row with its key.
    std::vector<std::pair<std::string, std::string>> properties;
    properties.reserve(rows.size());
    for (const auto& row : rows)
        properties.emplace_back(row.Key, PropertyValue(rows, row.Key));
    std::string code = "<?php" + lineBreak + PhpPropertyStatements(properties, "=", "", lineBreak);
    code += "?>";
    code += templateText;
    return code;
}

TTemplateRun::TTemplateRun(ITemplateRunView& view, TPHPEngine& engine)
    : SkeletonFileName(TDBInfo::SkeletonFileName()), FView(view), FEngine(engine) {
    FEngine.OnLogMessage = [this](TPHPEngine&, const std::string& text) { PHPLogMessage(text); };
    FEngine.OnScriptError = [this](TPHPEngine&, const std::string& text, int, const std::string&,
                                   int) { PHPScriptError(text); };
}

std::string TTemplateRun::RunTemplateText() const {
    // The editor joins its lines with CR LF; a project set to LF runs them joined with LF.
    return FView.LineBreaksLF() ? ReplaceLineBreaks(FView.TemplateText(), "\n") : FView.TemplateText();
}

void TTemplateRun::ExecTemplate() {
    FView.SaveProject();
    FView.ClearMessages();
    FView.ClearOutput();
    FView.DiscardModel();
    if (FView.NoDBMode())
        RunTemplate(BuildDisconnectedCode(FView.PropertyRows(), RunTemplateText(),
                                          FView.LineBreaksLF() ? "\n" : "\r\n"));
    else
        ExecConnected();
}

void TTemplateRun::ExecConnected() {
    TDBInfo& model = FView.CreateModel();
    if (FView.LineBreaksLF())
        model.LineBreak = "\n";
    IDBInfoReaderRef reader = TAdapters::GetAdapter(FView.SelectedAdapterIndex()).Create();
    try {
        reader->SetBaseFolder(FView.ProjectFolder());
        reader->SetConnectionString(FView.ConnectionString());
        reader->Connect();
        std::vector<std::string> names;
        reader->GetTableNames(names);
        for (const auto& name : names) {
            // A table enters the model only once both of its lists are filled.
            auto table = std::make_unique<TTableInfo>(name);
            reader->GetFields(name, table->Fields);
            reader->GetKeyFields(name, table->KeyFields);
            model.Tables.push_back(std::move(table));
        }
        reader->GetSchemaDetails(model.Tables);
        const auto rows = FView.PropertyRows();
        for (const auto& row : rows)
            model.Properties.push_back(row.Key + "=" + PropertyValue(rows, row.Key));
        RunTemplate(model.GenerateModelCode(SkeletonFileName) + RunTemplateText());
    } catch (...) {
        try {
            reader->Disconnect();
        } catch (...) {
            // The first error is the one the user needs to see.
        }
        throw;
    }
    reader->Disconnect();
}

void TTemplateRun::RunTemplate(const std::string& code) {
    FAutoSaveSucceeded = true;
    FGenerationSucceeded = true;
    // The links are checked where the folder is known before the run; the writing checks again.
    const std::string knownFolder = FView.GeneratedFilesFolder(false);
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
    std::string output = FEngine.ExecuteCode(code);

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
    FView.SetOutput(output);
    if (!FEngine.LastFiles().empty()) {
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
    std::string text;
    for (const auto& path : paths)
        text += "\r\n  " + path;
    return text;
}

} // namespace

void TTemplateRun::WriteFiles() {
    const auto& files = FEngine.LastFiles();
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
            FGenerationSucceeded = plan.UpToDate();
            FView.ShowGeneratedFiles(plan, nullptr);
            return;
        }
        const auto refused = plan.Paths(TFileState::fsRefused);
        const bool force = !refused.empty() && FView.ConfirmOverwrite(refused);
        std::vector<std::string> stale;
        for (const auto& file : plan.Files)
            if (file.State == TFileState::fsStale && (!file.Edited || force))
                stale.push_back(file.Path);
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
        for (const auto& file : plan.Files)
            if (file.State == TFileState::fsStale && FileExists(folder + "/" + file.Path))
                FView.AppendMessage("Stale: " + file.Path);
    } catch (const Exception& e) {
        FGenerationSucceeded = false;
        FView.AppendMessage("Cannot write the generated files: " + e.Message());
    }
}
