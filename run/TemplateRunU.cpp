#include "run/TemplateRunU.h"

#include "adapters/AdaptersU.h"
#include "dialogs/DialogsU.h"
#include "base/ExceptionsU.h"
#include "model/ModelU.h"
#include "base/SysUtilsU.h"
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
                                  const std::string& templateText) {
    // A row's value is that of the first row with its key.
    std::vector<std::pair<std::string, std::string>> properties;
    properties.reserve(rows.size());
    for (const auto& row : rows)
        properties.emplace_back(row.Key, PropertyValue(rows, row.Key));
    std::string code = "<?php\r\n" + PhpPropertyStatements(properties, "=", "");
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

void TTemplateRun::ExecTemplate() {
    FView.SaveProject();
    FView.ClearMessages();
    FView.ClearOutput();
    FView.DiscardModel();
    if (FView.NoDBMode())
        RunTemplate(BuildDisconnectedCode(FView.PropertyRows(), FView.TemplateText()));
    else
        ExecConnected();
}

void TTemplateRun::ExecConnected() {
    TDBInfo& model = FView.CreateModel();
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
        RunTemplate(model.GenerateModelCode(SkeletonFileName) + FView.TemplateText());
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
    FView.SetGenCode(code);
    FView.ClearMessages();
    FView.AppendMessage(CurrentTimeStamp() + " - Generating template... ");
    FView.RepaintMessages();

    FEngine.HandleErrors = false;
    std::string output = FEngine.ExecuteCode(code);

    if (FEngine.LastRunFatal()) {
        FView.AppendMessage(CurrentTimeStamp() + " - Execute failed");
        FView.AppendMessage(FEngine.LastErrorMessage());
    } else {
        FView.AppendMessage(CurrentTimeStamp() + " - Execute successfull :-)");
    }
    FView.SetOutput(output);

    if (FView.AutoSaveOutput()) {
        const std::string fileName = FView.AutoSaveFileName();
        try {
            WriteFileAtomically(fileName, NormalizeLineBreaks(output));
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

bool TTemplateRun::LastRunFatal() const { return FEngine.LastRunFatal(); }
