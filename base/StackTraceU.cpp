/*
 * Turns captured return addresses into readable frame lines. CaptureStack records up to 64 raw
 * return addresses with a time stamp, and FormatStackFrame later names each one. It first asks
 * libdw, loaded at run time, through a cached map of the process's modules. Without libdw, or for
 * an address outside every module, it falls back to the dynamic linker's dladdr. One static mutex
 * serialises formatting, because the loader result and the symbolizer are shared function-local
 * statics.
 */
#include "base/StackTraceU.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <mutex>
#include <type_traits>
#include <unistd.h>

namespace {

// At least eight upper-case hexadecimal digits, zero padded: 0x4f2a becomes "00004F2A".
std::string Hex(uintptr_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.8" PRIXPTR, value);
    return buffer;
}

// libdw, opened the first time a frame is named: a run that reports no stack never loads it
// (nor libelf and the compression libraries it pulls in).
struct TLibDw {
    decltype(&dwfl_begin) Begin = nullptr;
    decltype(&dwfl_end) End = nullptr;
    decltype(&dwfl_report_begin) ReportBegin = nullptr;
    decltype(&dwfl_linux_proc_report) LinuxProcReport = nullptr;
    decltype(&dwfl_report_end) ReportEnd = nullptr;
    decltype(&dwfl_addrmodule) AddrModule = nullptr;
    decltype(&dwfl_module_info) ModuleInfo = nullptr;
    decltype(&dwfl_module_addrname) ModuleAddrName = nullptr;
    decltype(&dwfl_module_getsrc) ModuleGetSrc = nullptr;
    decltype(&dwfl_lineinfo) LineInfo = nullptr;
    Dwfl_Callbacks Callbacks{};
    char* DebugInfoPath = nullptr;

    // Null when libdw is missing: frames are then named by the dynamic linker alone.
    static const TLibDw* Get() {
        // Load runs once, under the language's thread-safe static initialisation. A failed load is
        // remembered as null and is never retried.
        static const TLibDw* const loaded = Load();
        return loaded;
    }

private:
    static const TLibDw* Load() {
        void* handle = ::dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        // The library handle is never closed, so the bound pointers stay valid for the rest of the
        // process.
        static TLibDw dw;
        bool complete = true;
        auto bind = [&](auto& entry, const char* name) {
            entry =
                reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
            // A single missing symbol makes the whole table unusable: Load then returns null
            // rather than a partly bound table.
            complete = complete && entry;
        };
        bind(dw.Begin, "dwfl_begin");
        bind(dw.End, "dwfl_end");
        bind(dw.ReportBegin, "dwfl_report_begin");
        bind(dw.LinuxProcReport, "dwfl_linux_proc_report");
        bind(dw.ReportEnd, "dwfl_report_end");
        bind(dw.AddrModule, "dwfl_addrmodule");
        bind(dw.ModuleInfo, "dwfl_module_info");
        bind(dw.ModuleAddrName, "dwfl_module_addrname");
        bind(dw.ModuleGetSrc, "dwfl_module_getsrc");
        bind(dw.LineInfo, "dwfl_lineinfo");
        bind(dw.Callbacks.find_elf, "dwfl_linux_proc_find_elf");
        bind(dw.Callbacks.find_debuginfo, "dwfl_standard_find_debuginfo");
        dw.Callbacks.debuginfo_path = &dw.DebugInfoPath;
        return complete ? &dw : nullptr;
    }
};

// The process's modules as libdw sees them; refreshed when a frame lies in none of them.
class TSymbolizer {
public:
    explicit TSymbolizer(const TLibDw* dw) : FDw(dw) {}
    ~TSymbolizer() {
        if (FDwfl)
            FDw->End(FDwfl);
    }
    // Reuses the cached Dwfl unless refresh is set; a rebuild reports the modules of this process
    // by its pid. A failed report leaves null behind, so the next call tries again.
    Dwfl* Get(bool refresh) {
        if (!FDw)
            return nullptr;
        if (FDwfl && !refresh)
            return FDwfl;
        if (FDwfl)
            FDw->End(FDwfl);
        FDwfl = FDw->Begin(&FDw->Callbacks);
        if (FDwfl) {
            FDw->ReportBegin(FDwfl);
            if (FDw->LinuxProcReport(FDwfl, ::getpid()) != 0 ||
                FDw->ReportEnd(FDwfl, nullptr, nullptr) != 0) {
                FDw->End(FDwfl);
                FDwfl = nullptr;
            }
        }
        return FDwfl;
    }

private:
    const TLibDw* FDw;
    Dwfl* FDwfl = nullptr;
};

} // namespace

