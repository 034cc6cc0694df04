/*
 * Runs PHP snippets through TPHPEngine and checks the returned output, LastRunFatal,
 * LastErrorMessage and the OnLogMessage and OnScriptError callbacks. Each fixture test loads the
 * engine module from the test binary folder and runs several scripts on one engine, changing
 * settings such as UseDelimiters, SafeMode, HandleErrors, NotifyErrors and TimeLimitMs between
 * calls. This shows that a setting applies from the next ExecuteCode on, and that no run leaves
 * variables, definitions, flags or messages behind for the next. The lifecycle tests build their
 * own engines to cover restarts, a module that cannot be loaded, and an engine that refuses to
 * start a request.
 */
#include "run/PHPEngineU.h"

#include "base/ExceptionsU.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives each test one engine whose log messages are collected in Log, so a test can compare what
// was printed with what was logged.
class PHPEngineTest : public ::testing::Test {
protected:
    // ModuleFileName must be set before the first ExecuteCode, because the module is only loaded
    // when a script runs; a missing file only fails at that point.
    PHPEngineTest() {
        PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        // The handler captures this, so Log must outlive every run; fixture members live as long
        // as the test.
        PHP.OnLogMessage = [this](TPHPEngine&, const std::string& text) { Log.push_back(text); };
    }
    TPHPEngine PHP;
    std::vector<std::string> Log;
};

TEST_F(PHPEngineTest, ReturnsEverythingPrintedInOrderWithTextOutsideTags) {
    // Text outside the tags is passed through as it is. "?>\n" loses its line break, so "middle "
    // follows "ab" directly, and "?>tail" keeps nothing between them.
    EXPECT_EQ(PHP.ExecuteCode("head\n<?php echo 'a'; print 'b'; ?>\nmiddle <?php printf('%d', 42); "
                              "?>tail"),
              "head\nabmiddle 42tail"); // PHP swallows one line break after "?>"
    EXPECT_FALSE(PHP.LastRunFatal());
}

