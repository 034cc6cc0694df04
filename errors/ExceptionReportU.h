// The text of an exception report, built without a window from what the caller gathered.
#pragma once

#include "base/StackTraceU.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A loaded module, as the module block lists it.
struct TModuleInfo {
    uintptr_t BaseAddress = 0;
    uintptr_t PreferredBase = 0;
    std::string FileName;
    // A version resource: the four-part version, "FileVersion" and "FileDescription".
    bool HasVersion = false;
    unsigned Version[4] = {0, 0, 0, 0};
    std::string FileVersion;
    std::string FileDescription;
};

// A worker thread that raised the exception.
struct TThreadInfo {
    uint32_t Id = 0;
    std::string ClassName;
    std::string Name;
};

struct TDisplayInfo {
    int Width = 0;
    int Height = 0;
    int Depth = 0;
};

// A control of the focus chain, innermost first: its class name and its name.
struct TControlInfo {
    std::string ClassName;
    std::string Name;
};

// What an exception says of itself: class name, message, throw address and stack.
struct TExceptionInfo {
    std::string ClassName;
    std::string Message;
    uintptr_t Address = 0;
    std::shared_ptr<const TStackList> Stack;
};

TExceptionInfo DescribeException(std::exception_ptr error);

// The short text: the message with a period appended unless present, line breaks as CR LF.
std::string ShortText(const std::string& message);

// Report lines.
int ReportLineWidth();
std::string BlockSeparator();
// "Exception class: ..." and "Exception address: ..." (or "Thread: ..."), then a separator.
std::string ReportHeader(const TExceptionInfo& info, const std::optional<TThreadInfo>& thread);
std::string StackBlock(const TStackList& stack);
std::string SystemBlock(const TDisplayInfo& display);
std::string ModuleBlock(std::vector<TModuleInfo> modules);
std::string ControlBlock(const std::vector<TControlInfo>& controls);

// The blocks after the header, each ended by a separator; blocks without data are left out.
std::string BuildReport(const TExceptionInfo& info, const TDisplayInfo& display,
                        const std::optional<std::vector<TModuleInfo>>& modules,
                        const std::vector<TControlInfo>& controls);

// The modules loaded in this process; our own program carries its version.
std::vector<TModuleInfo> LoadedModules();

// The short text, CR LF unless it ends with one, a blank line, and the details.
std::string FullReportText(const std::string& shortText, const std::string& details);
