// The PHP engine component: runs a text as one PHP script and returns what it printed.
#pragma once

#include "run/GeneratedFilesU.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Where the output of a run goes as the script prints it; what plintor_file() directs to a file
// is still collected. Write runs on the script's thread and must not throw: a sink that cannot
// write keeps its error for whoever made it (an exception would end the run only once the script
// has ended).
class IOutputSink {
public:
    virtual ~IOutputSink() = default;
    virtual void Write(std::string_view bytes) = 0;
};

class TPHPEngine {
public:
    // Raised with each message the engine logs (error_log(), logged errors).
    using TLogMessageEvent = std::function<void(TPHPEngine& sender, const std::string& text)>;
    // Raised for each script error, only while HandleErrors is on.
    using TScriptErrorEvent =
        std::function<void(TPHPEngine& sender, const std::string& text, int errorType,
                           const std::string& fileName, int lineNo)>;

    TPHPEngine();
    // Shuts the engine down if this component started it.
    ~TPHPEngine();
    // The same, before the component goes: on the thread that ran the scripts, for a component
    // used away from the thread that destroys it. The next run starts the engine again.
    void Shutdown();
    TPHPEngine(const TPHPEngine&) = delete;
    TPHPEngine& operator=(const TPHPEngine&) = delete;

    // Runs the code as one PHP request: nothing the script defines survives into the next call.
    // Text outside PHP tags is printed. The first call loads the binding module and starts the
    // engine; if either cannot be loaded, throws EPHPEngineError naming what is missing, as it
    // does when the engine cannot start the request. Script errors are not errors of the call:
    // PHP reports them into the output, and LastRunFatal/LastErrorMessage tell of them.
    std::string ExecuteCode(const std::string& code);
    // The same, with the output handed to `output` as the script prints it instead of returned,
    // so that no run holds all of it.
    void ExecuteCode(const std::string& code, IOutputSink& output);

    // On (default): code without "<?" is run as "<? " + code; code without "?>" gets " ?>".
    bool UseDelimiters = true;
    // Off: the engine's own error reporting stays in place and OnScriptError is not raised.
    // On: errors go to OnScriptError instead of the output and the log.
    bool HandleErrors = false;
    // On: the program-execution functions (exec, system, popen, ...) are disabled.
    bool SafeMode = true;
    // On: OnScriptError is raised for every error too, while PHP reports it as usual (into the
    // output), so the errors can be shown at their lines.
    bool NotifyErrors = false;
    // Above 0: a script running longer is ended with TimeLimitMessage as its fatal error.
    int TimeLimitMs = 0;
    std::string TimeLimitMessage;

    // Ends the running script at once, from any thread: it ends in a fatal error whose message
    // is the reason; a sleep or a blocking read is cut short. Harmless when none runs.
    void Interrupt(const std::string& reason);

    TLogMessageEvent OnLogMessage;
    TScriptErrorEvent OnScriptError;

    // True when the last ExecuteCode ended in a fatal or parse error.
    bool LastRunFatal() const { return FLastRunFatal; }
    // PHP's report of the error that ended the last script ("Parse error: ... on line 3"); empty
    // when it ran to its end.
    const std::string& LastErrorMessage() const { return FLastError; }

    // plintor_file($path): checks a path the script gives (never ""), returning it as it names
    // the file; throws EGeneratedPath to refuse it. Unset: NormalizeGeneratedPath.
    std::function<std::string(const std::string& path)> OnCheckFilePath;

    // The files the last script wrote through plintor_file(), in the order of their first call;
    // what it printed before the first call and after plintor_file('') is the output.
    const std::vector<TGeneratedFile>& LastFiles() const { return FLastFiles; }
    // The first path plintor_file() refused in the last run, with the reason; empty when none.
    // Such a run failed even when the script caught the Error.
    const std::string& LastFileError() const { return FLastFileError; }

    // The binding module's path; by default "plintor-php.so" beside the program.
    std::string ModuleFileName;

    // The code as it is handed to the engine after the delimiter rule.
    static std::string ApplyDelimiters(const std::string& code);

private:
    // `codeSize`: the size of the first text the engine runs, which decides its page size.
    void Startup(size_t codeSize);
    // The output goes to `sink`, or without one into `collected`.
    void Execute(const std::string& code, IOutputSink* sink, std::string* collected);

    bool FStarted = false;
    std::mutex FInterruptMutex;
    // The interrupt entry of the module while a script runs.
    void (*FRunningInterrupt)(const char* reason) = nullptr;
    std::string FStartedModule;
    bool FLastRunFatal = false;
    std::string FLastError;
    std::vector<TGeneratedFile> FLastFiles;
    std::string FLastFileError;
};
