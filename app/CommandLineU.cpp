#include "app/CommandLineU.h"

#include "errors/ExceptionsU.h"
#include "model/SysUtilsU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "PlintorVersion.h"

#include <cstdio>
#include <optional>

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
};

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
            TPropertyRow row{kv.substr(0, eq), kv.substr(eq + 1)};
            bool replaced = false;
            for (auto& existing : o.Sets)
                if (!row.Key.empty() && SameText(existing.Key, row.Key)) {
                    existing.Value = row.Value;
                    replaced = true;
                    break;
                }
            if (!replaced)
                o.Sets.push_back(row);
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
    if (o.Save && !o.Run && !o.Project)
        throw EUsage("--save needs a project file");
    if (o.Project || o.Save || o.SaveBeforeRun)
        throw EUsage("Project files are not supported by this build yet");
    if (o.Connected.value_or(false) || o.Adapter || o.Connection)
        throw EUsage("Connected mode is not supported by this build yet");
    return o;
}

// The window's controls, as far as a headless run has them.
class TCommandLineView : public ITemplateRunView {
public:
    TCommandLineView(std::vector<TPropertyRow> rows, std::string templateText)
        : FRows(std::move(rows)), FTemplate(std::move(templateText)) {
        // The inspector always shows at least one row.
        if (FRows.empty())
            FRows.push_back({});
    }

    bool NoDBMode() const override { return true; }
    std::vector<TPropertyRow> PropertyRows() const override { return FRows; }
    std::string TemplateText() const override { return FTemplate; }
    bool AutoSaveOutput() const override { return false; }
    std::string AutoSaveFileName() const override { return std::string(); }
    void SaveProject() override {}
    void DiscardModel() override {}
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

    const std::string& GenCode() const { return FGenCode; }
    bool HasGenCode() const { return FHasGenCode; }
    const std::string& Output() const { return FOutput; }

private:
    std::vector<TPropertyRow> FRows;
    std::string FTemplate;
    std::string FGenCode;
    bool FHasGenCode = false;
    std::string FOutput;
};

int Run(const TOptions& o) {
    std::string templateText;
    if (o.TemplateFile) {
        try {
            // The editor holds lines: what it hands to a run is those lines joined by "\r\n".
            templateText = NormalizeLineBreaks(ReadFileText(*o.TemplateFile));
        } catch (const Exception& e) {
            WriteStderr("Error: " + e.Message());
            return esBadUsage;
        }
    }
    TCommandLineView view(o.Sets, templateText);
    TPHPEngine engine;
    TTemplateRun run(view, engine);
    int status = esSuccess;
    try {
        run.ExecTemplate();
        if (run.LastRunFatal())
            status = esRunFailed;
        if (!run.LastAutoSaveSucceeded())
            status = esRunFailed;
    } catch (const EAbort&) {
        status = esRunFailed;
    } catch (const Exception& e) {
        WriteStderr("Error: " + e.Message());
        status = esRunFailed;
    }

    try {
        if (o.GeneratedFile && view.HasGenCode())
            WriteFileAtomically(*o.GeneratedFile, view.GenCode());
        if (o.OutputFile && status == esSuccess) {
            WriteFileAtomically(*o.OutputFile, NormalizeLineBreaks(view.Output()));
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
           "  --help, --version\n";
}

bool IsHeadlessCommandLine(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--run" || a == "--save" || a == "--help" || a == "--version")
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
    TOptions options;
    try {
        options = ParseOptions(args);
    } catch (const EUsage& e) {
        WriteStderr("plintor: " + e.Message());
        std::fputs(CommandLineUsage().c_str(), stderr);
        return esBadUsage;
    }
    return Run(options);
}
