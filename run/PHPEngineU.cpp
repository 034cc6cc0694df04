#include "run/PHPEngineU.h"

#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"
#include "run/PHPBindingApi.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <dlfcn.h>
#include <exception>
#include <map>

namespace {

// The engine is one per process (PHP keeps global state); the module stays loaded once opened.
struct TBinding {
    void* Handle = nullptr;
    PlintorPhpStartupFunc Startup = nullptr;
    PlintorPhpExecuteFunc Execute = nullptr;
    PlintorPhpShutdownFunc Shutdown = nullptr;
    PlintorPhpInterruptFunc Interrupt = nullptr;
    // Components that started the engine; the last one destroyed shuts it down.
    int Users = 0;
};

// One binding per module file; only one of them may run an engine at a time.
std::map<std::string, TBinding>& Bindings() {
    static std::map<std::string, TBinding> bindings;
    return bindings;
}

template <typename T> T Symbol(void* handle, const char* name, const std::string& fileName) {
    void* symbol = ::dlsym(handle, name);
    if (!symbol)
        throw EPHPEngineError("The PHP engine module \"" + fileName + "\" has no entry \"" +
                              name + "\"");
    return reinterpret_cast<T>(symbol);
}

TBinding& LoadBinding(const std::string& fileName) {
    TBinding& b = Bindings()[fileName];
    if (b.Handle)
        return b;
    ::dlerror();
    // Lazy binding: libphp has thousands of symbols a run never calls.
    void* handle = ::dlopen(fileName.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw EPHPEngineError("Cannot load the PHP engine module \"" + fileName +
                              "\": " + (reason ? reason : "unknown reason"));
    }
    try {
        auto version = Symbol<PlintorPhpBindingVersionFunc>(handle, "plintor_php_binding_version",
                                                            fileName);
        if (version() != PLINTOR_PHP_BINDING_VERSION)
            throw EPHPEngineError("The PHP engine module \"" + fileName +
                                  "\" does not match this program's version");
        b.Startup = Symbol<PlintorPhpStartupFunc>(handle, "plintor_php_startup", fileName);
        b.Execute = Symbol<PlintorPhpExecuteFunc>(handle, "plintor_php_execute", fileName);
        b.Shutdown = Symbol<PlintorPhpShutdownFunc>(handle, "plintor_php_shutdown", fileName);
        b.Interrupt = Symbol<PlintorPhpInterruptFunc>(handle, "plintor_php_interrupt", fileName);
    } catch (...) {
        ::dlclose(handle);
        throw;
    }
    b.Handle = handle;
    return b;
}

struct TRunContext {
    TPHPEngine* Engine;
    // The output goes to the sink, or without one into Output.
    IOutputSink* Sink;
    std::string* Output;
    // plintor_file(): the files and the one printed to (none: the output).
    std::vector<TGeneratedFile> Files;
    size_t Target = kOutput;
    static constexpr size_t kOutput = size_t(-1);
    std::string FileError;
    // An exception thrown by an event handler: it must not unwind through the engine's C frames,
    // so it is kept and thrown again once the request has ended.
    std::exception_ptr HandlerError;
    std::string FatalError;
};

template <typename F> void Guarded(TRunContext* run, F&& handler) {
    if (run->HandlerError)
        return;
    try {
        handler();
    } catch (...) {
        run->HandlerError = std::current_exception();
    }
}

extern "C" void HostWrite(void* context, const char* data, size_t length) {
    auto* run = static_cast<TRunContext*>(context);
    if (run->Target != TRunContext::kOutput)
        run->Files[run->Target].Bytes.append(data, length);
    else if (!run->Sink)
        run->Output->append(data, length);
    else
        Guarded(run, [&] { run->Sink->Write(std::string_view(data, length)); });
}

extern "C" int HostSelectFile(void* context, const char* path, size_t length, char* error,
                              size_t errorSize) {
    auto* run = static_cast<TRunContext*>(context);
    const std::string given(path, length);
    if (given.empty()) {
        run->Target = TRunContext::kOutput;
        return 0;
    }
    try {
        const std::string name = run->Engine->OnCheckFilePath ? run->Engine->OnCheckFilePath(given)
                                                              : NormalizeGeneratedPath(given);
        const auto it = std::find_if(run->Files.begin(), run->Files.end(),
                                     [&](const TGeneratedFile& f) { return f.Path == name; });
        run->Target = size_t(it - run->Files.begin());
        if (it == run->Files.end())
            run->Files.push_back({name, {}});
        return 0;
    } catch (const Exception& e) {
        const std::string& message = e.Message();
        if (run->FileError.empty())
            run->FileError = message;
        std::snprintf(error, errorSize, "%s", message.c_str());
        return 1;
    } catch (...) {
        // Nothing may unwind through the engine's C frames.
        if (!run->HandlerError)
            run->HandlerError = std::current_exception();
        std::snprintf(error, errorSize, "plintor_file() failed");
        return 1;
    }
}

extern "C" void HostLogMessage(void* context, const char* message, size_t length) {
    auto* run = static_cast<TRunContext*>(context);
    if (run->Engine->OnLogMessage)
        Guarded(run, [&] { run->Engine->OnLogMessage(*run->Engine, std::string(message, length)); });
}

extern "C" void HostScriptError(void* context, const char* text, size_t textLength, int type,
                                const char* fileName, size_t fileNameLength, unsigned lineNo) {
    auto* run = static_cast<TRunContext*>(context);
    if (run->Engine->OnScriptError)
        Guarded(run, [&] {
            run->Engine->OnScriptError(*run->Engine, std::string(text, textLength), type,
                                       std::string(fileName, fileNameLength), int(lineNo));
        });
}

extern "C" void HostFatalError(void* context, const char* text, size_t length) {
    // The first one ended the script; a shutdown function failing afterwards is not the cause.
    auto* run = static_cast<TRunContext*>(context);
    if (run->FatalError.empty())
        Guarded(run, [&] { run->FatalError.assign(text, length); });
}

} // namespace

