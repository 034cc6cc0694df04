#include "app/CommandLineU.h"

#include "adapters/AdaptersU.h"
#include "base/ExceptionsU.h"
#include "model/ModelU.h"
#include "base/SysUtilsU.h"
#include "persistence/ProjectFileU.h"
#include "run/GeneratedFilesU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "PlintorVersion.h"

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

class EUsage : public Exception {
public:
    using Exception::Exception;
};

struct TOptions {
    bool Run = false;
    bool Save = false;
    bool SaveBeforeRun = false;
    std::optional<std::string> Project;
    std::optional<std::string> TemplateFile;
    std::vector<TPropertyRow> Sets;
    std::optional<bool> Connected;
    std::optional<std::string> Adapter;
    std::optional<std::string> Connection;
    std::optional<std::string> OutputFile;
    std::optional<std::string> GeneratedFile;
    std::optional<std::string> OutputDir;
    std::optional<bool> LineBreaksLF;
    bool Force = false;
    bool Prune = false;
    bool Check = false;
    bool Diff = false;
};

void WriteStderrText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void WriteStderr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions o;
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size())
            throw EUsage("Option " + args[i] + " needs a value");
        return args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--run") {
            o.Run = true;
        } else if (a == "--save") {
            // "--save PROJECT" is a mode of its own; with --run it saves the project first.
            if (o.Run)
                o.SaveBeforeRun = true;
            else
                o.Save = true;
        } else if (a == "--template") {
            o.TemplateFile = value(i);
        } else if (a == "--set") {
            const std::string& kv = value(i);
            size_t eq = kv.find('=');
            if (eq == std::string::npos)
                throw EUsage("Option --set needs KEY=VALUE, got \"" + kv + "\"");
            SetPropertyRow(o.Sets, {kv.substr(0, eq), kv.substr(eq + 1)});
        } else if (a == "--disconnected") {
            o.Connected = false;
        } else if (a == "--connected") {
            o.Connected = true;
        } else if (a == "--adapter") {
            o.Adapter = value(i);
        } else if (a == "--connection") {
            o.Connection = value(i);
        } else if (a == "--output") {
            o.OutputFile = value(i);
        } else if (a == "--generated") {
            o.GeneratedFile = value(i);
        } else if (a == "--output-dir") {
            o.OutputDir = value(i);
        } else if (a == "--line-breaks") {
            const std::string& kind = value(i);
            if (SameAscii(kind, "lf"))
                o.LineBreaksLF = true;
            else if (SameAscii(kind, "crlf"))
                o.LineBreaksLF = false;
            else
                throw EUsage("Option --line-breaks needs lf or crlf, got \"" + kind + "\"");
        } else if (a == "--force") {
            o.Force = true;
        } else if (a == "--prune") {
            o.Prune = true;
        } else if (a == "--check") {
            o.Check = true;
        } else if (a == "--diff") {
            o.Diff = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw EUsage("Unknown option " + a);
        } else if (!o.Project) {
            o.Project = a;
        } else {
            throw EUsage("Only one project file may be given, got \"" + a + "\"");
        }
    }
    if (o.Run && o.Save)
        o.SaveBeforeRun = true;
    if (!o.Run && !o.Save)
        throw EUsage("Give --run or --save");
    if ((o.Save || o.SaveBeforeRun) && !o.Project)
        throw EUsage("--save needs a project file");
    if ((o.Check || o.Diff) && !o.Run)
        throw EUsage("--check and --diff need --run");
    // A check writes nothing at all.
    if ((o.Check || o.Diff) && (o.SaveBeforeRun || o.OutputFile || o.GeneratedFile))
        throw EUsage("--check and --diff write nothing: leave out --save, --output and --generated");
    return o;
}

