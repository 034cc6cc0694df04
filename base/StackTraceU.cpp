#include "base/StackTraceU.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <mutex>
#include <unistd.h>

namespace {

std::string Hex(uintptr_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.8" PRIXPTR, value);
    return buffer;
}


// The process's modules as libdw sees them; refreshed when a frame lies in none of them.
class TSymbolizer {
public:
    ~TSymbolizer() {
        if (FDwfl)
            dwfl_end(FDwfl);
    }
    Dwfl* Get(bool refresh) {
        if (FDwfl && !refresh)
            return FDwfl;
        if (FDwfl)
            dwfl_end(FDwfl);
        static char* debugInfoPath = nullptr;
        static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf,
                                                 dwfl_standard_find_debuginfo, nullptr,
                                                 &debugInfoPath};
        FDwfl = dwfl_begin(&callbacks);
        if (FDwfl) {
            dwfl_report_begin(FDwfl);
            if (dwfl_linux_proc_report(FDwfl, ::getpid()) != 0 ||
                dwfl_report_end(FDwfl, nullptr, nullptr) != 0) {
                dwfl_end(FDwfl);
                FDwfl = nullptr;
            }
        }
        return FDwfl;
    }

private:
    Dwfl* FDwfl = nullptr;
};

} // namespace

std::string Demangle(const char* name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    return result;
}

std::shared_ptr<const TStackList> CaptureStack(int skip) {
    auto list = std::make_shared<TStackList>();
    list->TimeStamp = std::chrono::system_clock::now();
    void* frames[64];
    int count = ::backtrace(frames, 64);
    for (int i = skip + 1; i < count; ++i)
        list->Frames.push_back(frames[i]);
    return list;
}

std::string FormatStackFrame(void* address) {
    static std::mutex mutex;
    static TSymbolizer symbolizer;
    std::lock_guard<std::mutex> lock(mutex);

    // A return address points after the call; look up the call itself.
    const auto pc = reinterpret_cast<Dwarf_Addr>(address);
    const Dwarf_Addr lookup = pc > 0 ? pc - 1 : pc;
    std::string line = "[" + Hex(pc) + "] ";

    Dwfl* dwfl = symbolizer.Get(false);
    Dwfl_Module* module = dwfl ? dwfl_addrmodule(dwfl, lookup) : nullptr;
    if (!module && dwfl) {
        dwfl = symbolizer.Get(true);
        module = dwfl ? dwfl_addrmodule(dwfl, lookup) : nullptr;
    }
    if (!module) {
        Dl_info info{};
        if (::dladdr(address, &info) && info.dli_fname)
            return line + info.dli_fname;
        return line + "(unknown module)";
    }
    Dwarf_Addr start = 0;
    const char* moduleName = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
    std::string name = moduleName ? moduleName : "?";
    size_t slash = name.rfind('/');
    line += slash == std::string::npos ? name : name.substr(slash + 1);

    const char* function = dwfl_module_addrname(module, lookup);
    if (!function) {
        return line + " + " + Hex(uintptr_t(pc - start));
    }
    line += "  " + Demangle(function);
    if (Dwfl_Line* source = dwfl_module_getsrc(module, lookup)) {
        int lineNo = 0;
        const char* file = dwfl_lineinfo(source, nullptr, &lineNo, nullptr, nullptr, nullptr);
        if (file) {
            std::string fileName = file;
            size_t fs = fileName.rfind('/');
            line += " (" + (fs == std::string::npos ? fileName : fileName.substr(fs + 1)) + ":" +
                    std::to_string(lineNo) + ")";
        }
    }
    return line;
}
