// The headless command line, run as the real program in its own process.
#include "tests/support/Firebird.h"
#include "tests/support/MariaDB.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Path of the built program, taken from the build folder macro. Tests that change the folder's
// contents copy it first and leave this one untouched.
const std::string kPlintor = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor";

// Fixture holding a TTempDir member. gtest builds a new fixture object for each test, so every
// test gets its own Dir, and the helpers below put their files in it.
class CommandLineTest : public ::testing::Test {
protected:
    // Writes text to template.php in the test folder and returns that path. Every call reuses the
    // same name, so a later call overwrites the text of an earlier one, and a path kept from
    // before then holds the newest template.
    std::string Template(const std::string& text) {
        const std::string name = Dir.File("template.php");
        WriteTestFile(name, text);
        return name;
    }
    TTempDir Dir;
};

// Counts the clock-stamped status lines, accepting both 24-hour and AM/PM clocks. Only two
// messages match: "Generating template... " with its trailing space, and "Execute successfull
// :-)". For example, "9:05:01 PM - Generating template... " followed by "09:05:02 - Execute
// successfull :-)" gives 2, while an "Execute failed" line adds nothing.
int CountTimeStampLines(const std::string& text) {
    static const std::regex line(R"(\d{1,2}:\d\d:\d\d( [AP]M)? - (Generating template\.\.\. |Execute successfull :-\)))");
    return int(std::distance(std::sregex_iterator(text.begin(), text.end(), line),
                             std::sregex_iterator()));
}

TEST_F(CommandLineTest, RunsATemplateWithPropertiesToStandardOutput) {
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("Hello <?=$who?>, <?=$n?>\n"),
                                   "--set", "who=World", "--set", "n=1", "--set", "N=2"});
    // The template's final newline comes right after "?>", so PHP drops it, and the expected text
    // ends at "2" with no line break.
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    // --set replaces a key of the same name ignoring case, in the key's first place.
    EXPECT_EQ(r.Stdout, "Hello World, 2");
    // Both stamped lines, the start and the success, go to standard error, so standard output
    // carries the template's text alone.
    EXPECT_EQ(CountTimeStampLines(r.Stderr), 2) << r.Stderr;
}

TEST_F(CommandLineTest, WritesOutputAndGeneratedCodeFiles) {
    const std::string out = Dir.File("out.txt"), gen = Dir.File("gen.php");
    // With --output and --generated given, nothing reaches standard output. The generated file
    // opens with a PHP header in which k=v becomes both $k and $Properties['k'], closed by "?>"
    // right before the template's first byte.
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("a\n<?php echo \"b\\n\"; ?>c"),
                                   "--set", "k=v", "--output", out, "--generated", gen});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
    EXPECT_EQ(ReadTestFile(out), "a\r\nb\r\nc");
    // The template file runs as its bytes stand; saved output has its lines joined by CR LF.
    EXPECT_EQ(ReadTestFile(gen),
              "<?php\r\n\r\n$k='v';\r\n$Properties['k'] = 'v';?>a\n<?php echo \"b\\n\"; ?>c");
}

TEST_F(CommandLineTest, TemplateFileRunsByteForByteWithItsFinalLineBreak) {
    // The texts cover LF, CR LF, a lone CR, a doubled final newline and a PHP block. Unlike
    // --output, standard output keeps every break as written. The loop variable is built as a
    // std::string so that text[0] can be read.
    for (const std::string text : {"line\n", "line\r\n", "a\rb\n\n", "x<?php echo 1; ?>\ny\r\n"}) {
        auto r = RunProcess(kPlintor, {"--run", "--template", Template(text)});
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        std::string expected = text;
        // Only the last text starts with 'x', so this branch picks the one case with a PHP block:
        // "x" + "1" + "y\r\n", once the "\n" after "?>" is gone.
        if (text[0] == 'x')
            expected = "x1y\r\n"; // PHP drops the one line break right after "?>"
        EXPECT_EQ(r.Stdout, expected);
    }
}

TEST_F(CommandLineTest, AFailedRunEndsWithExecuteFailedAndPHPsMessage) {
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("<?php\nthrow new Exception('no');")});
    EXPECT_EQ(r.ExitStatus, 1);
    // The failure line must come straight before PHP's own message, with only a newline between
    // them.
    static const std::regex failed(
        R"(\d{1,2}:\d\d:\d\d( [AP]M)? - Execute failed\nFatal error: Uncaught Exception: no in Generated Code:3\n)");
    EXPECT_TRUE(std::regex_search(r.Stderr, failed)) << r.Stderr;
    // The success message must be absent from a failed run.
    EXPECT_EQ(r.Stderr.find("successfull"), std::string::npos) << r.Stderr;
}

TEST_F(CommandLineTest, AnEngineThatCannotStartTheRequestFailsTheRun) {
    namespace fs = std::filesystem;
    // Runs a copy of the program folder in which plintor-php.so is replaced by the module named by
    // PLINTOR_TEST_FAILING_PHP_MODULE. The build's own folder stays intact.
    const fs::path copy = fs::path(Dir.Path()) / "copy";
    fs::copy(PLINTOR_TEST_BIN_DIR, copy, fs::copy_options::recursive);
    fs::copy_file(PLINTOR_TEST_FAILING_PHP_MODULE, copy / "plintor-php.so",
                  fs::copy_options::overwrite_existing);
    const std::string out = Dir.File("out.txt");
    // The output file is filled beforehand, so the last check can prove the failed run left it as
    // it was.
    WriteTestFile(out, "previous");
    auto r = RunProcess((copy / "plintor").string(),
                        {"--run", "--template", Template("x"), "--output", out});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Error: The PHP engine could not start the request"), std::string::npos)
        << r.Stderr;
    EXPECT_EQ(ReadTestFile(out), "previous");
}

