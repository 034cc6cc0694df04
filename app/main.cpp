// Start-up. The headless command line needs no display and loads nothing of the window; the
// window lives in plintor-gui.so beside the program.
#include "app/CommandLineU.h"
#include "base/SysUtilsU.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (IsHeadlessCommandLine(args))
        return RunCommandLine(args);
    const std::string module = ExecutableDir() + "/plintor-gui.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "plintor: cannot load the window module \"%s\": %s\n", module.c_str(),
                     reason ? reason : "unknown reason");
        return 1;
    }
    auto run = reinterpret_cast<int (*)(int, char**)>(::dlsym(handle, "PlintorRunWindow"));
    if (!run) {
        std::fprintf(stderr, "plintor: \"%s\" is not the window module of this program\n",
                     module.c_str());
        return 1;
    }
    return run(argc, argv);
}
