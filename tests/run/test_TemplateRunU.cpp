/*
 * Tests turning inspector rows and a template into PHP and running it. BuildDisconnectedCode
 * writes each row as a variable and as a $Properties entry ahead of the template; TTemplateRun
 * saves the project, shows that code, posts a time-stamped "Generating" message and repaints
 * before the engine runs, then posts success or failure. A fake view records the call order,
 * messages, output and script errors, and scripted dialogs record any box shown. Auto-save writes
 * the output with CRLF line ends and leaves the output page hidden, while a failed write shows an
 * error box and keeps the old file. FormatLongTime and the mapping of errors to template or
 * generated-code lines are checked as well.
 */
#include "run/TemplateRunU.h"

#include "adapters/AdaptersU.h"

#include "base/ExceptionsU.h"
#include "run/PHPEngineU.h"
#include "tests/support/FakeView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace {

// Run is declared after View and PHP because members initialize in declaration order and its
// constructor takes both. Boxes records the dialogs a run shows, and Dir provides a temporary
// folder for files.
class TemplateRunTest : public ::testing::Test {
protected:
    TemplateRunTest() : Run(View, PHP) {
        PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
    }
    TFakeView View;
    TPHPEngine PHP;
    TTemplateRun Run;
    TScopedScriptedDialogs Boxes;
    TTempDir Dir;
};

// The time prefix allows one or two hour digits and an optional AM or PM, as FormatLongTime gives
// in different locales; the text after it must match exactly, spelling included.
const std::regex kGenerating(R"(^\d{1,2}:\d\d:\d\d( [AP]M)? - Generating template\.\.\. $)");
const std::regex kSuccess(R"(^\d{1,2}:\d\d:\d\d( [AP]M)? - Execute successfull :-\)$)");

TEST(DisconnectedCode, PreambleByteForByte) {
    // Expected layout: "<?php" and CRLF, one CRLF-led assignment per row, then the same rows as
    // $Properties entries, then "?>" followed directly by the template, with every value
    // single-quoted.
    std::vector<TPropertyRow> rows{{"TABLE", "Customer"}, {"Author", "Ann"}, {"n", "3"}};
    EXPECT_EQ(BuildDisconnectedCode(rows, "Hello <?=$TABLE?>\r\nbye"),
              "<?php\r\n"
              "\r\n$TABLE='Customer';"
              "\r\n$Author='Ann';"
              "\r\n$n='3';"
              "\r\n$Properties['TABLE'] = 'Customer';"
              "\r\n$Properties['Author'] = 'Ann';"
              "\r\n$Properties['n'] = '3';"
              "?>Hello <?=$TABLE?>\r\nbye");
}

TEST(DisconnectedCode, EmptyKeysAreNoPropertyAndQuotesAreEscaped) {
    // An empty inspector shows one empty row; it yields nothing, so the template still runs.
    EXPECT_EQ(BuildDisconnectedCode({{"", ""}}, "T"), "<?php\r\n?>T");
    // Rows with an empty key are dropped wherever they stand, even when they carry a value.
    EXPECT_EQ(BuildDisconnectedCode({{"", "lost"}, {"a", "1"}, {"", "x"}}, ""),
              "<?php\r\n\r\n$a='1';\r\n$Properties['a'] = '1';?>");
    EXPECT_EQ(BuildDisconnectedCode({{"v", R"(it's C:\dir\)"}}, ""),
              "<?php\r\n\r\n$v='it\\'s C:\\\\dir\\\\';\r\n$Properties['v'] = 'it\\'s C:\\\\dir\\\\';?>");
    // A row's value is that of the first row with the same key, ignoring case.
    EXPECT_EQ(BuildDisconnectedCode({{"my key", "v"}, {"a'b", "w"}}, ""),
              "<?php\r\n\r\n${'my key'}='v';\r\n${'a\\'b'}='w';"
              "\r\n$Properties['my key'] = 'v';\r\n$Properties['a\\'b'] = 'w';?>");
    // NAME takes "first" from Name, ignoring its own "second", yet both keys still get their own
    // lines.
    EXPECT_EQ(BuildDisconnectedCode({{"Name", "first"}, {"NAME", "second"}}, ""),
              "<?php\r\n\r\n$Name='first';\r\n$NAME='first';"
              "\r\n$Properties['Name'] = 'first';\r\n$Properties['NAME'] = 'first';?>");
}

