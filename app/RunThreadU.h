// Runs away from the user-interface thread: the one thread the PHP engine lives on, and the
// bridge by which a run on it reads and writes the window.
#pragma once

#include "run/TemplateRunU.h"

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

// The engine keeps global state: every script of the window runs on this one thread, one task
// after another.
class TEngineThread {
public:
    TEngineThread();
    // Lets the running task end, drops the queued ones and joins.
    ~TEngineThread();
    TEngineThread(const TEngineThread&) = delete;
    TEngineThread& operator=(const TEngineThread&) = delete;

    void Post(std::function<void()> task);
    // Drops the queued tasks, runs `last` once the running task has ended, and joins.
    void Finish(std::function<void()> last);

private:
    void Loop();

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FTasks;
    bool FStop = false;
    bool FJoined = false;
    std::thread FThread;
};

// Calls made by a run on the engine thread, carried out on the user-interface thread.
class TGuiBridge {
public:
    // `context` is the object the calls are delivered through (the window).
    explicit TGuiBridge(QObject* context);

    // Runs fn on the user-interface thread and waits for it; an exception fn throws is thrown
    // again here. Called on that thread itself, runs fn directly. Once abandoned, throws EAbort
    // instead, so that a run still going unwinds without touching the window.
    void Call(const std::function<void()>& fn);
    // From the user-interface thread, before it waits for the engine thread: the calls still to
    // come and the one waiting are dropped.
    void Abandon();

private:
    struct TState {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Abandoned = false;
    };
    std::shared_ptr<TState> FState;
    QPointer<QObject> FContext;
};

// The window as a run on the engine thread sees it: every call goes through the bridge.
class TGuiRunView : public ITemplateRunView {
public:
    TGuiRunView(ITemplateRunView& view, TGuiBridge& bridge) : FView(view), FBridge(bridge) {}

    bool NoDBMode() const override;
    std::vector<TPropertyRow> PropertyRows() const override;
    std::string TemplateText() const override;
    int SelectedAdapterIndex() const override;
    std::string ConnectionString() const override;
    std::string ProjectFolder() const override;
    bool AutoSaveOutput() const override;
    std::string AutoSaveFileName() const override;
    void SaveProject() override;
    void DiscardModel() override;
    TDBInfo& CreateModel() override;
    void SetGenCode(const std::string& code) override;
    void ClearMessages() override;
    void AppendMessage(const std::string& line) override;
    void RepaintMessages() override;
    void ClearOutput() override;
    void SetOutput(const std::string& output) override;
    void ShowOutputPage() override;
    std::string GeneratedFilesFolder(bool ask) override;
    bool CheckOnly() const override;
    bool ConfirmOverwrite(const std::vector<std::string>& paths) override;
    bool ConfirmPrune(const std::vector<std::string>& paths) override;
    void ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts* counts) override;
    bool LineBreaksLF() const override;
    std::string SchemaFile() const override;
    std::string TableFilter() const override;
    bool NoViews() const override;
    void SchemaRead(const TDBInfo& model) override;
    void ClearScriptErrors() override;
    void ShowScriptError(bool inTemplate, int line, const std::string& text) override;

private:
    template <typename T, typename F> T Get(F f) const {
        T value{};
        FBridge.Call([&] { value = f(); });
        return value;
    }
    void Do(const std::function<void()>& f) const { FBridge.Call(f); }

    ITemplateRunView& FView;
    TGuiBridge& FBridge;
};
