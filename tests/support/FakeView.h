// The window's controls in memory, for tests, fuzz targets and benchmarks (hence no gtest).
#pragma once

#include "base/ExceptionsU.h"
#include "model/ModelU.h"
#include "persistence/ProjectFileU.h"
#include "run/GeneratedFilesU.h"
#include "run/TemplateRunU.h"

#include <memory>
#include <string>
#include <vector>

// Public fields set what the view shows and keep what was done to it. Calls whose order tests
// check land in Calls: "SaveProject", "SetGenCode" and "Repaint:N" (N messages shown) from a run;
// "Properties", "Template", "Adapter", "ProjectName", "Connection", "AutoSave", "AutoSaveFile",
// "NoDBMode", "AdaptersChange" and "NoDBModeClick" from a project load.
class TFakeView : public ITemplateRunView, public IProjectView {
public:
    // Shared by both interfaces.
    bool NoDB = true;
    std::string Template;
    std::string Connection;
    bool AutoSave = false;
    std::string AutoSaveFile;
    // The selection among Adapters; a run reads it as the registry index.
    int AdapterIndex = 0;

    // What a run reads: an empty inspector shows one empty row.
    std::vector<TPropertyRow> Rows{{"", ""}};
    // ProjectFolder(): where relative database files are taken from.
    std::string ProjectDir;
    // When set, CreateModel throws an Exception with this message, for runs that must stay
    // disconnected.
    std::string CreateModelError;

    // What a project is saved from and loaded into.
    std::vector<std::string> Lines;
    std::vector<std::string> Adapters{"TInterbaseReader", "TMySQLReader", "TFirebird20Reader"};
    std::string ProjectName = "Untitled";

    // What a run leaves; the "previous" values show which ones a run cleared or replaced.
    std::string GenCode = "previous code";
    std::vector<std::string> Messages{"previous message"};
    std::string Output = "previous output";
    bool OutputPageShown = false;
    int ModelDiscarded = 0;
    // Settings added later, shared by both interfaces (their calls are not in Calls).
    std::string OutputDir;
    bool LF = false;
    // The schema snapshot, the table filter and whether views are left out.
    std::string SchemaPath;
    std::string Filter;
    bool WithoutViews = false;
    // The files of plintor_file(): GeneratedFilesFolder() gives FilesFolder when set, else the
    // project's folder; the answers to the questions; what the run showed.
    std::string FilesFolder;
    bool Check = false;
    bool OverwriteAnswer = false;
    bool PruneAnswer = false;
    std::vector<std::string> OverwriteAsked;
    std::vector<std::string> PruneAsked;
    std::unique_ptr<TGenerationPlan> ShownPlan;
    std::unique_ptr<TWriteCounts> ShownCounts;
    // The model the last connected run created, owned as the window owns it.
    std::unique_ptr<TDBInfo> Model;
    std::vector<std::string> Calls;

    // Both interfaces.
    bool NoDBMode() const override { return NoDB; }
    std::string TemplateText() const override { return Template; }
    std::string ConnectionString() const override { return Connection; }
    bool AutoSaveOutput() const override { return AutoSave; }
    std::string AutoSaveFileName() const override { return AutoSaveFile; }
    bool LineBreaksLF() const override { return LF; }
    std::string OutputFolder() const override { return OutputDir; }
    void SetOutputFolder(const std::string& folder) override { OutputDir = folder; }
    void SetLineBreaksLF(bool on) override { LF = on; }
    std::string SchemaFile() const override { return SchemaPath; }
    void SetSchemaFile(const std::string& fileName) override { SchemaPath = fileName; }
    std::string TableFilter() const override { return Filter; }
    void SetTableFilter(const std::string& filter) override { Filter = filter; }
    bool NoViews() const override { return WithoutViews; }
    void SetNoViews(bool on) override { WithoutViews = on; }
    std::string GeneratedFilesFolder(bool ask) override {
        return FilesFolder.empty() ? ITemplateRunView::GeneratedFilesFolder(ask) : FilesFolder;
    }
    bool CheckOnly() const override { return Check; }
    // The errors shown at their lines: "template 3: Warning: ..." or "code 12: ...".
    std::vector<std::string> ScriptErrors;
    void ClearScriptErrors() override { ScriptErrors.clear(); }
    void ShowScriptError(bool inTemplate, int line, const std::string& text) override {
        ScriptErrors.push_back((inTemplate ? "template " : "code ") + std::to_string(line) + ": " +
                               text);
    }
    bool ConfirmOverwrite(const std::vector<std::string>& paths) override {
        OverwriteAsked = paths;
        return OverwriteAnswer;
    }
    bool ConfirmPrune(const std::vector<std::string>& paths) override {
        PruneAsked = paths;
        return PruneAnswer;
    }
    void ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts* counts) override {
        ShownPlan = std::make_unique<TGenerationPlan>(plan);
        ShownCounts = counts ? std::make_unique<TWriteCounts>(*counts) : nullptr;
    }

    // ITemplateRunView
    std::vector<TPropertyRow> PropertyRows() const override { return Rows; }
    int SelectedAdapterIndex() const override { return AdapterIndex; }
    std::string ProjectFolder() const override { return ProjectDir; }
    void SaveProject() override { Calls.push_back("SaveProject"); }
    void DiscardModel() override {
        ++ModelDiscarded;
        Model.reset();
    }
    TDBInfo& CreateModel() override {
        if (!CreateModelError.empty())
            throw Exception(CreateModelError);
        Model = std::make_unique<TDBInfo>();
        return *Model;
    }
    void SetGenCode(const std::string& code) override {
        Calls.push_back("SetGenCode");
        GenCode = code;
    }
    void ClearMessages() override { Messages.clear(); }
    void AppendMessage(const std::string& line) override { Messages.push_back(line); }
    void RepaintMessages() override {
        Calls.push_back("Repaint:" + std::to_string(Messages.size()));
    }
    void ClearOutput() override { Output.clear(); }
    void SetOutput(const std::string& output) override { Output = output; }
    void ShowOutputPage() override { OutputPageShown = true; }

    // IProjectView
    std::vector<std::string> PropertyLines() const override { return Lines; }
    void SetPropertyLines(const std::vector<std::string>& lines) override {
        Calls.push_back("Properties");
        Lines = lines;
    }
    void SetTemplateText(const std::string& text) override {
        Calls.push_back("Template");
        Template = text;
    }
    // A run may select a registry index beyond the names a project sees: no text then.
    std::string AdapterText() const override {
        return AdapterIndex >= 0 && size_t(AdapterIndex) < Adapters.size()
                   ? Adapters[size_t(AdapterIndex)]
                   : std::string();
    }
    std::vector<std::string> AdapterNames() const override { return Adapters; }
    void SelectAdapter(int index) override {
        Calls.push_back("Adapter");
        AdapterIndex = index;
    }
    void SetConnectionString(const std::string& text) override {
        Calls.push_back("Connection");
        Connection = text;
    }
    void SetNoDBMode(bool on) override {
        Calls.push_back("NoDBMode");
        NoDB = on;
    }
    void SetAutoSaveOutput(bool on) override {
        Calls.push_back("AutoSave");
        AutoSave = on;
    }
    void SetAutoSaveFileName(const std::string& name) override {
        Calls.push_back("AutoSaveFile");
        AutoSaveFile = name;
    }
    void SetProjectName(const std::string& fileName) override {
        Calls.push_back("ProjectName");
        ProjectName = fileName;
    }
    void AdaptersChange() override { Calls.push_back("AdaptersChange"); }
    void NoDBModeClick() override { Calls.push_back("NoDBModeClick"); }
};
