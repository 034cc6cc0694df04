/*
 * Turns a caught exception, plus data the caller gathered, into the plain text of a report whose
 * every line ends in CR LF. DescribeException rethrows the exception to read its class name and
 * message, and for the program's Exception type also its stack and throw address. ReportHeader
 * opens the report. BuildReport then joins the stack, system, module and control blocks, each
 * followed by a separator of ReportLineWidth dashes. SystemBlock reads kernel, distribution,
 * processor and memory data from the running system, LoadedModules walks the objects mapped into
 * the process, and FullReportText puts the short text in front of the details.
 */
#include "errors/ExceptionReportU.h"

#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"
#include "PlintorVersion.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <iterator>
#include <unistd.h>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <fstream>
#include <link.h>
#include <map>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <typeinfo>

namespace {

// vsnprintf cuts the output at 1023 bytes plus the terminating NUL, so an overlong result, such as
// a long module path, comes back truncated instead of overrunning the buffer.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}


std::string Line(const std::string& text) { return text + "\r\n"; }

// Reads KEY=value lines; lines without '=' are skipped, a later duplicate key overwrites an
// earlier one, and a missing file gives an empty map.
std::map<std::string, std::string> OsRelease() {
    std::map<std::string, std::string> values;
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        // The first and last characters are dropped, so NAME="Some OS" gives Some OS.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        values[line.substr(0, eq)] = value;
    }
    return values;
}

// Reads the first processor's entries only, since the first blank line ends the loop.
std::map<std::string, std::string> CpuInfo() {
    std::map<std::string, std::string> values;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            break; // the first processor describes them all
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // The value starts two bytes after the colon, past ": ", so "flags\t\t: fpu vme" gives key
        // flags and value "fpu vme". A colon at or next to the line's end gives an empty value.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        values[key] = value;
    }
    return values;
}

} // namespace

TExceptionInfo DescribeException(std::exception_ptr error) {
    TExceptionInfo info;
    try {
        // Rethrowing is how the object behind an exception_ptr is reached. Exception derives from
        // std::runtime_error, so its clause must come before the std::exception one.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        info.ClassName = Demangle(typeid(e).name());
        info.Message = e.Message();
        info.Stack = e.StackList();
    } catch (const std::exception& e) {
        info.ClassName = Demangle(typeid(e).name());
        info.Message = e.what();
    } catch (...) {
        // Inside catch(...), __cxa_current_exception_type gives the thrown type; when it is null
        // the class reads "unknown".
        const std::type_info* type = abi::__cxa_current_exception_type();
        info.ClassName = type ? Demangle(type->name()) : "unknown";
        info.Message = "Unknown exception";
    }
    // The throw address is the stack's first frame; with no stack, or an empty one, it stays 0.
    if (info.Stack && !info.Stack->Frames.empty())
        info.Address = reinterpret_cast<uintptr_t>(info.Stack->Frames.front());
    return info;
}

// "Disk full" becomes "Disk full.", and an empty message becomes ".".
std::string ShortText(const std::string& message) {
    std::string text = EditorLineBreaks(message);
    if (text.empty() || text.back() != '.')
        text += '.';
    return text;
}

int ReportLineWidth() { return 78; }

std::string BlockSeparator() { return Line(std::string(size_t(ReportLineWidth()), '-')); }

std::string ReportHeader(const TExceptionInfo& info, const std::optional<TThreadInfo>& thread) {
    std::string text = Line("Exception class: " + info.ClassName);
    if (thread)
        text += Line(Format("Thread: %.8X [%s] \"%s\"", thread->Id, thread->ClassName.c_str(),
                            thread->Name.c_str()));
    else
        text += Line(Format("Exception address: %.8" PRIXPTR, info.Address));
    return text + BlockSeparator();
}

std::string StackBlock(const TStackList& stack) {
    const std::time_t t = std::chrono::system_clock::to_time_t(stack.TimeStamp);
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string text = Line(std::string("Stack list, generated ") + stamp);
    for (void* frame : stack.Frames)
        text += Line(FormatStackFrame(frame));
    return text;
}

std::string SystemBlock(const TDisplayInfo& display) {
    std::string text;
    utsname uts{};
    ::uname(&uts);
    int major = 0, minor = 0, build = 0;
    // A release "4.19.27" scans as 4, 19 and 27, and the build prints in hex as 1B. Parts that
    // fail to scan stay 0.
    std::sscanf(uts.release, "%d.%d.%d", &major, &minor, &build);
    auto os = OsRelease();
    const std::string product = os.count("PRETTY_NAME") ? os["PRETTY_NAME"] : "unknown";
    text += Line(Format("System   : %s %s, Version: %d.%d, Build: %X, \"%s\"", uts.sysname,
                        product.c_str(), major, minor, build, uts.version));

    auto cpu = CpuInfo();
    std::istringstream flagStream(cpu["flags"]);
    std::vector<std::string> flags{std::istream_iterator<std::string>(flagStream), {}};
    auto has = [&](const char* flag) {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    };
    const std::string vendor = cpu.count("vendor_id") ? cpu["vendor_id"] : uts.machine;
    const std::string model = cpu.count("model name") ? cpu["model name"] : uts.machine;
    // A "cpu MHz" value of 2399.998 rounds to 2400; without that key the speed prints as 0.
    const int mhz = cpu.count("cpu MHz") ? int(std::stod(cpu["cpu MHz"]) + 0.5) : 0;
    std::string processor = Format("Processor: %s, %s, %d MHz", vendor.c_str(), model.c_str(), mhz);
    if (has("fdiv_bug"))
        processor += " [FDIV Bug]";
    if (has("mmxext"))
        processor += " MMXex";
    else if (has("mmx"))
        processor += " MMX";
    // The later checks overwrite the earlier ones, so the highest flag found sets the SSE level;
    // pni alone gives 3, and sse4_1 or sse4_2 gives 4.
    int sse = 0;
    if (has("sse"))
        sse = 1;
    if (has("sse2"))
        sse = 2;
    if (has("pni"))
        sse = 3;
    if (has("sse4_1") || has("sse4_2"))
        sse = 4;
    if (sse > 0)
        processor = Format("%s SSE%d", processor.c_str(), sse);
    if (has("3dnowext"))
        processor += " 3DNow!ex";
    else if (has("3dnow"))
        processor += " 3DNow!";
    if (has("lm"))
        processor += " 64 bits";
    if (has("nx"))
        processor += " DEP";
    text += Line(processor);

    struct sysinfo si {};
    ::sysinfo(&si);
    // sysinfo counts memory in mem_unit blocks, and 0 is treated as 1. Shifting right by 20 gives
    // MiB, so 8 GiB prints as 8192.
    const unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
    text += Line(Format("Memory: %d; free %d", int((si.totalram * unit) >> 20),
                        int((si.freeram * unit) >> 20)));
    text += Line(Format("Display  : %dx%d pixels, %d bpp", display.Width, display.Height,
                        display.Depth));
    return text;
}

