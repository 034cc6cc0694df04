#include "run/TemplateRunU.h"

#include "adapters/AdaptersU.h"
#include "dialogs/DialogsU.h"
#include "errors/ExceptionsU.h"
#include "model/ModelU.h"
#include "model/SysUtilsU.h"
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

std::string BuildDisconnectedCode(const std::vector<TPropertyRow>& rows,
                                  const std::string& templateText) {
    std::string code = "<?php\r\n";
    std::vector<std::pair<std::string, std::string>> properties;
    properties.reserve(rows.size());
    for (const auto& row : rows)
        if (!row.Key.empty())
            properties.emplace_back(QuotePhpSingle(row.Key),
                                    QuotePhpSingle(PropertyValue(rows, row.Key)));
    for (const auto& [key, value] : properties)
        code += "\r\n$" + key + "='" + value + "';";
    for (const auto& [key, value] : properties)
        code += "\r\n$Properties['" + key + "'] = '" + value + "';";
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

    FView.AppendMessage(CurrentTimeStamp() + " - Execute successfull :-)");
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