// The window's controls, as far as a headless run has them. It starts as an empty project:
// no properties, empty template, disconnected, the first adapter selected.
class TCommandLineView : public ITemplateRunView, public IProjectView {
public:
    // ITemplateRunView
    bool NoDBMode() const override { return FNoDBMode; }
    int SelectedAdapterIndex() const override { return FAdapter; }
    TDBInfo& CreateModel() override {
        FModel = std::make_unique<TDBInfo>();
        return *FModel;
    }
    std::vector<TPropertyRow> PropertyRows() const override {
        // The inspector always shows at least one row.
        return FRows.empty() ? std::vector<TPropertyRow>{{}} : FRows;
    }
    std::string TemplateText() const override { return FTemplate; }
    std::string ProjectFolder() const override {
        return FProjectName.empty() ? std::string() : FolderOf(FProjectName);
    }
    bool AutoSaveOutput() const override { return FAutoSave && !Check; }
    std::string AutoSaveFileName() const override { return FAutoSaveFile; }
    bool LineBreaksLF() const override { return FLineBreaksLF; }
    std::string GeneratedFilesFolder(bool) override {
        const std::string base = ProjectFolder().empty() ? std::string(".") : ProjectFolder();
        if (FOutputFolder.empty())
            return base;
        return FOutputFolder[0] == '/' ? FOutputFolder : base + "/" + FOutputFolder;
    }
    bool CheckOnly() const override { return Check; }
    bool ConfirmOverwrite(const std::vector<std::string>&) override {
        OverwriteRefused = !Force;
        return Force;
    }
    bool ConfirmPrune(const std::vector<std::string>&) override { return Prune; }
    void ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts*) override {
        Plan = plan;
    }
    void SaveProject() override {
        if (!SaveBeforeRun)
            return;
        try {
            SaveProjectToFile(*this, FProjectName);
        } catch (const Exception& e) {
            // As in the window, the run goes on after the error is reported.
            WriteStderr("Error: " + e.Message());
            SaveFailed = true;
        }
    }
    void DiscardModel() override { FModel.reset(); }
    void SetGenCode(const std::string& code) override {
        FGenCode = code;
        FHasGenCode = true;
    }
    void ClearMessages() override {}
    void AppendMessage(const std::string& line) override { WriteStderr(line); }
    void RepaintMessages() override {}
    void ClearOutput() override { FOutput.clear(); }
    void SetOutput(const std::string& output) override { FOutput = output; }
    void ShowOutputPage() override {}

    // IProjectView
    std::vector<std::string> PropertyLines() const override {
        std::vector<std::string> lines;
        for (const auto& row : FRows)
            if (!row.Key.empty() || !row.Value.empty())
                lines.push_back(row.Key + "=" + row.Value);
        return lines;
    }
    void SetPropertyLines(const std::vector<std::string>& lines) override {
        // The same rules as the window's inspector, which refuses such a project.
        FRows.clear();
        std::vector<std::string> keys;
        for (const auto& line : lines) {
            size_t eq = line.find('=');
            std::string key = line.substr(0, eq);
            CheckPropertyKey(key, keys);
            keys.push_back(key);
            FRows.push_back({std::move(key),
                             eq == std::string::npos ? std::string() : line.substr(eq + 1)});
        }
    }
    void SetTemplateText(const std::string& text) override { FTemplate = text; }
    std::string AdapterText() const override { return TAdapters::GetAdapter(FAdapter).Name; }
    std::vector<std::string> AdapterNames() const override { return TAdapters::GetAdapterNames(); }
    void SelectAdapter(int index) override { FAdapter = index; }
    std::string ConnectionString() const override { return FConnection; }
    void SetConnectionString(const std::string& text) override { FConnection = text; }
    void SetNoDBMode(bool on) override { FNoDBMode = on; }
    void SetAutoSaveOutput(bool on) override { FAutoSave = on; }
    void SetAutoSaveFileName(const std::string& name) override { FAutoSaveFile = name; }
    void SetProjectName(const std::string& fileName) override { FProjectName = fileName; }
    void AdaptersChange() override {}
    void NoDBModeClick() override {}
    std::string OutputFolder() const override { return FOutputFolder; }
    void SetOutputFolder(const std::string& folder) override { FOutputFolder = folder; }
    void SetLineBreaksLF(bool on) override { FLineBreaksLF = on; }

    // Options applied over the project.
    void SetProperty(const TPropertyRow& row) { SetPropertyRow(FRows, row); }

    const std::string& GenCode() const { return FGenCode; }
    bool HasGenCode() const { return FHasGenCode; }
    const std::string& Output() const { return FOutput; }

    bool SaveBeforeRun = false;
    bool SaveFailed = false;
    bool Check = false;
    bool Force = false;
    bool Prune = false;
    bool OverwriteRefused = false;
    // The generated files as the run judged them.
    std::optional<TGenerationPlan> Plan;