TEST_F(CommandLineTest, OddPropertyNamesStayData) {
    // Property names are not required to be PHP identifiers: "my prop" holds a space, and the
    // second key carries quotes, an echo and a dollar sign. The expected "1|my prop,a';echo
    // 'x';$b" shows three things. The spaced name is readable through ${'...'}, both keys arrive
    // unchanged in $Properties, and no 'x' was echoed. The value 2 is split off at the '='.
    auto r = RunProcess(kPlintor, {"--run", "--template",
                                   Template("<?= ${'my prop'} ?>|<?= implode(',', array_keys($Properties)) ?>"),
                                   "--set", "my prop=1", "--set", "a';echo 'x';$b=2"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr << r.Stdout;
    EXPECT_EQ(r.Stdout, "1|my prop,a';echo 'x';$b");
}

TEST_F(CommandLineTest, DuplicatePropertyNamesInAProjectAreRefused) {
    const std::string project = Dir.File("dup.plintor");
    // The keys a and A differ only in case. A project holding both is refused with status 2 before
    // anything is printed, whereas --set replaces such a key.
    WriteTestFile(project, "<TProjectFile><Properties>a=1\r\nb=2\r\nA=3\r\n</Properties>"
                           "<DisconnectedMode>TRUE</DisconnectedMode></TProjectFile>");
    auto r = RunProcess(kPlintor, {"--run", project});
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_NE(r.Stderr.find("A key with the name of \"A\" already exists"), std::string::npos)
        << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
}

TEST_F(CommandLineTest, OutputFilesTheUserMayNotWriteAreLeftUntouched) {
    namespace fs = std::filesystem;
    // Read-only by its permission bits: refused also when running as root.
    const std::string readOnly = Dir.File("ro.txt");
    // The file is given mode 0444 right after being written, so the program finds it without a
    // write bit.
    WriteTestFile(readOnly, "keep");
    ::chmod(readOnly.c_str(), 0444);
    // The failed create gives status 1, and the message quotes the path and the system's reason.
    // The content stays "keep".
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("new"), "--output", readOnly});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stderr.find("Error: Cannot create file \"" + readOnly + "\". Permission denied"),
              std::string::npos)
        << r.Stderr;
    EXPECT_EQ(ReadTestFile(readOnly), "keep");

    // The same through the project's auto-save.
    const std::string project = Dir.File("auto.plintor");
    // The project auto-saves its output into the same read-only file, and the error comes from the
    // auto-save step with its own wording.
    WriteTestFile(project, "<TProjectFile><TemplateCode>new</TemplateCode>"
                           "<DisconnectedMode>TRUE</DisconnectedMode><AutoSaveOutput>TRUE"
                           "</AutoSaveOutput><AutoSaveToFile>" + readOnly +
                               "</AutoSaveToFile></TProjectFile>");
    r = RunProcess(kPlintor, {"--run", project});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stderr.find("Cannot AutoSave to file " + readOnly), std::string::npos) << r.Stderr;
    EXPECT_EQ(ReadTestFile(readOnly), "keep");

    // Another user's file in a folder everyone may write: a normal user may not replace it.
    if (::geteuid() != 0)
        return;
    // This part runs only as root, since non-root runs return above; it needs a root-owned file
    // and a switch of user through setpriv. The shared folder gets 01777 & ~01000, which is 0777:
    // writable by all without the sticky bit, so the folder's mode alone lets any user delete or
    // rename its entries.
    const fs::path shared = fs::path(Dir.Path()) / "shared";
    fs::create_directory(shared);
    ::chmod(Dir.Path().c_str(), 0755);
    ::chmod(shared.c_str(), 01777 & ~01000);
    // theirs.txt belongs to root with mode 0644, so uid 65534 may read it but has no write bit on
    // it.
    const std::string theirs = (shared / "theirs.txt").string();
    WriteTestFile(theirs, "root's");
    ::chmod(theirs.c_str(), 0644);
    // The program folder is copied into the test folder and given every permission bit, so the
    // switched user can reach and run it. For the same reason the test folder was opened to 0755
    // above, and the template is set to 0644 so that user can read it.
    const std::string program = Dir.File("plintor-copy");
    fs::copy(PLINTOR_TEST_BIN_DIR, program, fs::copy_options::recursive);
    fs::permissions(program, fs::perms::all, fs::perm_options::add);
    const std::string templateFile = Template("new");
    ::chmod(templateFile.c_str(), 0644);
    // setpriv runs the copy with real and effective user and group 65534 and no supplementary
    // groups, asking it to write over root's file.
    r = RunProcess("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        program + "/plintor", "--run", "--template", templateFile,
                                        "--output", theirs});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Permission denied"), std::string::npos) << r.Stderr;
    EXPECT_EQ(ReadTestFile(theirs), "root's");
    // The owner is read back. A file put in place of the old one by uid 65534 would be owned by
    // that user, so uid 0 together with the "root's" content shows the original file is still
    // there.
    struct stat st {};
    ::stat(theirs.c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(CommandLineTest, TheSQLiteExampleRunsWithNothingButItsFile) {
    // From another folder, with the file beside the project; the file is only read.
    const std::string examples = std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples";
    // The database is read before the run and compared after it, proving the run leaves it byte
    // for byte unchanged.
    const std::string before = ReadTestFile(examples + "/shop.sqlite");
    const auto previous = std::filesystem::current_path();
    // The working folder moves to the test folder, so the example's relative database path can
    // only be found beside the project. It is restored right after the run, before any check,
    // because the working folder belongs to the whole test process.
    std::filesystem::current_path(Dir.Path());
    auto r = RunProcess(kPlintor, {"--run", examples + "/shop-sqlite-dictionary.plintor"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_NE(r.Stdout.find("# Data dictionary of the example shop (SQLite)"), std::string::npos)
        << r.Stdout;
    EXPECT_NE(r.Stdout.find("## ORDER_LINE"), std::string::npos) << r.Stdout;
    EXPECT_NE(r.Stdout.find("Primary key: ORDER_ID, LINE_NO"), std::string::npos) << r.Stdout;
    EXPECT_EQ(ReadTestFile(examples + "/shop.sqlite"), before);
}

// The DAO example on the SQLite example: real PHP with find-by methods for the unique index
// and methods that follow the foreign keys both ways.
TEST_F(CommandLineTest, TheDAOExampleWritesValidPHP) {
    const std::string examples = std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples";
    const std::string out = Dir.File("dao.php");
    // The project's adapter and connection are overridden on the command line, pointing at the
    // example database by an absolute path.
    auto r = RunProcess(kPlintor, {"--run", examples + "/shop-dao.plintor", "--adapter",
                                   "TSQLiteReader", "--connection",
                                   "Database=" + examples + "/shop.sqlite", "--output", out});
    // ASSERT stops the test here, because the checks below read the output file.
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    const std::string code = ReadTestFile(out);
    // Each signature must appear verbatim: a find-by for the unique email, a list going from a
    // customer to its orders, and gets going from a row to the row its foreign key names.
    for (const char* expected :
         {"public function findByEmail(string $email): ?CustomerRow",
          "public function listOrdersByCustomerId(CustomerRow $row): array",
          "public function getCustomerByCustomerId(OrdersRow $row): ?CustomerRow",
          "public function getProductBySku(OrderLineRow $row): ?ProductRow"})
        EXPECT_NE(code.find(expected), std::string::npos) << expected;
    // The generated code is then checked by the php program found on PATH. -n ignores php.ini, and
    // -l only checks syntax, exiting 0 when the file parses.
    TProcessOptions options;
    options.SearchPath = true;
    const TProcessResult lint = RunProcess("php", {"-n", "-l", out}, options);
    EXPECT_EQ(lint.ExitStatus, 0) << lint.Stdout << lint.Stderr;
}

TEST_F(CommandLineTest, RelativeDatabaseFilesBelongToTheProjectsFolder) {
    namespace fs = std::filesystem;
    // The database sits in work/db and the project in work, and the project names the database as
    // db/rel.fdb.
    fs::create_directories(Dir.File("work/db"));
    CreateFirebirdDatabase(Dir.File("work/db/rel.fdb"), "create table REL (ID integer);");
    // The template text is escaped twice, "&amp;lt;" standing for "<". The expected output REL
    // shows the run decodes it back to "<?= ... ?>". DisconnectedMode FALSE makes the run open the
    // database.
    WriteTestFile(Dir.File("work/p.plintor"),
                  "<TProjectFile><TemplateCode>&amp;lt;?= implode(',', $DB-&amp;gt;Tables()) ?&amp;gt;"
                  "</TemplateCode><AdapterName>TFirebird20Reader</AdapterName><ConnectionString>"
                  "Database=db/rel.fdb;UserName=SYSDBA</ConnectionString>"
                  "<DisconnectedMode>FALSE</DisconnectedMode></TProjectFile>");
    fs::create_directory(Dir.File("elsewhere"));
    // Run from another folder, with the project named absolutely and relatively.
    const fs::path previous = fs::current_path();
    // From the sibling folder elsewhere, db/rel.fdb does not exist relative to the working folder.
    // Both runs can succeed only if the path is resolved from the project's folder.
    fs::current_path(Dir.File("elsewhere"));
    auto absolute = RunProcess(kPlintor, {"--run", Dir.File("work/p.plintor")});
    auto relative = RunProcess(kPlintor, {"--run", "../work/p.plintor"});
    fs::current_path(previous);
    // The absolute and the relative run are checked the same way.
    for (const auto& r : {absolute, relative}) {
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        EXPECT_EQ(r.Stdout, "REL");
    }
}

TEST_F(CommandLineTest, ScriptErrorsExitWithStatusOneAndLeaveTheOutputFile) {
    const std::string out = Dir.File("out.txt");
    WriteTestFile(out, "previous");
    // One script fails at run time on an unknown function, and the other fails to parse. Both must
    // give status 1, an error text on standard error and an untouched output file.
    for (const char* text : {"<?php missing(); ?>", "<?php $ = ; ?>"}) {
        auto r = RunProcess(kPlintor, {"--run", "--template", Template(text), "--output", out});
        EXPECT_EQ(r.ExitStatus, 1) << text;
        EXPECT_NE(r.Stderr.find("error"), std::string::npos) << r.Stderr;
        EXPECT_EQ(ReadTestFile(out), "previous");
    }
    // Without --output, PHP's own "Fatal error" text lands in standard output, alongside status 1.
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("<?php missing(); ?>")});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stdout.find("Fatal error"), std::string::npos) << r.Stdout;
}

