/*
 * Runs tasks one at a time on a single worker thread and lets code on that thread call into the
 * window's thread. TEngineThread's Loop takes tasks from a deque guarded by a mutex and sleeps on
 * a condition variable in between. Finish sets FStop, replaces the queue with at most one last
 * task, and joins. TGuiBridge::Call queues fn to the context object's thread and blocks until it
 * has run or Abandon gives it up. TGuiRunView wraps each view method in such a call, and Get
 * carries the result back.
 */
#include "app/RunThreadU.h"

#include "base/ExceptionsU.h"
#include "model/ModelU.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

// FThread is declared last, so it starts only after the mutex, the condition variable and the
// queue that Loop uses have been constructed.
TEngineThread::TEngineThread() : FThread(&TEngineThread::Loop, this) {}

TEngineThread::~TEngineThread() { Finish(nullptr); }

void TEngineThread::Finish(std::function<void()> last) {
    // FJoined turns a second Finish, such as the destructor's after an explicit call, into a
    // no-op; joining the same std::thread twice throws.
    if (FJoined)
        return;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Queued tasks are dropped, but a running one is not interrupted: Loop only looks at the
        // queue between tasks.
        FTasks.clear();
        if (last)
            FTasks.push_back(std::move(last));
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
    FJoined = true;
}

void TEngineThread::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FTasks.push_back(std::move(task));
    }
    FChanged.notify_all();
}

void TEngineThread::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FChanged.wait(lock, [this] { return FStop || !FTasks.empty(); });
            // With FStop set, the loop still runs whatever is left in the queue, which is only
            // `last`, and returns once the queue is empty.
            if (FTasks.empty())
                return;
            task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        // Tasks deliver their own errors; one that escapes must not end the engine's thread.
        try {
            task();
        } catch (...) {
        }
    }
}

TGuiBridge::TGuiBridge(QObject* context) : FState(std::make_shared<TState>()), FContext(context) {}