private:
    std::vector<TPropertyRow> FRows;
    std::string FTemplate;
    bool FNoDBMode = true;
    int FAdapter = 0;
    std::unique_ptr<TDBInfo> FModel;
    std::string FConnection;
    bool FAutoSave = false;
    std::string FAutoSaveFile;
    std::string FProjectName;
    std::string FGenCode;
    bool FHasGenCode = false;
    std::string FOutput;
    std::string FOutputFolder;
    bool FLineBreaksLF = false;
};

// Loads the project and applies the options over it; returns esSuccess or the exit status.
int PrepareProject(const TOptions& o, TCommandLineView& view) {
    try {
        if (o.Project) {
            if (FileExists(*o.Project))
                LoadProjectFromFile(view, *o.Project);
            else if (o.Run)
                throw EFileError("Cannot open file \"" + *o.Project +
                                 "\". No such file or directory");
            view.SetProjectName(*o.Project);
        }
        if (o.TemplateFile)
            // The file's bytes run exactly as they are.
            view.SetTemplateText(ReadFileText(*o.TemplateFile));
    } catch (const Exception& e) {
        WriteStderr("Error: " + e.Message());
        return esBadUsage;
    }
    for (const auto& row : o.Sets)
        view.SetProperty(row);
    if (o.Connected)
        view.SetNoDBMode(!*o.Connected);
    if (o.Adapter) {
        const int found = IndexOfText(TAdapters::GetAdapterNames(), *o.Adapter);
        if (found < 0) {
            WriteStderr("plintor: Unknown adapter \"" + *o.Adapter + "\"");
            return esBadUsage;
        }
        view.SelectAdapter(found);
    }
    if (o.Connection)
        view.SetConnectionString(*o.Connection);
    if (o.OutputDir)
        view.SetOutputFolder(*o.OutputDir);
    if (o.LineBreaksLF)
        view.SetLineBreaksLF(*o.LineBreaksLF);
    view.Check = o.Check || o.Diff;
    view.Force = o.Force;
    view.Prune = o.Prune;
    return esSuccess;
}

int Save(const TOptions& o) {
    TCommandLineView view;
    if (int status = PrepareProject(o, view))
        return status;
    try {
        SaveProjectToFile(view, *o.Project);
    } catch (const EXMLError& e) {
        WriteStderr("Error: " + e.Message());
        return esBadUsage;
    } catch (const Exception& e) {
        WriteStderr("Error: " + e.Message());
        return esRunFailed;
    }
    return esSuccess;
}