TPHPEngine::TPHPEngine() : ModuleFileName(ExecutableDir() + "/plintor-php.so") {}

TPHPEngine::~TPHPEngine() { Shutdown(); }

void TPHPEngine::Shutdown() {
    if (!FStarted)
        return;
    FStarted = false;
    TBinding& b = Bindings()[FStartedModule];
    if (--b.Users == 0)
        b.Shutdown();
}

std::string TPHPEngine::ApplyDelimiters(const std::string& code) {
    std::string result;
    if (code.find("<?") == std::string::npos)
        result = "<? " + code;
    else
        result = code;
    if (code.find("?>") == std::string::npos)
        result += " ?>";
    return result;
}

namespace {

// PHP's memory manager asks for huge pages only when its environment variable says so, and reads
// it once, as the engine starts. Compiling a large text (the model code of a big schema) touches
// tens of megabytes, and on small pages much of that time goes to page faults: 2.6 MB of model
// code compiles in less than half the time on huge pages. Below about 64 KB the first huge page
// costs more than it saves, so a small template starts the engine as before.
constexpr size_t kHugePagesFrom = 64 * 1024;
constexpr const char* kHugePagesVariable = "USE_ZEND_ALLOC_HUGE_PAGES";

// The variable is set for the engine's start only, never over the user's own setting, and taken
// back before any script runs: templates and the programs they start see the environment as it
// was. The engine starts once in a process, on the thread that runs templates, before the first
// script; the command line has no other thread of its own then.
class THugePagesForStart {
public:
    explicit THugePagesForStart(size_t codeSize)
        : FSet(codeSize >= kHugePagesFrom && std::getenv(kHugePagesVariable) == nullptr &&
               ::setenv(kHugePagesVariable, "1", 0) == 0) {}
    ~THugePagesForStart() {
        if (FSet)
            ::unsetenv(kHugePagesVariable);
    }
    THugePagesForStart(const THugePagesForStart&) = delete;
    THugePagesForStart& operator=(const THugePagesForStart&) = delete;

private:
    const bool FSet;
};

} // namespace