TEST_F(TemplateRunTest, DisconnectedRunEndToEnd) {
    // The value holds a quote and a backslash that must reach the output unchanged.
    View.Rows = {{"who", "it's \\ me"}, {"Count", "2"}};
    View.Template = "Hi <?php echo $who, ' ', $Properties['Count']; ?>!";
    Run.ExecTemplate();
    EXPECT_EQ(View.Output, "Hi it's \\ me 2!");
    // The code shown in the view is exactly the disconnected preamble followed by the template.
    EXPECT_EQ(View.GenCode, BuildDisconnectedCode(View.Rows, View.Template));
    ASSERT_EQ(View.Messages.size(), 2u);
    EXPECT_TRUE(std::regex_match(View.Messages[0], kGenerating)) << View.Messages[0];
    EXPECT_TRUE(std::regex_match(View.Messages[1], kSuccess)) << View.Messages[1];
    EXPECT_TRUE(View.OutputPageShown);
    // The view's model is discarded exactly once per run.
    EXPECT_EQ(View.ModelDiscarded, 1);
    // The project is saved first, and the first message is painted before the engine runs.
    EXPECT_EQ(View.Calls, (std::vector<std::string>{"SaveProject", "SetGenCode", "Repaint:1"}));
    EXPECT_FALSE(Run.LastRunFatal());
}

TEST_F(TemplateRunTest, EmptyInspectorRunsTheTemplate) {
    View.Template = "plain text";
    Run.ExecTemplate();
    EXPECT_EQ(View.Output, "plain text");
    EXPECT_FALSE(Run.LastRunFatal());
}

const std::regex kFailed(R"(^\d{1,2}:\d\d:\d\d( [AP]M)? - Execute failed$)");

TEST_F(TemplateRunTest, AFailedRunSaysSoWithPHPsMessage) {
    struct Case {
        const char* Template;
        const char* Report;
    } cases[] = {
        {"<?php $ = ; ?>", "Parse error: syntax error"},
        {"<?php nope(); ?>", "Fatal error: Uncaught Error: Call to undefined function nope()"},
        {"<?php throw new LogicException('bad'); ?>", "Fatal error: Uncaught LogicException: bad"},
    };
    for (const auto& c : cases) {
        View.Template = c.Template;
        Run.ExecTemplate();
        // The report stays in the output as PHP printed it.
        EXPECT_NE(View.Output.find(c.Report), std::string::npos) << View.Output;
        // Three messages: generating, "Execute failed", and PHP's report, which starts with the
        // same text as in the output and names "Generated Code" as its place.
        ASSERT_EQ(View.Messages.size(), 3u) << c.Template;
        EXPECT_TRUE(std::regex_match(View.Messages[1], kFailed)) << View.Messages[1];
        // rfind with position 0 checks for a prefix only.
        EXPECT_EQ(View.Messages[2].rfind(c.Report, 0), 0u) << View.Messages[2];
        EXPECT_NE(View.Messages[2].find("in Generated Code"), std::string::npos);
        EXPECT_TRUE(Run.LastRunFatal());
    }
    // Warnings do not fail a run.
    View.Template = "<?php echo $undefined; ?>";
    Run.ExecTemplate();
    // A warning leaves just the two usual messages, the second one reporting success.
    ASSERT_EQ(View.Messages.size(), 2u);
    EXPECT_TRUE(std::regex_match(View.Messages[1], kSuccess)) << View.Messages[1];
}