std::string Demangle(const char* name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // Falls back to the raw name when demangling fails, as for a plain C symbol such as "main".
    std::string result = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    return result;
}

std::shared_ptr<const TStackList> CaptureStack(int skip) {
    auto list = std::make_shared<TStackList>();
    list->TimeStamp = std::chrono::system_clock::now();
    void* frames[64];
    int count = ::backtrace(frames, 64);
    // The +1 drops CaptureStack's own frame: with skip 0 and ten frames captured, frames 1 to 9
    // are kept.
    for (int i = skip + 1; i < count; ++i)
        list->Frames.push_back(frames[i]);
    return list;
}

std::string FormatStackFrame(void* address) {
    // Guards the function-local statics below, above all the symbolizer, whose Dwfl is torn down
    // and rebuilt on a refresh.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static const TLibDw* const dw = TLibDw::Get();
    static TSymbolizer symbolizer(dw);

    // A return address points after the call; look up the call itself.
    const auto pc = reinterpret_cast<Dwarf_Addr>(address);
    // A zero address is left as is rather than wrapping round to the top of the address space.
    const Dwarf_Addr lookup = pc > 0 ? pc - 1 : pc;
    std::string line = "[" + Hex(pc) + "] ";

    Dwfl* dwfl = symbolizer.Get(false);
    Dwfl_Module* module = dwfl ? dw->AddrModule(dwfl, lookup) : nullptr;
    // The map is rebuilt only when libdw works but knows no module at the address, such as a
    // library loaded after the map was built.
    if (!module && dwfl) {
        dwfl = symbolizer.Get(true);
        module = dwfl ? dw->AddrModule(dwfl, lookup) : nullptr;
    }
    // dladdr yields only the module's path here, with no function name.
    if (!module) {
        Dl_info info{};
        if (::dladdr(address, &info) && info.dli_fname)
            return line + info.dli_fname;
        return line + "(unknown module)";
    }
    Dwarf_Addr start = 0;
    const char* moduleName =
        dw->ModuleInfo(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::string name = moduleName ? moduleName : "?";
    size_t slash = name.rfind('/');
    // Only the base name is kept: "/usr/lib/libc.so.6" gives "libc.so.6".
    line += slash == std::string::npos ? name : name.substr(slash + 1);

    const char* function = dw->ModuleAddrName(module, lookup);
    if (!function) {
        // The offset counts from the module's start and uses pc, not lookup: pc 0x7F001234 in a
        // module at 0x7F000000 gives "+ 00001234".
        return line + " + " + Hex(uintptr_t(pc - start));
    }
    line += "  " + Demangle(function);
    if (Dwfl_Line* source = dw->ModuleGetSrc(module, lookup)) {
        int lineNo = 0;
        const char* file = dw->LineInfo(source, nullptr, &lineNo, nullptr, nullptr, nullptr);
        if (file) {
            std::string fileName = file;
            size_t fs = fileName.rfind('/');
            // The source file is shortened to its base name as well, followed by the line number.
            line += " (" + (fs == std::string::npos ? fileName : fileName.substr(fs + 1)) + ":" +
                    std::to_string(lineNo) + ")";
        }
    }
    return line;
}