TEST_F(CommandLineTest, BadUsageExitsWithStatusTwo) {
    // Every case must give status 2 and some message. The cases are: an unknown option alone and
    // after a project, --set without '=', --template with no file or a missing file, and two
    // projects. They also include --line-breaks cr, --check without --run, --check with --output,
    // and --diff with --save.
    const std::vector<std::vector<std::string>> cases{
        {"--bogus"},
        {"project.plintor", "--bogus"},
        {"--run", "--set", "novalue"},
        {"--run", "--template"},
        {"--run", "--template", Dir.File("absent.php")},
        {"--run", "a.plintor", "b.plintor"},
        {"--run", "--line-breaks", "cr"},
        {"--check"},
        {"--run", "--check", "--output", Dir.File("o.txt")},
        {"--run", "--diff", "p.plintor", "--save"},
    };
    for (const auto& args : cases) {
        auto r = RunProcess(kPlintor, args);
        // The case's last argument names it in a failure message.
        EXPECT_EQ(r.ExitStatus, 2) << (args.empty() ? "(none)" : args.back()) << r.Stderr;
        EXPECT_FALSE(r.Stderr.empty());
    }
}

TEST_F(CommandLineTest, BinFolderRunsWhenCopiedAndFailsClearlyWithoutTheEngine) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(Dir.Path()) / "copy";
    // First a plain copy of the program folder runs, proving it does not depend on its build
    // location.
    fs::copy(PLINTOR_TEST_BIN_DIR, copy, fs::copy_options::recursive);
    auto r = RunProcess((copy / "plintor").string(), {"--run", "--template", Template("x<?='y'?>")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "xy");

    // Then the engine library is removed from the copy. The run fails with status 1, names the
    // missing file, and writes the start line but no success line.
    fs::remove(copy / "plintor-php.so");
    r = RunProcess((copy / "plintor").string(), {"--run", "--template", Template("x")});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stderr.find("plintor-php.so"), std::string::npos) << r.Stderr;
    EXPECT_EQ(CountTimeStampLines(r.Stderr), 1) << r.Stderr;
}