TEST_F(TemplateRunTest, PropertyNamesThatAreNoPHPNamesStayData) {
    // Names that would break the preamble or carry statements of their own.
    View.Rows = {{"my prop", "a"},
                 {"x='1';echo 'injected';$y", "b"},
                 {"it's", "c"},
                 {"plain", "d"},
                 {"this", "e"},
                 {"GLOBALS", "f"}};
    // "this" and "GLOBALS" are names PHP reserves; the run must not be fatal, and both still
    // appear as $Properties keys.
    View.Template = "<?php echo ${'my prop'}, ${\"x='1';echo 'injected';\\$y\"}, ${\"it's\"}, "
                    "$plain, '|', implode(',', array_keys($Properties)); ?>";
    Run.ExecTemplate();
    EXPECT_FALSE(Run.LastRunFatal()) << View.Output;
    EXPECT_EQ(View.Output, "abcd|my prop,x='1';echo 'injected';$y,it's,plain,this,GLOBALS");
    // Names that are no plain identifiers are written as ${'...'} in the preamble, while plain
    // ones stay $name.
    EXPECT_NE(View.GenCode.find("\r\n${'my prop'}='a';"), std::string::npos) << View.GenCode;
    EXPECT_NE(View.GenCode.find("\r\n$plain='d';"), std::string::npos) << View.GenCode;
}

TEST_F(TemplateRunTest, LogMessagesGoBetweenTheTwoTimeStamps) {
    View.Template = "<?php error_log('logged'); ?>";
    Run.ExecTemplate();
    ASSERT_EQ(View.Messages.size(), 3u);
    // The error_log text becomes its own message, at index 1 of three, between the generating and
    // success messages.
    EXPECT_EQ(View.Messages[1], "logged");
}

TEST_F(TemplateRunTest, AutoSaveWritesLinesJoinedByCrLfAndKeepsThePage) {
    View.AutoSave = true;
    View.AutoSaveFile = Dir.File("out.txt");
    // The old content is longer than the new output, so reading the file back shows it was
    // truncated rather than overwritten in place.
    WriteTestFile(View.AutoSaveFile, "old content that is longer");
    View.Template = "a\nb\r\rc\r\n<?php echo \"x\\0y\\n\"; ?>";
    Run.ExecTemplate();
    // "a\nb\r\rc\r\n" gives a, CRLF, b, CRLF, CRLF, c, CRLF, so each lone CR counts as a line end;
    // the trailing "\n" after x NUL y adds no CRLF, giving 14 bytes, NUL included.
    EXPECT_EQ(ReadTestFile(View.AutoSaveFile), std::string("a\r\nb\r\n\r\nc\r\nx\0y", 14));
    // The output pane keeps the original 12 bytes with their own line ends.
    EXPECT_EQ(View.Output, std::string("a\nb\r\rc\r\nx\0y\n", 12));
    EXPECT_FALSE(View.OutputPageShown);
    EXPECT_TRUE(Boxes->Shown.empty());

    View.Template = "";
    // An empty output still writes, leaving an empty file.
    Run.ExecTemplate();
    EXPECT_EQ(ReadTestFile(View.AutoSaveFile), "");
}

TEST_F(TemplateRunTest, FailedAutoSaveShowsTheBoxAndLeavesTheOldFile) {
    const std::string folder = Dir.File("locked");
    ::mkdir(folder.c_str(), 0755);
    View.AutoSave = true;
    View.AutoSaveFile = folder + "/out.txt";
    WriteTestFile(View.AutoSaveFile, "old");
    ::chmod(folder.c_str(), 0555);
    // Root ignores the folder's mode bits, so the path is moved below out.txt, which is a file and
    // cannot be a folder.
    if (::geteuid() == 0 && ::access(folder.c_str(), W_OK) == 0) {
        // root writes anywhere: a folder that is a file fails for everyone.
        View.AutoSaveFile = View.AutoSaveFile + "/below-a-file.txt";
    }
    View.Template = "new";
    Run.ExecTemplate();
    ASSERT_EQ(Boxes->Shown.size(), 1u);
    EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError);
    // The box text starts with the path and a CRLF; more text may follow.
    EXPECT_EQ(Boxes->Shown[0].Text.rfind("Cannot AutoSave to file " + View.AutoSaveFile + "\r\n", 0),
              0u)
        << Boxes->Shown[0].Text;
    EXPECT_EQ(View.Output, "new");
    // Only the generating and success messages appear; the save failure goes to the box instead.
    EXPECT_EQ(View.Messages.size(), 2u);
    EXPECT_FALSE(View.OutputPageShown);
    EXPECT_FALSE(Run.LastAutoSaveSucceeded());
    EXPECT_EQ(ReadTestFile(folder + "/out.txt"), "old");
    ::chmod(folder.c_str(), 0755);
}

