#include "app/CommandLineU.h"

#include "adapters/AdaptersU.h"
#include "app/OutputStreamsU.h"
#include "base/ExceptionsU.h"
#include "model/ModelU.h"
#include "model/SchemaSnapshotU.h"
#include "model/TableFilterU.h"
#include "base/SysUtilsU.h"
#include "persistence/ProjectFileU.h"
#include "run/GeneratedFilesU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "PlintorVersion.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sys/stat.h>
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
    std::optional<std::string> SchemaFile;
    std::optional<std::string> SaveSchemaFile;
    std::optional<std::string> Tables;
    std::optional<std::string> ExcludeTables;
    bool NoViews = false;
    bool Watch = false;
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
        } else if (a == "--schema") {
            o.SchemaFile = value(i);
        } else if (a == "--save-schema") {
            o.SaveSchemaFile = value(i);
        } else if (a == "--tables") {
            o.Tables = value(i);
            for (const auto& pattern : SplitTablePatterns(*o.Tables))
                if (pattern[0] == '!')
                    throw EUsage("--tables names the tables to read; give those to leave out "
                                 "with --exclude-tables, got \"" +
                                 pattern + "\"");
        } else if (a == "--exclude-tables") {
            o.ExcludeTables = value(i);
        } else if (a == "--no-views") {
            o.NoViews = true;
        } else if (a == "--watch") {
            o.Watch = true;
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
    if ((o.Check || o.Diff) &&
        (o.SaveBeforeRun || o.OutputFile || o.GeneratedFile || o.SaveSchemaFile))
        throw EUsage("--check and --diff write nothing: leave out --save, --output, --generated "
                     "and --save-schema");
    if (o.SaveSchemaFile && !o.Run)
        throw EUsage("--save-schema needs --run");
    if (o.Watch && !o.Run)
        throw EUsage("--watch needs --run");
    // A watch runs until it is stopped: a check's answer or a save would come again and again.
    if (o.Watch && (o.Check || o.Diff || o.SaveBeforeRun))
        throw EUsage("--watch runs until stopped: leave out --check, --diff and --save");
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
    void ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts* counts) override {
        Plan = plan;
        if (counts)
            Counts = *counts;
    }
    std::string SchemaFile() const override { return FSchemaFile; }
    std::string TableFilter() const override { return FTableFilter; }
    bool NoViews() const override { return FNoViews; }
    void SchemaRead(const TDBInfo& model) override {
        // Before the template runs, so a template that fails still leaves the schema behind.
        if (!SaveSchemaFile.empty())
            SaveSchemaSnapshot(SaveSchemaFile, model);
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
    // The output goes to OutputTo as it is printed; a copy kept for the auto-save is not needed.
    void ClearOutput() override {}
    void SetOutput(const std::string&) override {}
    IOutputSink* OutputSink() override { return OutputTo; }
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
    void SetSchemaFile(const std::string& fileName) override { FSchemaFile = fileName; }
    void SetTableFilter(const std::string& filter) override { FTableFilter = filter; }
    void SetNoViews(bool on) override { FNoViews = on; }

    // The snapshot file as the run opens it: a relative name from the project file's folder.
    std::string SchemaPath() const {
        if (FSchemaFile.empty() || FSchemaFile[0] == '/' || ProjectFolder().empty())
            return FSchemaFile;
        return ProjectFolder() + "/" + FSchemaFile;
    }

    // Options applied over the project.
    void SetProperty(const TPropertyRow& row) { SetPropertyRow(FRows, row); }

    const std::string& GenCode() const { return FGenCode; }
    bool HasGenCode() const { return FHasGenCode; }

    bool SaveBeforeRun = false;
    bool SaveFailed = false;
    bool Check = false;
    bool Force = false;
    bool Prune = false;
    bool OverwriteRefused = false;
    // The generated files as the run judged them, and what became of them.
    std::optional<TGenerationPlan> Plan;
    std::optional<TWriteCounts> Counts;
    // --save-schema: where the schema read is written.
    std::string SaveSchemaFile;
    // Where the output goes as it is printed.
    IOutputSink* OutputTo = nullptr;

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
    std::string FOutputFolder;
    bool FLineBreaksLF = false;
    std::string FSchemaFile;
    std::string FTableFilter;
    bool FNoViews = false;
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
    if (o.SchemaFile)
        view.SetSchemaFile(*o.SchemaFile);
    if (o.Tables || o.ExcludeTables)
        view.SetTableFilter(ComposeTableFilter(view.TableFilter(), o.Tables, o.ExcludeTables));
    if (o.NoViews)
        view.SetNoViews(true);
    if (o.SaveSchemaFile) {
        if (view.NoDBMode()) {
            WriteStderr("plintor: --save-schema needs a connected run");
            return esBadUsage;
        }
        view.SaveSchemaFile = *o.SaveSchemaFile;
    }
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

// What a watch needs to know of a run besides its exit status.
struct TRunReport {
    // The generated-files summary ("3 written, 1 unchanged, 0 stale"); "" when none were written.
    std::string FilesSummary;
    // The schema snapshot the project names, as the run opens it; "" when none.
    std::string SchemaPath;
};

int Run(const TOptions& o, TPHPEngine& engine, TRunReport* report = nullptr) {
    TCommandLineView view;
    const int prepared = PrepareProject(o, view);
    if (report)
        report->SchemaPath = view.SchemaPath();
    if (prepared != esSuccess)
        return prepared;
    view.SaveBeforeRun = o.SaveBeforeRun;
    // The output is not held: it goes to standard output as it is printed, or into a temporary
    // file that replaces the --output file once the run has succeeded.
    TDescriptorSink standardOutput(STDOUT_FILENO);
    TDiscardSink discard;
    std::optional<TOutputFileSink> outputFile;
    if (view.Check)
        view.OutputTo = &discard;
    else if (o.OutputFile)
        view.OutputTo = &outputFile.emplace(*o.OutputFile, view.LineBreaksLF());
    else
        view.OutputTo = &standardOutput;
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
    if (report && view.Counts)
        report->FilesSummary = GenerationSummary(*view.Counts);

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

    bool flushed = false;
    try {
        if (o.GeneratedFile && view.HasGenCode())
            WriteFileAtomically(*o.GeneratedFile, view.GenCode());
        if (o.OutputFile && status == esSuccess) {
            outputFile->Commit();
        } else if (o.OutputFile) {
            // A failed run leaves the output file as it was; its report goes to the messages.
            if (!outputFile->Empty()) {
                outputFile->WriteAsPrinted(stderr);
                WriteStderr("");
            }
        } else {
            flushed = true;
            if (!standardOutput.Flush()) {
                WriteStderr("Error: Cannot write the output to standard output");
                status = esRunFailed;
            }
        }
    } catch (const Exception& e) {
        WriteStderr("Error: " + e.Message());
        status = esRunFailed;
    }
    // Most of the output is out already; the rest follows even when the generated code could
    // not be written.
    if (!o.OutputFile && !flushed)
        standardOutput.Flush();
    return status;
}

// --watch: a run, then another whenever one of the files it depends on changes, until SIGINT or
// SIGTERM.

volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int signal) {
    StopSignal = signal;
}