// ApplyDelimiters adds "<? " in front when the code has no opening tag and " ?>" at the end when
// it has no closing tag, leaving present tags alone; empty code gets both, which gives the two
// spaces in "<?  ?>".
TEST_F(PHPEngineTest, DelimiterRule) {
    struct Case {
        const char* Code;
        const char* Handed;
    } cases[] = {
        {"echo 1;", "<? echo 1; ?>"},
        {"<?php echo 1;", "<?php echo 1; ?>"},
        {"echo 1; ?>x", "<? echo 1; ?>x"},
        {"<?php echo 1; ?>", "<?php echo 1; ?>"},
        {"", "<?  ?>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPHPEngine::ApplyDelimiters(c.Code), c.Handed) << c.Code;

    // The same rule through ExecuteCode: code with no tags, only an opening tag, or only a closing
    // tag still runs as PHP.
    EXPECT_EQ(PHP.ExecuteCode("echo 'no tags';"), "no tags");
    EXPECT_EQ(PHP.ExecuteCode("<?php echo 'open only';"), "open only");
    EXPECT_EQ(PHP.ExecuteCode("echo 'close only'; ?>!"), "close only!");
    // With UseDelimiters off no tags are added, so code without tags is plain text and comes back
    // unchanged.
    PHP.UseDelimiters = false;
    EXPECT_EQ(PHP.ExecuteCode("echo 'as text';"), "echo 'as text';");
}

TEST_F(PHPEngineTest, ParseErrorIsReportedAsPlainTextInTheOutputAndLogged) {
    std::string out = PHP.ExecuteCode("<?php\n$ = 1;\n?>");
    EXPECT_NE(out.find("Parse error: syntax error"), std::string::npos) << out;
    EXPECT_NE(out.find("Generated Code on line 2"), std::string::npos) << out;
    // The report must be plain text with no markup, so no "<" may appear anywhere in the output.
    EXPECT_EQ(out.find('<'), std::string::npos) << "HTML in: " << out;
    EXPECT_TRUE(PHP.LastRunFatal());
}

TEST_F(PHPEngineTest, FatalErrorKeepsWhatWasPrintedBefore) {
    std::string out = PHP.ExecuteCode("<?php echo 'before'; undefined_function(); echo 'after'; ?>");
    // rfind with position 0 matches only at the start, so the output must begin with what was
    // printed before the error.
    EXPECT_EQ(out.rfind("before", 0), 0u) << out;
    EXPECT_NE(out.find("Fatal error: Uncaught Error: Call to undefined function"),
              std::string::npos)
        << out;
    // Nothing after the failing call may run.
    EXPECT_EQ(out.find("after"), std::string::npos);
    EXPECT_TRUE(PHP.LastRunFatal());
    // A warning alone is no fatal error, and the flag belongs to one run only.
    out = PHP.ExecuteCode("<?php echo $undefined; echo 'done'; ?>");
    EXPECT_NE(out.find("Warning: Undefined variable $undefined"), std::string::npos) << out;
    EXPECT_NE(out.find("done"), std::string::npos);
    EXPECT_FALSE(PHP.LastRunFatal());
}

// LastErrorMessage holds PHP's whole report of the error that ended the script, and it is empty
// when the script ran to its end, even with warnings, notices or exit().
TEST_F(PHPEngineTest, LastErrorMessageIsPHPsReportOfWhatEndedTheScript) {
    struct Case {
        std::string Code;
        std::string Message; // empty: the script ran to its end
    } cases[] = {
        {"<?php\n$ = 1;\n?>",
         "Parse error: syntax error, unexpected token \"=\", expecting variable or \"{\" or \"$\" "
         "in Generated Code on line 2"},
        {"<?php nope(); ?>",
         "Fatal error: Uncaught Error: Call to undefined function nope() in Generated Code:1\n"
         "Stack trace:\n#0 {main}\n  thrown in Generated Code on line 1"},
        {"<?php\nthrow new RuntimeException('boom'); ?>",
         "Fatal error: Uncaught RuntimeException: boom in Generated Code:2\nStack trace:\n"
         "#0 {main}\n  thrown in Generated Code on line 2"},
        {"<?php trigger_error('stop', E_USER_ERROR); ?>",
         "Fatal error: stop in Generated Code on line 1"},
        {"<?php echo $undefined; trigger_error('note'); ?>", ""},
        {"<?php exit(3); ?>", ""},
    };
    // Every case runs on the same engine, so each also shows that the message and flag of the run
    // before are replaced.
    for (const auto& c : cases) {
        PHP.ExecuteCode(c.Code);
        EXPECT_EQ(PHP.LastRunFatal(), !c.Message.empty()) << c.Code;
        EXPECT_EQ(PHP.LastErrorMessage(), c.Message) << c.Code;
    }
}

TEST_F(PHPEngineTest, LogMessagesReachOnLogMessage) {
    // error_log text goes to OnLogMessage, not into the output, and arrives in the order it was
    // logged.
    EXPECT_EQ(PHP.ExecuteCode("<?php error_log('first'); echo 'x'; error_log('second'); ?>"), "x");
    EXPECT_EQ(Log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(PHPEngineTest, NothingSurvivesIntoTheNextRun) {
    PHP.ExecuteCode("<?php $kept = 1; function defined_once() {} class DefinedOnce {} "
                    "define('ONCE', 1); ini_set('precision', '3'); $GLOBALS['g'] = 2; ?>");
    // The second run prints a word for each definition of the first run that survived. An empty
    // prefix for each one, with only the precision value left, means nothing was kept.
    std::string out = PHP.ExecuteCode(
        "<?php echo isset($kept) ? 'var ' : '', function_exists('defined_once') ? 'func ' : '',"
        " class_exists('DefinedOnce') ? 'class ' : '', defined('ONCE') ? 'const ' : '',"
        " isset($GLOBALS['g']) ? 'global ' : '', ini_get('precision'); ?>");
    // "14" is ini_get('precision') back at its default value instead of the 3 set in the run
    // before.
    EXPECT_EQ(out, "14");
    // Defining the same function again would be a fatal error if the first run had survived.
    EXPECT_EQ(PHP.ExecuteCode("<?php function defined_once() {} echo 'ok'; ?>"), "ok");
}

TEST_F(PHPEngineTest, OutputKeepsNulBytes) {
    // The expected value is built with an explicit length of 3, because a string made from a plain
    // char pointer would stop at the NUL byte.
    EXPECT_EQ(PHP.ExecuteCode("<?php echo \"a\\0b\"; ?>"), std::string("a\0b", 3));
}

TEST_F(PHPEngineTest, SafeModeDisablesProgramExecution) {
    for (const char* call : {"exec('true')", "shell_exec('true')", "system('true')",
                             "passthru('true')", "popen('true', 'r')",
                             "proc_open('true', [], $pipes)",
                             "mail('root@localhost', 'subject', 'body')", "dl('x.so')"}) {
        // Each call runs as its own script, since a refused call ends the script and would hide
        // the calls after it.
        std::string out = PHP.ExecuteCode(std::string("<?php ") + call + "; ?>");
        // This build of PHP may leave dl() out altogether, which refuses it just as well.
        const bool refused = out.find("has been disabled for security reasons") != std::string::npos ||
                             (std::string(call).rfind("dl(", 0) == 0 &&
                              out.find("Call to undefined function dl()") != std::string::npos);
        EXPECT_TRUE(refused) << call << ": " << out;
    }
    // With SafeMode off, program execution works, and shell_exec returns the command's output with
    // its line break.
    PHP.SafeMode = false;
    EXPECT_EQ(PHP.ExecuteCode("<?php echo shell_exec('echo hi'); ?>"), "hi\n");
    PHP.SafeMode = true;
    EXPECT_EQ(PHP.ExecuteCode("<?php echo @shell_exec('echo hi') ?? 'x'; ?>").find("hi\n"),
              std::string::npos);
}

TEST_F(PHPEngineTest, HandleErrorsRaisesOnScriptErrorInsteadOfReporting) {
    struct Error {
        std::string Text;
        int Type;
        std::string File;
        int Line;
    };
    std::vector<Error> errors;
    PHP.OnScriptError = [&](TPHPEngine&, const std::string& text, int type,
                            const std::string& file, int line) {
        errors.push_back({text, type, file, line});
    };
    // While HandleErrors is off, PHP writes the warning into the output, starting with a line
    // break, and OnScriptError gets nothing.
    EXPECT_EQ(PHP.ExecuteCode("<?php echo $nothing; echo 'x'; ?>"),
              std::string("\nWarning: Undefined variable $nothing in Generated Code on line 1\nx"));
    EXPECT_TRUE(errors.empty()) << "raised while HandleErrors is off";

    PHP.HandleErrors = true;
    // With HandleErrors on, the warning goes only to OnScriptError, and the output keeps only "x".
    // The line is 2 because of the break after "<?php".
    EXPECT_EQ(PHP.ExecuteCode("<?php\necho $nothing; echo 'x'; ?>"), "x");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text, "Undefined variable $nothing");
    EXPECT_EQ(errors[0].Type, 2 /* E_WARNING */);
    EXPECT_EQ(errors[0].File, "Generated Code");
    EXPECT_EQ(errors[0].Line, 2);
    // A handled error is not sent to OnLogMessage either.
    EXPECT_TRUE(Log.empty());
}

TEST_F(PHPEngineTest, AnExceptionFromAHandlerArrivesAfterTheRequest) {
    // The exception is thrown inside the request. ExecuteCode must raise it to the caller, and the
    // engine must stay usable.
    PHP.OnLogMessage = [](TPHPEngine&, const std::string&) { throw Exception("from handler"); };
    EXPECT_THROW(PHP.ExecuteCode("<?php error_log('x'); ?>"), Exception);
    // The throwing handler is cleared so that the next run shows that the engine still works.
    PHP.OnLogMessage = nullptr;
    EXPECT_EQ(PHP.ExecuteCode("<?php echo 'still works'; ?>"), "still works");
}

TEST(PHPEngineLifecycle, EngineRestartsAfterTheComponentIsDestroyed) {
    // Each pass creates and destroys its own engine, so the module must start again after the
    // engine before it was destroyed.
    for (int i = 0; i < 3; ++i) {
        TPHPEngine php;
        php.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        EXPECT_EQ(php.ExecuteCode("<?php echo 'run ', " + std::to_string(i) + "; ?>"),
                  "run " + std::to_string(i));
    }
}

TEST(PHPEngineLifecycle, AnEngineThatCannotStartTheRequestIsAnError) {
    // A stand-in module whose engine refuses every request, as libphp does when it cannot
    // start one.
    TPHPEngine php;
    php.ModuleFileName = PLINTOR_TEST_FAILING_PHP_MODULE;
    // An engine that refuses the request must make ExecuteCode throw EPHPEngineError with a fixed
    // message, not return output.
    try {
        php.ExecuteCode("<?php echo 1; ?>");
        FAIL() << "reported as success";
    } catch (const EPHPEngineError& e) {
        EXPECT_EQ(e.Message(), "The PHP engine could not start the request");
    }
}

TEST(PHPEngineLifecycle, MissingModuleGivesAnErrorNamingIt) {
    TPHPEngine php;
    php.ModuleFileName = "/nonexistent/plintor-php.so";
    try {
        php.ExecuteCode("<?php echo 1; ?>");
        FAIL() << "no error";
    } catch (const EPHPEngineError& e) {
        // The error must name the module path, so the user can see which file could not be loaded.
        EXPECT_NE(e.Message().find("/nonexistent/plintor-php.so"), std::string::npos)
            << e.Message();
    }
}

} // namespace

namespace {

// A script that never ends by itself, in the ways templates get stuck: a loop, a sleep, a loop
// inside a finally block. Each is ended at once, with the reason as its fatal error, and the
// engine runs the next script as usual.
TEST_F(PHPEngineTest, ATimeLimitOrAnInterruptEndsTheScript) {
    struct Case {
        const char* Name;
        std::string Code;
    } cases[] = {
        {"loop", "<?php echo 'before|'; while (true) { $x = 1; } ?>"},
        {"sleep", "<?php echo 'before|'; sleep(30); echo 'after'; ?>"},
        {"usleep in a loop", "<?php echo 'before|'; for (;;) usleep(100000); ?>"},
        {"finally", "<?php echo 'before|'; try { for (;;) {} } finally { echo 'finally'; } ?>"},
    };
    // The limit is in milliseconds. TimeLimitMessage becomes the text of the fatal error that ends
    // the script.
    PHP.TimeLimitMs = 300;
    PHP.TimeLimitMessage = "The preview's time limit of 0.3 seconds was reached";
    for (const auto& c : cases) {
        const std::string output = PHP.ExecuteCode(c.Code);
        EXPECT_TRUE(PHP.LastRunFatal()) << c.Name;
        // Output printed before the limit is kept: each case prints "before|" first.
        EXPECT_EQ(output.substr(0, 7), "before|") << c.Name;
        // The message must start with "Fatal error: ", then TimeLimitMessage, then " in Generated
        // Code".
        EXPECT_EQ(PHP.LastErrorMessage().rfind(
                      "Fatal error: The preview's time limit of 0.3 seconds was reached in Generated Code", 0),
                  0u)
            << c.Name << ": " << PHP.LastErrorMessage();
        // After a script was stopped, the next one runs as usual and leaves the fatal flag
        // cleared.
        EXPECT_EQ(PHP.ExecuteCode("<?= 'next' ?>"), "next") << c.Name;
        EXPECT_FALSE(PHP.LastRunFatal()) << c.Name;
    }
    // From another thread, without a time limit.
    PHP.TimeLimitMs = 0;
    // The thread calls Interrupt after 300 ms while ExecuteCode blocks this thread in sleep(30).
    // It is joined before the checks, so it never outlives PHP.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        PHP.Interrupt("Stopped by the user");
    });
    PHP.ExecuteCode("<?php sleep(30); ?>");
    stopper.join();
    EXPECT_EQ(PHP.LastErrorMessage().rfind("Fatal error: Stopped by the user in Generated Code", 0), 0u)
        << PHP.LastErrorMessage();
    // Nothing runs: nothing happens.
    PHP.Interrupt("nothing to stop");
    EXPECT_EQ(PHP.ExecuteCode("<?= 1 ?>"), "1");
}

// Errors reach OnScriptError with their lines while PHP still reports them into the output.
TEST_F(PHPEngineTest, NotifyErrorsKeepsPHPsOwnReport) {
    struct TError {
        std::string Text;
        int Line;
    };
    std::vector<TError> errors;
    // Every reported error must name "Generated Code" as its file.
    PHP.OnScriptError = [&](TPHPEngine&, const std::string& text, int, const std::string& file,
                            int line) {
        EXPECT_EQ(file, "Generated Code");
        errors.push_back({text, line});
    };
    // Unlike HandleErrors, NotifyErrors calls OnScriptError and still leaves PHP's own report in
    // the output.
    PHP.NotifyErrors = true;
    const std::string output = PHP.ExecuteCode("<?php\necho $undefined;\n\necho 1 / 0;\n?>");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Text, "Undefined variable $undefined");
    EXPECT_EQ(errors[0].Line, 2);
    EXPECT_EQ(errors[1].Line, 4);
    EXPECT_NE(output.find("Warning: Undefined variable $undefined in Generated Code on line 2"),
              std::string::npos)
        << output;
}

} // namespace
