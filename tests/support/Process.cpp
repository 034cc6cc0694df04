/*
 * Starts programs with posix_spawn and captures their standard output and error, either waiting
 * for them to end (RunProcess) or leaving them running behind a TBackgroundProcess. Both paths
 * build the same argument and environment arrays and point stdin at /dev/null. They send stdout
 * and stderr into unlinked temporary files, read back from the start with pread. The exit status
 * is the program's exit code, or 128 plus the signal number when a signal ended it. A
 * TBackgroundProcess keeps its pid and capture files in TImpl, reaps the child at most once, and
 * kills and reaps it on destruction if it still runs.
 */
#include "tests/support/Process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The caller's environment, copied into the child's after the extra entries.
extern char** environ;

namespace {

// A file with no name to capture one stream in. A file rather than a pipe: nothing has to read
// while the program runs, and a server the program leaves running cannot hold the caller up.
class TCaptureFile {
public:
    // mkostemp replaces the X's with a unique name and opens the file. O_CLOEXEC keeps this
    // descriptor out of other programs, while the spawn's dup2 gives the child copies on 1 and 2
    // without that flag. Unlinking at once leaves the data reachable only through open
    // descriptors, so nothing stays on disk once they are closed.
    TCaptureFile() {
        std::string name =
            (std::filesystem::temp_directory_path() / "plintor-process-XXXXXX").string();
        FFd = ::mkostemp(name.data(), O_CLOEXEC);
        if (FFd < 0)
            throw std::runtime_error("cannot create " + name);
        ::unlink(name.c_str());
    }
    ~TCaptureFile() { ::close(FFd); }
    TCaptureFile(const TCaptureFile&) = delete;
    TCaptureFile& operator=(const TCaptureFile&) = delete;
    int Fd() const { return FFd; }