TEST_F(TemplateRunTest, MissingEngineEndsTheRunAfterTheFirstMessage) {
    TPHPEngine broken;
    broken.ModuleFileName = Dir.File("missing-plintor-php.so");
    TTemplateRun run(View, broken);
    View.Template = "x";
    // The run throws after generating the code and posting the first message, so nothing reaches
    // the output.
    EXPECT_THROW(run.ExecTemplate(), EPHPEngineError);
    EXPECT_EQ(View.GenCode, "<?php\r\n?>x");
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_TRUE(std::regex_match(View.Messages[0], kGenerating));
    EXPECT_EQ(View.Output, "");
}

TEST(TimeStamp, LocaleLongTimeFormatWithoutDateOrZone) {
    QTime t(21, 5, 7);
    // US English gives a 12-hour time with no leading zero, German a 24-hour time, and the C
    // locale pads the hour, as in 09:05:07.
    EXPECT_EQ(FormatLongTime(t, QLocale(QLocale::English, QLocale::UnitedStates)), "9:05:07 PM");
    EXPECT_EQ(FormatLongTime(t, QLocale(QLocale::German, QLocale::Germany)), "21:05:07");
    EXPECT_EQ(FormatLongTime(QTime(9, 5, 7), QLocale::c()), "09:05:07");
}

} // namespace

namespace {

// Errors at their lines, as the window shows them: the template's own line, or the line of the
// generated code for an error ahead of the template, listed after the run's own messages.
TEST_F(TemplateRunTest, ErrorsAreMappedToTheirLines) {
    // Registers the adapters so that AdapterIndex 4 can select a reader in the connected case.
    RegisterStandardAdapters();
    // Enables collecting ScriptErrors and posting one line message per error after the run's own
    // messages.
    Run.ShowErrorLines = true;
    struct Case {
        const char* Name;
        bool NoDB;
        std::string Skeleton;
        std::string Template;
        std::vector<std::string> Errors;
    } cases[] = {
        {"template, disconnected", true, "", "a\r\nb\r\n<?php echo $x; ?>",
         {"template 3: Warning: Undefined variable $x"}},
        {"template's first line, which the preamble ends on", true, "", "<?php echo $y; ?>",
         {"template 1: Warning: Undefined variable $y"}},
        {"model code", false, "<?php\r\n$z = $undefined;\r\n?>",
         "x\r\n<?php echo $w; ?>",
         {"code 2: Warning: Undefined variable $undefined", "template 2: Warning: Undefined variable $w"}},
    };
    for (const auto& c : cases) {
        View.NoDB = c.NoDB;
        View.Template = c.Template;
        if (!c.NoDB) {
            WriteTestFile(Dir.File("skeleton.php"), c.Skeleton);
            Run.SkeletonFileName = Dir.File("skeleton.php");
            // An empty file opens as an empty SQLite database, so the model has no tables and only
            // the skeleton's own code runs ahead of the template.
            WriteTestFile(Dir.File("empty.sqlite"), "");
            View.AdapterIndex = 4; // TSQLiteReader
            View.Connection = "Database=" + Dir.File("empty.sqlite");
        }
        Run.ExecTemplate();
        EXPECT_EQ(View.ScriptErrors, c.Errors) << c.Name;
        ASSERT_GE(View.Messages.size(), 2u + c.Errors.size()) << c.Name;
        for (size_t i = 0; i < c.Errors.size(); ++i) {
            const std::string& error = c.Errors[i];
            const bool inTemplate = error.rfind("template ", 0) == 0;
            const std::string place = inTemplate ? "Line " + error.substr(9) : "Generated Code line " + error.substr(5);
            EXPECT_EQ(View.Messages[View.Messages.size() - c.Errors.size() + i], place) << c.Name;
        }
    }
}

} // namespace