TEST_F(CommandLineTest, SavesAndRunsProjects) {
    const std::string project = Dir.File("p.plintor");
    // The save takes the template, the properties, an adapter typed in lower case and a
    // connection, all from the command line.
    auto r = RunProcess(kPlintor, {"--save", project, "--template", Template("<?=$a?>-<?=$b?>"),
                                   "--set", "a=1", "--set", "b=2", "--adapter", "tmysqlreader",
                                   "--connection", "Server=localhost"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    const std::string saved = ReadTestFile(project);
    // Properties are stored one per line with CR LF, in the order given. The adapter is stored in
    // its canonical spelling, and without --connected the project is saved as disconnected.
    EXPECT_NE(saved.find("<Properties>a=1\r\nb=2\r\n</Properties>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<AdapterName>TMySQLReader</AdapterName>"), std::string::npos);
    EXPECT_NE(saved.find("<DisconnectedMode>TRUE</DisconnectedMode>"), std::string::npos);

    // The saved project runs on its own, with no further options.
    r = RunProcess(kPlintor, {"--run", project});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "1-2");

    // Options apply over the project; --save writes the project first.
    r = RunProcess(kPlintor, {"--run", project, "--set", "A=9", "--save"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "9-2");
    EXPECT_NE(ReadTestFile(project).find("<Properties>a=9\r\nb=2\r\n</Properties>"),
              std::string::npos);
}

// A file per table of a real database, then the ways a build job uses the command line: again
// with nothing changed, a check, a diff, a hand-written file, a stale file.
TEST_F(CommandLineTest, GeneratedFilesFromARealDatabase) {
    namespace fs = std::filesystem;
    // The example database is copied, so the runs below work on their own database file.
    fs::copy_file(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite",
                  Dir.File("shop.sqlite"));
    const std::string project = Dir.File("files.plintor");
    // The template opens one file per table with plintor_file and writes that table's field names
    // into it. plintor_file('') then turns back to the main output for the table count. The
    // database and gen are relative names, and LF line breaks are chosen.
    auto r = RunProcess(
        kPlintor, {"--save", project, "--connected", "--adapter", "TSQLiteReader", "--connection",
                   "Database=shop.sqlite", "--output-dir", "gen", "--line-breaks", "lf",
                   "--template",
                   Template(R"php(<?php foreach ($DB->Tables() as $t) {
    plintor_file("tables/$t.txt"); echo implode("\n", $DB->FieldNames($t)), "\n"; }
plintor_file(''); echo count($DB->Tables()), " tables\n"; ?>)php")});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    const std::string saved = ReadTestFile(project);
    // The saved project ends with an empty AutoSaveToFile, then OutputFolder and LineBreaks, using
    // CR LF and two-space indents.
    EXPECT_NE(saved.find("<AutoSaveToFile/>\r\n  <OutputFolder>gen</OutputFolder>"
                         "\r\n  <LineBreaks>LF</LineBreaks>\r\n</TProjectFile>"),
              std::string::npos)
        << saved;

    // Relative to the project's folder, wherever it runs from.
    r = RunProcess(kPlintor, {"--run", project});
    // The first run writes the six table files, prints the count on standard output, and puts the
    // file summary on standard error.
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "6 tables\n");
    EXPECT_NE(r.Stderr.find("6 written, 0 unchanged, 0 stale"), std::string::npos) << r.Stderr;
    EXPECT_EQ(ReadTestFile(Dir.File("gen/tables/ORDER_LINE.txt")),
              "ORDER_ID\nLINE_NO\nSKU\nQUANTITY\nPRICE\n");
    // A second run with nothing changed writes no file and counts all six as unchanged.
    r = RunProcess(kPlintor, {"--run", project});
    EXPECT_NE(r.Stderr.find("0 written, 6 unchanged, 0 stale"), std::string::npos) << r.Stderr;

    // --check reports nothing and gives status 0 while the files match.
    r = RunProcess(kPlintor, {"--run", project, "--check"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");

    // The template changes: the check lists what would change and fails the job.
    const std::string changed = Template(
        "<?php foreach ($DB->Tables() as $t) { if ($t == 'AUDIT_LOG') continue;"
        " plintor_file(\"tables/$t.txt\"); echo implode(\"\\n\", $DB->FieldNames($t)), \"\\n\";"
        " if ($t == 'PRODUCT') echo \"(6 columns)\\n\"; } plintor_file('tables/NEW.txt'); echo 'new'; ?>");
    r = RunProcess(kPlintor, {"--run", project, "--template", changed, "--check"});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    // --check lists them one per line with M, A and D in front, in the order PRODUCT, NEW,
    // AUDIT_LOG, and gives status 1.
    EXPECT_EQ(r.Stdout, "M tables/PRODUCT.txt\nA tables/NEW.txt\nD tables/AUDIT_LOG.txt\n");
    r = RunProcess(kPlintor, {"--run", project, "--template", changed, "--diff"});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_EQ(r.Stdout, "--- a/tables/PRODUCT.txt\n+++ b/tables/PRODUCT.txt\n@@ -4,3 +4,4 @@\n"
                        " WEIGHT\n PHOTO\n STATUS\n+(6 columns)\n"
                        "--- /dev/null\n+++ b/tables/NEW.txt\n@@ -0,0 +1 @@\n+new\n"
                        "\\ No newline at end of file\n"
                        "--- a/tables/AUDIT_LOG.txt\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-LOGGED_AT\n"
                        "-MESSAGE\n");
    // A diff also writes the status list to standard error. Neither the check nor the diff writes
    // a file.
    EXPECT_NE(r.Stderr.find("M tables/PRODUCT.txt\n"), std::string::npos) << r.Stderr;
    EXPECT_FALSE(fs::exists(Dir.File("gen/tables/NEW.txt")));

    // A hand-written file in the way: nothing is written without --force.
    WriteTestFile(Dir.File("gen/tables/NEW.txt"), "mine");
    r = RunProcess(kPlintor, {"--run", project, "--template", changed});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find("No file was written: 1 file that Plintor did not write would be "
                            "overwritten:\r\n  tables/NEW.txt\nGive --force to overwrite them."),
              std::string::npos)
        << r.Stderr;
    EXPECT_EQ(ReadTestFile(Dir.File("gen/tables/PRODUCT.txt")).find("(6 columns)"), std::string::npos);
    // With --force, the two changed files are written and four stay unchanged. AUDIT_LOG.txt,
    // which the template no longer produces, is reported stale but left on disk.
    r = RunProcess(kPlintor, {"--run", project, "--template", changed, "--force"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_NE(r.Stderr.find("2 written, 4 unchanged, 1 stale\nStale: tables/AUDIT_LOG.txt"),
              std::string::npos)
        << r.Stderr;
    EXPECT_TRUE(fs::exists(Dir.File("gen/tables/AUDIT_LOG.txt")));
    // --prune deletes the stale file. The six files the template produces, five tables plus
    // NEW.txt, now all count as unchanged.
    r = RunProcess(kPlintor, {"--run", project, "--template", changed, "--prune"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_NE(r.Stderr.find("0 written, 6 unchanged, 0 stale, 1 pruned"), std::string::npos)
        << r.Stderr;
    EXPECT_FALSE(fs::exists(Dir.File("gen/tables/AUDIT_LOG.txt")));
}

TEST_F(CommandLineTest, ProjectAutoSaveApplies) {
    const std::string project = Dir.File("auto.plintor"), out = Dir.File("auto.txt");
    // The project's auto-save names an absolute file. With no --output option, the run writes the
    // template text there, with its CR LF kept.
    WriteTestFile(project, "<TProjectFile><TemplateCode>a\r\nb</TemplateCode>"
                           "<DisconnectedMode>TRUE</DisconnectedMode>"
                           "<AutoSaveOutput>TRUE</AutoSaveOutput><AutoSaveToFile>" +
                               out + "</AutoSaveToFile></TProjectFile>");
    auto r = RunProcess(kPlintor, {"--run", project});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(ReadTestFile(out), "a\r\nb");
}

TEST_F(CommandLineTest, ProjectErrors) {
    const std::string bad = Dir.File("bad.plintor"), readOnly = Dir.File("ro.plintor");
    // bad.plintor is cut-off XML, and ro.plintor is a valid empty project without a write bit.
    WriteTestFile(bad, "<TProjectFile><Properties></TProjectFile>");
    WriteTestFile(readOnly, "<TProjectFile/>");
    ::chmod(readOnly.c_str(), 0444);
    // Most cases give status 2: a missing project, the broken file for a run or a save, --save
    // without a project name, and an unknown adapter. Only the failed write of the read-only
    // project gives status 1.
    struct Case {
        std::vector<std::string> Args;
        int Status;
    } cases[] = {
        {{"--run", Dir.File("absent.plintor")}, 2},
        {{"--run", bad}, 2},
        {{"--save", bad}, 2},
        {{"--save"}, 2},
        {{"--run", "--save"}, 2},
        {{"--run", "--adapter", "TNoSuchReader"}, 2},
        {{"--save", readOnly, "--set", "a=1"}, 1},
    };
    for (const auto& c : cases) {
        auto r = RunProcess(kPlintor, c.Args);
        EXPECT_EQ(r.ExitStatus, c.Status) << c.Args.back() << ": " << r.Stderr;
        EXPECT_FALSE(r.Stderr.empty());
    }
    // Neither file was changed by the failing runs.
    EXPECT_EQ(ReadTestFile(bad), "<TProjectFile><Properties></TProjectFile>");
    EXPECT_EQ(ReadTestFile(readOnly), "<TProjectFile/>");
}

TEST_F(CommandLineTest, ConnectedRunsAndConnectFailures) {
    CreateFirebirdDatabase(Dir.File("c.fdb"), "create table PERSON (ID integer not null primary "
                                              "key, NAME varchar(20));");
    // The adapter name is matched without regard to case, and the table's two columns come back in
    // their declared order.
    auto r = RunProcess(kPlintor, {"--run", "--connected", "--adapter", "tfirebird20reader",
                                   "--connection", "Database=" + Dir.File("c.fdb"), "--template",
                                   Template("<?= implode(',', $DB->FieldNames('PERSON')) ?>")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "ID,NAME");

    // No adapter is given here. The database file does not exist, and the connection string
    // carries a password.
    r = RunProcess(kPlintor, {"--run", "--connected", "--connection",
                              "Database=" + Dir.File("none.fdb") + ";Password=TopSecret9",
                              "--template", Template("x")});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_NE(r.Stderr.find("Error: Cannot connect with selected dbExpress adapter"),
              std::string::npos)
        << r.Stderr;
    // The error text must not repeat the password from the connection string.
    EXPECT_EQ(r.Stderr.find("TopSecret9"), std::string::npos) << r.Stderr;
}

TEST_F(CommandLineTest, MySQLRunEndToEnd) {
    // The test is skipped when no MariaDB server could be started, which MariaDBPort() reports as
    // 0.
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // The database is dropped and created again, so earlier runs leave nothing behind.
    MariaDBExecute("drop database if exists plintor_cli; create database plintor_cli;"
                   "create table plintor_cli.person (id int not null primary key, "
                   "name varchar(20));");
    auto r = RunProcess(kPlintor, {"--run", "--connected", "--adapter", "TMySQLReader",
                                   "--connection", MariaDBConnectionString("plintor_cli"),
                                   "--template",
                                   Template("<?= implode(',', $DB->Tables()) ?>:<?= "
                                            "implode(',', $DB->KeyFieldNames('person')) ?>")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    // The table list and the key fields come back under the server's lower-case names.
    EXPECT_EQ(r.Stdout, "person:id");
}

TEST_F(CommandLineTest, ReadOnlyProjectFolderIsReported) {
    // The test folder is opened to 0755 and the locked folder given 0555, so another user can
    // enter both but cannot write in the locked one.
    const std::string folder = Dir.File("locked");
    ::mkdir(folder.c_str(), 0755);
    ::chmod(Dir.Path().c_str(), 0755);
    const std::string project = folder + "/p.plintor";
    ::chmod(folder.c_str(), 0555);
    // root writes into any folder: the save runs as an unprivileged user then, from a copy of
    // the program that user can reach wherever the build lies.
    const std::string program = Dir.File("plintor");
    // Only the program file is copied, with mode 0755, so the switched user can run it even when
    // the build folder is out of that user's reach.
    std::filesystem::copy_file(kPlintor, program);
    ::chmod(program.c_str(), 0755);
    // As root, the save goes through setpriv to user and group 65534, since root could write into
    // the folder despite its mode. Other users run the built program directly.
    TProcessResult r = ::geteuid() == 0
                           ? RunProcess("/usr/bin/setpriv",
                                        {"--reuid=65534", "--regid=65534", "--clear-groups",
                                         program, "--save", project, "--set", "a=1"})
                           : RunProcess(kPlintor, {"--save", project, "--set", "a=1"});
    ::chmod(folder.c_str(), 0755);
    // The folder got its write bit back before these checks. The run gives status 1, the message
    // names the project path and the system's reason, and no project file appears.
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find(project), std::string::npos) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Permission denied"), std::string::npos) << r.Stderr;
    EXPECT_FALSE(TestFileExists(project));
}

TEST_F(CommandLineTest, FirebirdFileRemovedBetweenRuns) {
    CreateFirebirdDatabase(Dir.File("gone.fdb"), "create table T (ID integer);");
    const std::vector<std::string> args{"--run", "--connected", "--connection",
                                        "Database=" + Dir.File("gone.fdb"), "--template",
                                        Template("<?= count($DB->Tables()) ?>")};
    // A first run proves the database is reachable. The file is then deleted with std::remove, and
    // the same arguments fail to connect with status 1.
    auto r = RunProcess(kPlintor, args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "1");
    std::remove(Dir.File("gone.fdb").c_str());
    r = RunProcess(kPlintor, args);
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stderr.find("Error: Cannot connect with selected dbExpress adapter"),
              std::string::npos)
        << r.Stderr;
}

// A project over a copy of the SQLite example, in the test's folder.
std::string ShopProject(const TTempDir& dir, const std::string& templateFile) {
    // Copies the example database beside the project, saves a connected SQLite project naming it
    // relatively, and returns the project path. EXPECT is used here because gtest's ASSERT macros
    // need a function returning void.
    std::filesystem::copy_file(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite",
                               dir.File("shop.sqlite"));
    const std::string project = dir.File("shop.plintor");
    auto r =
        RunProcess(kPlintor, {"--save", project, "--connected", "--adapter", "TSQLiteReader",
                              "--connection", "Database=shop.sqlite", "--template", templateFile});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    return project;
}

TEST_F(CommandLineTest, ASavedSchemaRunsWithoutTheDatabase) {
    // The project uses the example's dao.php as its template.
    const std::string project =
        ShopProject(Dir, std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/dao.php");
    const std::string snapshot = Dir.File("shop.json");
    // A live run writes the schema snapshot alongside the output and the generated code. The
    // snapshot must record a foreign key to CUSTOMER.
    auto live = RunProcess(kPlintor, {"--run", project, "--save-schema", snapshot, "--output",
                                      Dir.File("live.php"), "--generated", Dir.File("live.gen")});
    ASSERT_EQ(live.ExitStatus, 0) << live.Stderr;
    EXPECT_NE(ReadTestFile(snapshot).find("\"ref_table\": \"CUSTOMER\""), std::string::npos);

    // No database any more: the snapshot gives the same model code and the same output.
    std::filesystem::remove(Dir.File("shop.sqlite"));
    // With the database file gone, --schema shop.json, a name relative to the project folder, must
    // give generated code and output equal to the live run's, byte for byte.
    auto r =
        RunProcess(kPlintor, {"--run", project, "--schema", "shop.json", "--output",
                              Dir.File("offline.php"), "--generated", Dir.File("offline.gen")});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(ReadTestFile(Dir.File("offline.gen")), ReadTestFile(Dir.File("live.gen")));
    EXPECT_EQ(ReadTestFile(Dir.File("offline.php")), ReadTestFile(Dir.File("live.php")));

    // --save keeps the snapshot in the project, relative to its folder, wherever it runs from.
    r = RunProcess(kPlintor, {"--save", project, "--schema", "shop.json"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_NE(ReadTestFile(project).find("<SchemaFile>shop.json</SchemaFile>"), std::string::npos);
    const auto previous = std::filesystem::current_path();
    // Running from the root folder proves the stored relative SchemaFile is read from the
    // project's folder. The working folder is set back right after.
    std::filesystem::current_path("/");
    r = RunProcess(kPlintor, {"--run", project, "--output", Dir.File("saved.php")});
    std::filesystem::current_path(previous);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(ReadTestFile(Dir.File("saved.php")), ReadTestFile(Dir.File("live.php")));

    // A broken snapshot fails the run and writes nothing.
    WriteTestFile(Dir.File("broken.json"), "{\"format\": \"plintor-schema\", \"version\": 1,\n"
                                           " \"tables\": [{\"name\": \"T\", \"fields\": 0}]}\n");
    const std::string out = Dir.File("out.txt");
    WriteTestFile(out, "previous");
    r = RunProcess(kPlintor, {"--run", project, "--schema", "broken.json", "--output", out});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stderr.find("Error: Cannot read the schema snapshot \"" + Dir.File("broken.json") +
                            "\": line 2, column 37: \"fields\" must be an array"),
              std::string::npos)
        << r.Stderr;
    EXPECT_EQ(ReadTestFile(out), "previous");

    // The snapshot is written before the template runs, so a failing template leaves it.
    r = RunProcess(kPlintor,
                   {"--run", project, "--schema", "", "--connection",
                    "Database=" + std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite",
                    "--template", Template("<?php throw new Exception('late');"), "--save-schema",
                    Dir.File("late.json")});
    EXPECT_EQ(r.ExitStatus, 1);
    // late.json equals the live snapshot even though the run failed.
    EXPECT_EQ(ReadTestFile(Dir.File("late.json")), ReadTestFile(snapshot));

    // Three uses of --save-schema give status 2: with a run that has no project, with a save, and
    // with a check. None of them creates s.json.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--run", "--save-schema", Dir.File("s.json")},
          {"--save", project, "--save-schema", Dir.File("s.json")},
          {"--run", project, "--check", "--save-schema", Dir.File("s.json")}}) {
        r = RunProcess(kPlintor, args);
        EXPECT_EQ(r.ExitStatus, 2) << r.Stderr;
    }
    EXPECT_FALSE(TestFileExists(Dir.File("s.json")));
}

TEST_F(CommandLineTest, TableFiltersAndViews) {
    const std::string project = ShopProject(Dir, Template("<?= implode(',', $DB->Tables()) ?>"));
    // Patterns are globs matched without regard to case, split on commas, with spaces allowed. In
    // the last case, [a-o]* keeps AUDIT_LOG, CUSTOMER, ORDER_LINE and ORDERS. *_* then drops
    // AUDIT_LOG and ORDER_LINE, leaving CUSTOMER,ORDERS.
    struct Case {
        std::vector<std::string> Options;
        const char* Tables;
    } cases[] = {
        {{}, "AUDIT_LOG,CUSTOMER,ORDER_LINE,ORDERS,PRODUCT,V_ORDER_TOTALS"},
        {{"--tables", "order*"}, "ORDER_LINE,ORDERS"},
        {{"--tables", "order*, c*"}, "CUSTOMER,ORDER_LINE,ORDERS"},
        {{"--exclude-tables", "*log,ORDER_*"}, "CUSTOMER,ORDERS,PRODUCT,V_ORDER_TOTALS"},
        {{"--no-views"}, "AUDIT_LOG,CUSTOMER,ORDER_LINE,ORDERS,PRODUCT"},
        {{"--tables", "[a-o]*", "--exclude-tables", "*_*", "--no-views"}, "CUSTOMER,ORDERS"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--run", project};
        // The options follow the project, so they apply over its stored settings.
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        auto r = RunProcess(kPlintor, args);
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        EXPECT_EQ(r.Stdout, c.Tables);
        // A filter that leaves tables must not print a warning.
        EXPECT_EQ(r.Stderr.find("Warning"), std::string::npos) << r.Stderr;
    }

    // A filter matching nothing still runs with status 0, giving empty output and a warning.
    auto r = RunProcess(kPlintor, {"--run", project, "--tables", "NOTHING*"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
    EXPECT_NE(r.Stderr.find("Warning: the table filter leaves no table"), std::string::npos)
        << r.Stderr;

    // Stored in the project; the options replace its include or its exclude patterns.
    r = RunProcess(kPlintor, {"--save", project, "--tables", "ORDER*,AUDIT*", "--exclude-tables",
                              "*LINE", "--no-views"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    const std::string saved = ReadTestFile(project);
    EXPECT_NE(saved.find("<TableFilter>ORDER*,AUDIT*,!*LINE</TableFilter>\r\n"
                         "  <NoViews>TRUE</NoViews>\r\n</TProjectFile>"),
              std::string::npos)
        << saved;
    r = RunProcess(kPlintor, {"--run", project});
    EXPECT_EQ(r.Stdout, "AUDIT_LOG,ORDERS");
    // An empty --exclude-tables clears the stored excludes and brings ORDER_LINE back. --tables C*
    // replaces the includes but keeps !*LINE, leaving CUSTOMER.
    r = RunProcess(kPlintor, {"--run", project, "--exclude-tables", ""});
    EXPECT_EQ(r.Stdout, "AUDIT_LOG,ORDER_LINE,ORDERS");
    r = RunProcess(kPlintor, {"--run", project, "--tables", "C*"});
    EXPECT_EQ(r.Stdout, "CUSTOMER");

    // A '!' inside --tables is refused with status 2, and the message points to --exclude-tables.
    r = RunProcess(kPlintor, {"--run", project, "--tables", "A*,!B*"});
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_NE(r.Stderr.find("--exclude-tables"), std::string::npos) << r.Stderr;
}

// A watch runs again on every change of the template or the project (re-loaded each time),
// keeps watching after a failing run, and ends with status 0 on SIGTERM.
TEST_F(CommandLineTest, WatchRunsAgainOnChangesUntilStopped) {
    const std::string project = Dir.File("watch.plintor");
    const std::string templateFile =
        Template("<?php plintor_file('a.txt'); echo 'one'; plintor_file(''); echo $X; ?>");
    // The project stores X=1 and the output folder gen. The template for the watch comes from the
    // command line.
    auto r = RunProcess(kPlintor, {"--save", project, "--set", "X=1", "--output-dir", "gen"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;

    const std::string out = Dir.File("out.txt");
    // The watch runs in the background. Each "run N: " on standard error marks a finished run, and
    // the test waits for it before changing any file.
    TBackgroundProcess watch(
        kPlintor, {"--run", project, "--template", templateFile, "--output", out, "--watch"});
    ASSERT_TRUE(watch.WaitForStderr("run 1: ", 20000)) << watch.Stderr();
    EXPECT_TRUE(watch.WaitForStderr("for changes; Ctrl+C stops", 5000)) << watch.Stderr();
    // Run 1 wrote a.txt through plintor_file, and the main output "1" from $X.
    EXPECT_EQ(ReadTestFile(Dir.File("gen/a.txt")), "one");
    EXPECT_EQ(ReadTestFile(out), "1");

    // Run 2 is caused by a template that throws, and the watch must keep going.
    WriteTestFile(templateFile, "<?php throw new Exception('broken'); ?>");
    ASSERT_TRUE(watch.WaitForStderr("run 2: ", 20000)) << watch.Stderr();
    WriteTestFile(templateFile, "<?php plintor_file('a.txt'); echo 'two'; plintor_file(''); "
                                "echo $X; ?>");
    ASSERT_TRUE(watch.WaitForStderr("run 3: ", 20000)) << watch.Stderr();
    EXPECT_EQ(ReadTestFile(Dir.File("gen/a.txt")), "two");
    // Saving the project from another process changes X, which brings run 4. a.txt keeps "two" and
    // counts as unchanged, while the output file shows 2.
    r = RunProcess(kPlintor, {"--save", project, "--set", "X=2"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    ASSERT_TRUE(watch.WaitForStderr("run 4: ", 20000)) << watch.Stderr();
    EXPECT_EQ(ReadTestFile(out), "2");

    // SIGTERM stops the watch with status 0 and nothing on standard output.
    watch.Signal(SIGTERM);
    const TProcessResult result = watch.Wait(20000);
    EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
    EXPECT_EQ(result.Stdout, "");
    // The summaries are read from standard error as "run N: text", one per run. They must give the
    // file counts of the successful runs and run 2's failure with its exit status.
    static const std::regex summary(R"(\n\d\d:\d\d:\d\d run (\d): ([^\n]*))");
    std::vector<std::string> summaries;
    for (auto it = std::sregex_iterator(result.Stderr.begin(), result.Stderr.end(), summary);
         it != std::sregex_iterator(); ++it)
        summaries.push_back((*it)[1].str() + " " + (*it)[2].str());
    EXPECT_EQ(summaries, (std::vector<std::string>{"1 ok, 1 written, 0 unchanged, 0 stale",
                                                   "2 failed (exit 1)",
                                                   "3 ok, 1 written, 0 unchanged, 0 stale",
                                                   "4 ok, 0 written, 1 unchanged, 0 stale"}))
        << result.Stderr;
    EXPECT_NE(result.Stderr.find("Fatal error: Uncaught Exception: broken"), std::string::npos);

    // --watch is refused alongside --save as the action, and after --run with --check, --diff or
    // --save. Each case gives status 2 and names --watch in the first line of its message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--save", project, "--watch"},
          {"--run", project, "--watch", "--check"},
          {"--run", project, "--watch", "--diff"},
          {"--run", project, "--watch", "--save"}}) {
        r = RunProcess(kPlintor, args);
        EXPECT_EQ(r.ExitStatus, 2) << args.back() << r.Stderr;
        EXPECT_NE(r.Stderr.substr(0, r.Stderr.find('\n')).find("--watch"), std::string::npos)
            << r.Stderr;
    }
}

} // namespace