    // pread leaves the offset the program shares with us alone, for any child it left running.
    std::string ReadAll() const {
        // Each chunk is read at the offset equal to the text gathered so far, until end of file.
        // An interrupted read is retried, and a read error ends the loop with what was read.
        // Called while the program still writes, it gives what was there at that moment.
        std::string text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::pread(FFd, buffer, sizeof buffer, off_t(text.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return text;
            text.append(buffer, size_t(n));
        }
    }

private:
    int FFd = -1;
};

} // namespace

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const TProcessOptions& options) {
    // Null with DiscardOutput: stdout and stderr then go to /dev/null, and the result's texts stay
    // empty.
    std::unique_ptr<TCaptureFile> out, err;
    if (!options.DiscardOutput) {
        out = std::make_unique<TCaptureFile>();
        err = std::make_unique<TCaptureFile>();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child finds end of file on stdin, so a program waiting for input cannot block the run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, out->Fd(), 1);
        posix_spawn_file_actions_adddup2(&actions, err->Fd(), 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // An inherited entry of the same name is left out: programs differ in which of two they take.
    std::vector<char*> envp;
    for (const auto& e : options.ExtraEnvironment)
        envp.push_back(const_cast<char*>(e.c_str()));
    // The name compared includes the '=': an extra "LANG=C" drops an inherited "LANG=de_DE.UTF-8"
    // but keeps "LANGUAGE=de", because only "LANG=" must match the start of the extra entry.
    for (char** e = environ; *e; ++e) {
        const std::string_view name(*e, std::strcspn(*e, "=") + 1); // with its "="
        const bool replaced = std::any_of(
            options.ExtraEnvironment.begin(), options.ExtraEnvironment.end(),
            [&](const std::string& extra) { return extra.compare(0, name.size(), name) == 0; });
        if (!replaced)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    // With SearchPath, posix_spawnp looks the program up in PATH; otherwise program must be a
    // path. A nonzero rc is an error number and becomes an exception naming the program.
    const int rc =
        options.SearchPath
            ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
            : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // Released before the possible throw, so both paths free the actions.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    // Blocks until the child ends, retrying when a signal interrupts waitpid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    TProcessResult result;
    // Example: exit(3) gives 3, and a SIGKILL (signal 9) gives 137.
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (out) {
        // Read only after the child ended, so everything it wrote before exiting is in the files.
        result.Stdout = out->ReadAll();
        result.Stderr = err->ReadAll();
    }
    return result;
}

// State of one started program. The capture files live as long as the object, so output stays
// readable after the program ended.
struct TBackgroundProcess::TImpl {
    TCaptureFile Out;
    TCaptureFile Err;
    pid_t Pid = -1;
    bool Ended = false;
    int ExitStatus = -1;

    // Collects the program if it ended; true when it has.
    bool Reap(int flags) {
        if (Ended)
            return true;
        int status = 0;
        pid_t done;
        // With WNOHANG, waitpid returns 0 while the child runs, which differs from Pid, so the
        // call answers false. Once reaped, Ended keeps the result, since a second waitpid on the
        // same pid would fail.
        while ((done = ::waitpid(Pid, &status, flags)) < 0 && errno == EINTR) {
        }
        if (done != Pid)
            return false;
        Ended = true;
        ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
};

TBackgroundProcess::TBackgroundProcess(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const TProcessOptions& options)
    : FImpl(std::make_unique<TImpl>()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Unlike RunProcess, output is always captured here; DiscardOutput is not consulted.
    posix_spawn_file_actions_adddup2(&actions, FImpl->Out.Fd(), 1);
    posix_spawn_file_actions_adddup2(&actions, FImpl->Err.Fd(), 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : options.ExtraEnvironment)
        envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        const std::string_view name(*e, std::strcspn(*e, "=") + 1);
        if (std::none_of(
                options.ExtraEnvironment.begin(), options.ExtraEnvironment.end(),
                [&](const std::string& extra) { return extra.compare(0, name.size(), name) == 0; }))
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    // When this fails the constructor throws, so the destructor never runs for a program that was
    // not started.
    const int rc = options.SearchPath ? posix_spawnp(&FImpl->Pid, program.c_str(), &actions,
                                                     nullptr, argv.data(), envp.data())
                                      : posix_spawn(&FImpl->Pid, program.c_str(), &actions, nullptr,
                                                    argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
}

TBackgroundProcess::~TBackgroundProcess() {
    // A program still running is killed and then waited for without WNOHANG, so no zombie is left
    // once the object is gone.
    if (!FImpl->Reap(WNOHANG)) {
        ::kill(FImpl->Pid, SIGKILL);
        FImpl->Reap(0);
    }
}

std::string TBackgroundProcess::Stdout() const {
    return FImpl->Out.ReadAll();
}

std::string TBackgroundProcess::Stderr() const {
    return FImpl->Err.ReadAll();
}

bool TBackgroundProcess::WaitForStderr(const std::string& text, int timeoutMs) {
    // Polls every 20 ms. With timeoutMs 100 it looks at waited 0, 20, 40, 60, 80 and 100, six
    // looks and five sleeps, before giving up.
    for (int waited = 0;; waited += 20) {
        // Looked at once more after the end, for what the program wrote last.
        const bool ended = FImpl->Reap(WNOHANG);
        if (Stderr().find(text) != std::string::npos)
            return true;
        if (ended || waited >= timeoutMs)
            return false;
        ::usleep(20000);
    }
}

void TBackgroundProcess::Signal(int signal) {
    // Once reaped, the pid may already belong to another process, so no signal is sent then.
    if (!FImpl->Ended)
        ::kill(FImpl->Pid, signal);
}

TProcessResult TBackgroundProcess::Wait(int timeoutMs) {
    // Stops early when Reap sees the end. Otherwise it stops after about timeoutMs and leaves the
    // program running, reporting ExitStatus -1 with the output so far.
    for (int waited = 0; !FImpl->Reap(WNOHANG) && waited < timeoutMs; waited += 20)
        ::usleep(20000);
    TProcessResult result;
    result.ExitStatus = FImpl->Ended ? FImpl->ExitStatus : -1;
    result.Stdout = Stdout();
    result.Stderr = Stderr();
    return result;
}