int Run(const TOptions& o) {
    TCommandLineView view;
    if (int status = PrepareProject(o, view))
        return status;
    view.SaveBeforeRun = o.SaveBeforeRun;
    TPHPEngine engine;
    TTemplateRun run(view, engine);
    int status = esSuccess;
    try {
        run.ExecTemplate();
        if (run.LastRunFatal() || !run.LastAutoSaveSucceeded())
            status = esRunFailed;
    } catch (const EAbort&) {
        status = esRunFailed;
    } catch (const Exception& e) {
        WriteStderr("Error: " + e.Message());
        status = esRunFailed;
    }
    if (view.SaveFailed || !run.LastGenerationSucceeded())
        status = esRunFailed;
    if (view.OverwriteRefused)
        WriteStderr("Give --force to overwrite them.");

    if (view.Check) {
        // The list (and the diff) is the whole answer: the output is not printed.
        if (view.Plan) {
            if (o.Diff) {
                WriteStderrText(CheckLines(*view.Plan));
                const std::string diff = UnifiedDiff(*view.Plan);
                std::fwrite(diff.data(), 1, diff.size(), stdout);
            } else {
                const std::string lines = CheckLines(*view.Plan);
                std::fwrite(lines.data(), 1, lines.size(), stdout);
            }
            if (std::fflush(stdout) != 0) {
                WriteStderr("Error: Cannot write to standard output");
                status = esRunFailed;
            }
        }
        return status;
    }

    try {
        if (o.GeneratedFile && view.HasGenCode())
            WriteFileAtomically(*o.GeneratedFile, view.GenCode());
        if (o.OutputFile && status == esSuccess) {
            WriteFileAtomically(*o.OutputFile, NormalizeLineBreaks(view.Output(),
                                                                   view.LineBreaksLF() ? "\n" : "\r\n"));
        } else if (o.OutputFile) {
            // A failed run leaves the output file as it was; its report goes to the messages.
            if (!view.Output().empty())
                WriteStderr(view.Output());
        } else {
            std::fwrite(view.Output().data(), 1, view.Output().size(), stdout);
            if (std::fflush(stdout) != 0) {
                WriteStderr("Error: Cannot write the output to standard output");
                status = esRunFailed;
            }
        }
    } catch (const Exception& e) {
        WriteStderr("Error: " + e.Message());
        status = esRunFailed;
    }
    return status;
}

} // namespace

std::string CommandLineUsage() {
    return "Usage:\n"
           "  plintor [PROJECT]                 open the main window\n"
           "  plintor --run [PROJECT] [OPTIONS] run the template without a window\n"
           "  plintor --save PROJECT [OPTIONS]  write the project file with the options applied\n"
           "Options:\n"
           "  --template FILE     template text read from FILE\n"
           "  --set KEY=VALUE     set a property (replaces a key of the same name); repeatable\n"
           "  --disconnected | --connected\n"
           "  --adapter NAME      select the adapter by name\n"
           "  --connection TEXT   the connection string\n"
           "  --output FILE       write the output to FILE instead of standard output\n"
           "  --generated FILE    also write the whole text handed to the engine\n"
           "  --save              with --run: write the project first\n"
           "  --output-dir DIR    the folder of the files the template writes with plintor_file()\n"
           "                      (relative: to the project file's folder)\n"
           "  --force             overwrite generated files that Plintor did not write\n"
           "  --prune             delete stale generated files (listed in the folder's manifest)\n"
           "  --check             write nothing; list the files that would change (A, M, D) and\n"
           "                      exit 1 when any would\n"
           "  --diff              as --check, and print a unified diff of the changes\n"
           "  --line-breaks lf|crlf  the line breaks of everything the run builds and saves\n"
           "  --help, --version\n";
}

bool IsHeadlessCommandLine(const std::vector<std::string>& args) {
    // Any option belongs to the command line, so a mistyped one is reported, not ignored.
    for (const auto& a : args)
        if (a.size() > 1 && a[0] == '-')
            return true;
    return false;
}

int RunCommandLine(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--help") {
            std::fputs(CommandLineUsage().c_str(), stdout);
            return esSuccess;
        }
        if (a == "--version") {
            std::printf("Plintor %s\n", PLINTOR_VERSION);
            return esSuccess;
        }
    }
    RegisterStandardAdapters();
    TOptions options;
    try {
        options = ParseOptions(args);
    } catch (const EUsage& e) {
        WriteStderr("plintor: " + e.Message());
        std::fputs(CommandLineUsage().c_str(), stderr);
        return esBadUsage;
    }
    return options.Run ? Run(options) : Save(options);
}