// What tells that a file changed: a file replaced (as editors and atomic writes do) has another
// inode, one edited in place another size or time.
struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    long long Modified = 0;
    long long Changed = 0;
    bool operator==(const TFileStamp& other) const {
        return Exists == other.Exists && Device == other.Device && Inode == other.Inode &&
               Size == other.Size && Modified == other.Modified && Changed == other.Changed;
    }
    bool operator!=(const TFileStamp& other) const { return !(*this == other); }
};

TFileStamp StampOf(const std::string& fileName) {
    TFileStamp stamp;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return stamp;
    stamp.Exists = true;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.Modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.Changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

std::vector<TFileStamp> StampsOf(const std::vector<std::string>& files) {
    std::vector<TFileStamp> stamps;
    for (const auto& file : files)
        stamps.push_back(StampOf(file));
    return stamps;
}

std::string ClockTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Sleeps one poll interval; false when a stop signal came.
bool PollWait() {
    timespec rest{0, 200000000};
    // nanosleep returns early on a signal whatever SA_RESTART says, so a stop is seen at once.
    while (!StopSignal && ::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
    return !StopSignal;
}

// Waits until one of the files changed and then looks the same twice in a row (an editor may
// write a file in several steps); false when a stop signal came first.
bool WaitForChange(const std::vector<std::string>& files, const std::vector<TFileStamp>& seen) {
    std::vector<TFileStamp> last = seen;
    bool changed = false;
    while (PollWait()) {
        std::vector<TFileStamp> now = StampsOf(files);
        if (changed && now == last)
            return true;
        changed = changed || now != seen;
        last = std::move(now);
    }
    return false;
}

int Watch(const TOptions& o) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once should a schema read hang (while a script runs,
    // the engine holds signals back until the script ends).
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    std::vector<std::string> fixed;
    if (o.Project)
        fixed.push_back(*o.Project);
    if (o.TemplateFile)
        fixed.push_back(*o.TemplateFile);
    fixed.push_back(TDBInfo::SkeletonFileName());
    std::string schemaPath;
    // One engine for all runs: each run is a request of its own, and the start is paid once.
    TPHPEngine engine;
    for (int number = 1;; ++number) {
        std::vector<std::string> files = fixed;
        if (!schemaPath.empty())
            files.push_back(schemaPath);
        // Taken before the run, so that a change made while it runs brings another run.
        std::vector<TFileStamp> stamps = StampsOf(files);
        TRunReport report;
        const int status = Run(o, engine, &report);
        std::string line = ClockTime() + " run " + std::to_string(number) + ": " +
                           (status == esSuccess ? std::string("ok")
                                                : "failed (exit " + std::to_string(status) + ")");
        if (!report.FilesSummary.empty())
            line += ", " + report.FilesSummary;
        WriteStderr(line);
        // The reloaded project may name another snapshot.
        if (report.SchemaPath != schemaPath) {
            schemaPath = report.SchemaPath;
            files.resize(fixed.size());
            stamps.resize(fixed.size());
            if (!schemaPath.empty()) {
                files.push_back(schemaPath);
                stamps.push_back(StampOf(schemaPath));
            }
        }
        if (number == 1) {
            std::string list;
            for (const auto& file : files)
                list += (list.empty() ? "" : ", ") + file;
            WriteStderr("Watching " + list + " for changes; Ctrl+C stops");
        }
        if (!WaitForChange(files, stamps))
            return esSuccess;
    }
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
           "  --schema FILE       connected runs read the schema from this snapshot instead of\n"
           "                      the database (relative: to the project file's folder; \"\"\n"
           "                      reads the database again)\n"
           "  --save-schema FILE  with --run: write the schema the run read as a snapshot\n"
           "  --tables PATTERNS   read only the tables matching these comma-separated patterns\n"
           "                      (*, ?, [...], letter case of A-Z ignored)\n"
           "  --exclude-tables PATTERNS  leave out the tables matching these patterns\n"
           "  --no-views          leave out views\n"
           "  --watch             with --run: run again whenever the project, the template, the\n"
           "                      skeleton or the snapshot changes, until Ctrl+C\n"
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
    if (!options.Run)
        return Save(options);
    if (options.Watch)
        return Watch(options);
    TPHPEngine engine;
    return Run(options, engine);
}