void TPHPEngine::Startup(size_t codeSize) {
    if (FStarted)
        return;
    TBinding& b = LoadBinding(ModuleFileName);
    for (const auto& [name, other] : Bindings())
        if (name != ModuleFileName && other.Users > 0)
            throw EPHPEngineError("The PHP engine is already running from \"" + name + "\"");
    if (b.Users == 0) {
        char error[512] = {0};
        const THugePagesForStart hugePages(codeSize);
        if (b.Startup(error, sizeof error) != 0)
            throw EPHPEngineError(error);
    }
    ++b.Users;
    FStarted = true;
    FStartedModule = ModuleFileName;
}

void TPHPEngine::Interrupt(const std::string& reason) {
    std::lock_guard<std::mutex> lock(FInterruptMutex);
    if (FRunningInterrupt)
        FRunningInterrupt(reason.c_str());
}

std::string TPHPEngine::ExecuteCode(const std::string& code) {
    std::string output;
    Execute(code, nullptr, &output);
    return output;
}

void TPHPEngine::ExecuteCode(const std::string& code, IOutputSink& output) {
    Execute(code, &output, nullptr);
}

void TPHPEngine::Execute(const std::string& code, IOutputSink* sink, std::string* collected) {
    FLastRunFatal = false;
    FLastError.clear();
    Startup(code.size());
    const std::string source = UseDelimiters ? ApplyDelimiters(code) : code;

    FLastFiles.clear();
    FLastFileError.clear();
    TRunContext context{this, sink, collected, {}, TRunContext::kOutput, {}, nullptr, {}};
    PlintorPhpHost host{&context,        HostWrite,      HostLogMessage,
                        HostScriptError, HostFatalError, HostSelectFile};
    PlintorPhpRequest request{source.data(), source.size(), "Generated Code", HandleErrors ? 1 : 0,
                              SafeMode ? 1 : 0, NotifyErrors ? 1 : 0};
    PlintorPhpOutcome outcome{0, 0};
    TBinding& binding = Bindings()[FStartedModule];
    {
        std::lock_guard<std::mutex> lock(FInterruptMutex);
        FRunningInterrupt = binding.Interrupt;
    }
    // The watchdog of a time limit ends the script from its own thread.
    std::mutex watchMutex;
    std::condition_variable watchDone;
    bool finished = false;
    std::thread watchdog;
    if (TimeLimitMs > 0)
        watchdog = std::thread([&] {
            std::unique_lock<std::mutex> lock(watchMutex);
            if (!watchDone.wait_for(lock, std::chrono::milliseconds(TimeLimitMs), [&] { return finished; }))
                Interrupt(TimeLimitMessage.empty() ? "The time limit was reached" : TimeLimitMessage);
        });
    binding.Execute(&host, &request, &outcome);
    if (watchdog.joinable()) {
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            finished = true;
        }
        watchDone.notify_all();
        watchdog.join();
    }
    {
        std::lock_guard<std::mutex> lock(FInterruptMutex);
        FRunningInterrupt = nullptr;
    }
    if (context.HandlerError)
        std::rethrow_exception(context.HandlerError);
    // An empty output would pass for a run that printed nothing.
    if (outcome.engine_failed)
        throw EPHPEngineError("The PHP engine could not start the request");
    FLastRunFatal = outcome.fatal_error != 0;
    FLastFiles = std::move(context.Files);
    FLastFileError = std::move(context.FileError);
    if (FLastRunFatal)
        FLastError = context.FatalError.empty() ? std::string("Fatal error") : context.FatalError;
}