// The list is taken by value so that a copy is sorted by base address.
std::string ModuleBlock(std::vector<TModuleInfo> modules) {
    std::sort(modules.begin(), modules.end(), [](const TModuleInfo& a, const TModuleInfo& b) {
        return a.BaseAddress < b.BaseAddress;
    });
    std::string text = Line("List of loaded modules:");
    for (const auto& m : modules) {
        text += Line(Format("[%.8" PRIXPTR "] %s", m.BaseAddress, m.FileName.c_str()));
        // A module loaded away from its preferred base shows that base in angle brackets;
        // otherwise eleven spaces fill the same column, the width of "<" plus eight hex digits
        // plus "> ".
        std::string column = m.BaseAddress != m.PreferredBase
                                 ? Format("<%.8" PRIXPTR "> ", m.PreferredBase)
                                 : std::string(11, ' ');
        if (m.HasVersion) {
            text += Line(column + Format("%u.%u.%u.%u", m.Version[0], m.Version[1], m.Version[2],
                                         m.Version[3]) +
                         " - " + m.FileVersion);
            if (!m.FileDescription.empty())
                text += Line(std::string(11, ' ') + m.FileDescription);
        } else {
            text += Line(column + "(no version info)");
        }
    }
    return text;
}

std::string ControlBlock(const std::vector<TControlInfo>& controls) {
    std::string text = Line("Active Controls hierarchy:");
    for (const auto& c : controls)
        text += Line(Format("%s \"%s\"", c.ClassName.c_str(), c.Name.c_str()));
    return text;
}

std::string BuildReport(const TExceptionInfo& info, const TDisplayInfo& display,
                        const std::optional<std::vector<TModuleInfo>>& modules,
                        const std::vector<TControlInfo>& controls) {
    std::string text;
    if (info.Stack)
        text += StackBlock(*info.Stack) + BlockSeparator();
    // The system block is always written; the other blocks appear only when their data exists.
    text += SystemBlock(display) + BlockSeparator();
    if (modules)
        text += ModuleBlock(*modules) + BlockSeparator();
    if (!controls.empty())
        text += ControlBlock(controls) + BlockSeparator();
    return text;
}

namespace {

// Callback of dl_iterate_phdr. The lowest p_vaddr among PT_LOAD segments is the preferred base,
// and adding the load bias dlpi_addr gives the mapped address; with bias 0x7F000000 and preferred
// base 0, the two differ. Returning 0 keeps the iteration going.
int CollectModule(dl_phdr_info* info, size_t, void* data) {
    auto* modules = static_cast<std::vector<TModuleInfo>*>(data);
    uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
    // An object with no loadable segment is left out.
    if (lowest == UINTPTR_MAX)
        return 0;
    TModuleInfo m;
    m.PreferredBase = lowest;
    m.BaseAddress = info->dlpi_addr + lowest;
    m.FileName = info->dlpi_name ? info->dlpi_name : "";
    modules->push_back(m);
    return 0;
}

} // namespace

std::vector<TModuleInfo> LoadedModules() {
    std::vector<TModuleInfo> modules;
    ::dl_iterate_phdr(CollectModule, &modules);
    const std::string self = ExecutableDir();
    char exe[4096];
    // readlink writes no NUL, so its returned length bounds the string; on failure the path stays
    // empty.
    ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string exePath = len > 0 ? std::string(exe, size_t(len)) : std::string();
    for (auto& m : modules) {
        // The main program is listed without a name.
        if (m.FileName.empty())
            m.FileName = exePath;
        // Only the executable and plintor-php.so in the executable's directory get version data;
        // parts of PLINTOR_VERSION that fail to scan stay 0.
        const bool ours = m.FileName == exePath || m.FileName == self + "/plintor-php.so";
        if (ours) {
            m.HasVersion = true;
            std::sscanf(PLINTOR_VERSION, "%u.%u.%u.%u", &m.Version[0], &m.Version[1], &m.Version[2],
                        &m.Version[3]);
            m.FileVersion = PLINTOR_VERSION;
            m.FileDescription = "Plintor code generator";
        }
    }
    return modules;
}

// "Failed." becomes "Failed.\r\n\r\n" followed by the details, so one blank line separates the
// two; a text already ending in CR LF gets only the second break.
std::string FullReportText(const std::string& shortText, const std::string& details) {
    std::string text = shortText;
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        text += "\r\n";
    return text + "\r\n" + details;
}