void TGuiBridge::Call(const std::function<void()>& fn) {
    // With no context, or a deleted one, or when already on the context's thread, fn runs
    // directly. On that thread, waiting for a queued call would block forever, because the call
    // could never be delivered.
    if (!FContext || QThread::currentThread() == FContext->thread()) {
        fn();
        return;
    }
    struct TCall {
        bool Done = false;
        std::exception_ptr Error;
    };
    // The call record is shared with the queued lambda, because the lambda can still be delivered
    // after Call has left through EAbort.
    auto call = std::make_shared<TCall>();
    auto state = FState;
    {
        std::lock_guard<std::mutex> lock(state->Mutex);
        if (state->Abandoned)
            throw EAbort();
    }
    // fn lives on this thread's stack: the delivered call runs it only while this thread still
    // waits, which Abandon ends on the same thread the call runs on.
    const std::function<void()>* target = &fn;
    QMetaObject::invokeMethod(
        FContext,
        [state, call, target] {
            {
                // The Abandoned check runs under the lock on the thread that also runs Abandon.
                // Once it is set, no later delivery dereferences target, which may point into a
                // stack frame that has already returned.
                std::lock_guard<std::mutex> lock(state->Mutex);
                if (state->Abandoned)
                    return;
            }
            try {
                (*target)();
            } catch (...) {
                call->Error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(state->Mutex);
                // Done is set under the mutex, so the waiter's check cannot miss the update
                // between testing and sleeping.
                call->Done = true;
            }
            state->Changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(state->Mutex);
    state->Changed.wait(lock, [&] { return call->Done || state->Abandoned; });
    // Woken by Abandon with the call not done, the caller gets EAbort, and the queued lambda will
    // skip fn when it is delivered.
    if (!call->Done)
        throw EAbort();
    lock.unlock();
    // The lock is released before rethrowing, so fn's exception leaves without the bridge's mutex
    // held.
    if (call->Error)
        std::rethrow_exception(call->Error);
}

void TGuiBridge::Abandon() {
    {
        std::lock_guard<std::mutex> lock(FState->Mutex);
        FState->Abandoned = true;
    }
    FState->Changed.notify_all();
}

bool TGuiRunView::NoDBMode() const {
    // Capturing by reference works because Call returns only after fn has run or has been given
    // up.
    return Get<bool>([&] { return FView.NoDBMode(); });
}
std::vector<TPropertyRow> TGuiRunView::PropertyRows() const {
    return Get<std::vector<TPropertyRow>>([&] { return FView.PropertyRows(); });
}
std::string TGuiRunView::TemplateText() const {
    return Get<std::string>([&] { return FView.TemplateText(); });
}
int TGuiRunView::SelectedAdapterIndex() const {
    return Get<int>([&] { return FView.SelectedAdapterIndex(); });
}
std::string TGuiRunView::ConnectionString() const {
    return Get<std::string>([&] { return FView.ConnectionString(); });
}
std::string TGuiRunView::ProjectFolder() const {
    return Get<std::string>([&] { return FView.ProjectFolder(); });
}
bool TGuiRunView::AutoSaveOutput() const {
    return Get<bool>([&] { return FView.AutoSaveOutput(); });
}
std::string TGuiRunView::AutoSaveFileName() const {
    return Get<std::string>([&] { return FView.AutoSaveFileName(); });
}
void TGuiRunView::SaveProject() {
    Do([&] { FView.SaveProject(); });
}
void TGuiRunView::DiscardModel() {
    Do([&] { FView.DiscardModel(); });
}
TDBInfo& TGuiRunView::CreateModel() {
    // The reference is one the window returns on its own thread; only its address crosses back
    // through the call.
    TDBInfo* model = nullptr;
    Do([&] { model = &FView.CreateModel(); });
    return *model;
}
void TGuiRunView::SetGenCode(const std::string& code) {
    Do([&] { FView.SetGenCode(code); });
}
void TGuiRunView::ClearMessages() {
    Do([&] { FView.ClearMessages(); });
}
void TGuiRunView::AppendMessage(const std::string& line) {
    Do([&] { FView.AppendMessage(line); });
}
void TGuiRunView::RepaintMessages() {
    Do([&] { FView.RepaintMessages(); });
}
void TGuiRunView::ClearOutput() {
    Do([&] { FView.ClearOutput(); });
}
void TGuiRunView::SetOutput(const std::string& output) {
    Do([&] { FView.SetOutput(output); });
}
void TGuiRunView::ShowOutputPage() {
    Do([&] { FView.ShowOutputPage(); });
}
std::string TGuiRunView::GeneratedFilesFolder(bool ask) {
    return Get<std::string>([&] { return FView.GeneratedFilesFolder(ask); });
}
bool TGuiRunView::CheckOnly() const {
    return Get<bool>([&] { return FView.CheckOnly(); });
}
bool TGuiRunView::ConfirmOverwrite(const std::vector<std::string>& paths) {
    return Get<bool>([&] { return FView.ConfirmOverwrite(paths); });
}
bool TGuiRunView::ConfirmPrune(const std::vector<std::string>& paths) {
    return Get<bool>([&] { return FView.ConfirmPrune(paths); });
}
void TGuiRunView::ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts* counts) {
    Do([&] { FView.ShowGeneratedFiles(plan, counts); });
}
bool TGuiRunView::LineBreaksLF() const {
    return Get<bool>([&] { return FView.LineBreaksLF(); });
}
std::string TGuiRunView::SchemaFile() const {
    return Get<std::string>([&] { return FView.SchemaFile(); });
}
std::string TGuiRunView::TableFilter() const {
    return Get<std::string>([&] { return FView.TableFilter(); });
}
bool TGuiRunView::NoViews() const {
    return Get<bool>([&] { return FView.NoViews(); });
}
void TGuiRunView::SchemaRead(const TDBInfo& model) {
    Do([&] { FView.SchemaRead(model); });
}
void TGuiRunView::ClearScriptErrors() {
    Do([&] { FView.ClearScriptErrors(); });
}
void TGuiRunView::ShowScriptError(bool inTemplate, int line, const std::string& text) {
    Do([&] { FView.ShowScriptError(inTemplate, line, text); });
}
