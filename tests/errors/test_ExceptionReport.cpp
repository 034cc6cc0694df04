// The report text, without a window.
#include "errors/ExceptionReportU.h"

#include "base/ExceptionsU.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Kept out of line so the stack names it.
__attribute__((noinline)) void ThrowFromPlintorCode() { throw EFileError("Cannot open file"); }

// Returns the thrown EFileError as an exception_ptr. The final return is reached only if the
// helper did not throw.
std::exception_ptr Thrown() {
    try {
        ThrowFromPlintorCode();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Splits on CR LF and fails the test if any text follows the last break, so every report piece
// checked with it must end in CR LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t p = 0;
    for (size_t q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
        lines.push_back(text.substr(p, q - p));
    EXPECT_EQ(p, text.size()) << "every line ends with CR LF";
    return lines;
}

// ShortText turns each break (LF, CR or CR LF) into CR LF and adds a full stop unless the text
// already ends in one. An empty message becomes a lone ".".
TEST(ExceptionReport, ShortText) {
    struct Case {
        const char* Message;
        const char* Text;
    } cases[] = {{"Cannot open file", "Cannot open file."},
                 {"Done.", "Done."},
                 {"one\ntwo", "one\r\ntwo."},
                 {"a\r\nb\rc", "a\r\nb\r\nc."},
                 {"", "."}};
    for (const auto& c : cases)
        EXPECT_EQ(ShortText(c.Message), c.Text) << c.Message;
}

// The header has three lines: the class name, the address in 8 to 16 upper-case hex digits, and a
// separator of 78 dashes. When a thread is given, the second line is the thread's, with 0xBEEF
// written as 0000BEEF.
TEST(ExceptionReport, HeaderAndSeparator) {
    const std::exception_ptr error = Thrown();
    const TExceptionInfo info = DescribeException(error);
    EXPECT_EQ(info.ClassName, "EFileError");
    EXPECT_EQ(info.Message, "Cannot open file");
    const auto header = Lines(ReportHeader(info, std::nullopt));
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[0], "Exception class: EFileError");
    EXPECT_TRUE(std::regex_match(header[1], std::regex("Exception address: [0-9A-F]{8,16}")))
        << header[1];
    EXPECT_EQ(header[2], std::string(78, '-'));

    const auto thread = Lines(ReportHeader(info, TThreadInfo{0xBEEF, "std::thread", "worker"}));
    EXPECT_EQ(thread[1], "Thread: 0000BEEF [std::thread] \"worker\"");
}

// The stack block starts with its own heading. Because the throwing helper is kept out of line,
// the block names that function and this source file.
TEST(ExceptionReport, StackNamesOurFunction) {
    const std::exception_ptr error = Thrown();
    const TExceptionInfo info = DescribeException(error);
    ASSERT_TRUE(info.Stack);
    const std::string block = StackBlock(*info.Stack);
    EXPECT_EQ(block.rfind("Stack list, generated ", 0), 0u);
    EXPECT_NE(block.find("ThrowFromPlintorCode()"), std::string::npos) << block;
    EXPECT_NE(block.find("test_ExceptionReport.cpp:"), std::string::npos) << block;
}

// heads collects the first 12 characters of the opening line and of each line after a separator,
// which shows the block order: stack, system, modules, active controls. The report must also end
// with a separator.
TEST(ExceptionReport, BlocksInOrderEachEndedBySeparator) {
    const std::exception_ptr error = Thrown();
    const std::string report =
        BuildReport(DescribeException(error), {1024, 768, 24}, LoadedModules(),
                    {{"TCodeEditor", "Code"}, {"TfrmMain", "frmMain"}});
    const auto lines = Lines(report);
    std::vector<std::string> heads;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i == 0 || lines[i - 1] == std::string(78, '-'))
            heads.push_back(lines[i].substr(0, 12));
    EXPECT_EQ(heads, (std::vector<std::string>{"Stack list, ", "System   : L", "List of load",
                                               "Active Contr"}));
    EXPECT_EQ(lines.back(), std::string(78, '-'));
    EXPECT_NE(report.find("Display  : 1024x768 pixels, 24 bpp"), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex("\r\nMemory: \\d+; free \\d+\r\n")));
    EXPECT_TRUE(std::regex_search(report, std::regex("\r\nProcessor: .*, \\d+ MHz")));
    EXPECT_NE(report.find("TCodeEditor \"Code\"\r\nTfrmMain \"frmMain\""), std::string::npos);

    // Without a stack, modules or a focused control those blocks are left out.
    TExceptionInfo bare{"std::runtime_error", "x", 0, nullptr};
    // With a null stack, no modules and no controls, only the system block remains: five lines,
    // separator included.
    const auto few = Lines(BuildReport(bare, {}, std::nullopt, {}));
    EXPECT_EQ(few.front().rfind("System   : ", 0), 0u);
    EXPECT_EQ(few.size(), 5u);
}

// The module given second comes first, so modules are listed by base address, each address with at
// least eight hex digits. The unversioned module is followed by a line holding its preferred base
// in angle brackets and "(no version info)". The versioned one gets its two version texts joined
// by " - " and its description on indented lines.
TEST(ExceptionReport, ModuleLines) {
    TModuleInfo relocated;
    relocated.BaseAddress = 0x7F0000001000;
    relocated.PreferredBase = 0;
    relocated.FileName = "/usr/lib/libx.so";
    TModuleInfo versioned;
    versioned.BaseAddress = 0x400000;
    versioned.PreferredBase = 0x400000;
    versioned.FileName = "/opt/plintor/plintor";
    versioned.HasVersion = true;
    versioned.Version[0] = 0;
    versioned.Version[1] = 1;
    versioned.Version[2] = 0;
    versioned.Version[3] = 46;
    versioned.FileVersion = "0.1.0.46";
    versioned.FileDescription = "Plintor code generator";
    const auto lines = Lines(ModuleBlock({relocated, versioned}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "List of loaded modules:",
                         "[00400000] /opt/plintor/plintor",
                         "           0.1.0.46 - 0.1.0.46",
                         "           Plintor code generator",
                         "[7F0000001000] /usr/lib/libx.so",
                         "<00000000> (no version info)",
                     }));
}

// Exactly one empty line separates the short text from the details; a CR LF is added only when the
// short text lacks one.
TEST(ExceptionReport, FullReportText) {
    EXPECT_EQ(FullReportText("Oops.", "details\r\n"), "Oops.\r\n\r\ndetails\r\n");
    EXPECT_EQ(FullReportText("Oops.\r\n", "d"), "Oops.\r\n\r\nd");
}

} // namespace
