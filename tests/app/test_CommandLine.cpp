// The headless command line, run as the real program in its own process.
#include "tests/support/Firebird.h"
#include "tests/support/MariaDB.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kPlintor = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor";

class CommandLineTest : public ::testing::Test {
protected:
    std::string Template(const std::string& text) {
        const std::string name = Dir.File("template.php");
        WriteTestFile(name, text);
        return name;
    }
    TTempDir Dir;
};

int CountTimeStampLines(const std::string& text) {
    static const std::regex line(R"(\d{1,2}:\d\d:\d\d( [AP]M)? - (Generating template\.\.\. |Execute successfull :-\)))");
    return int(std::distance(std::sregex_iterator(text.begin(), text.end(), line),
                             std::sregex_iterator()));
}

TEST_F(CommandLineTest, RunsATemplateWithPropertiesToStandardOutput) {
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("Hello <?=$who?>, <?=$n?>\n"),
                                   "--set", "who=World", "--set", "n=1", "--set", "N=2"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    // --set replaces a key of the same name ignoring case, in the key's first place.
    EXPECT_EQ(r.Stdout, "Hello World, 2");
    EXPECT_EQ(CountTimeStampLines(r.Stderr), 2) << r.Stderr;
}

TEST_F(CommandLineTest, WritesOutputAndGeneratedCodeFiles) {
    const std::string out = Dir.File("out.txt"), gen = Dir.File("gen.php");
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
    for (const std::string text : {"line\n", "line\r\n", "a\rb\n\n", "x<?php echo 1; ?>\ny\r\n"}) {
        auto r = RunProcess(kPlintor, {"--run", "--template", Template(text)});
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        std::string expected = text;
        if (text[0] == 'x')
            expected = "x1y\r\n"; // PHP drops the one line break right after "?>"
        EXPECT_EQ(r.Stdout, expected);
    }
}

TEST_F(CommandLineTest, AFailedRunEndsWithExecuteFailedAndPHPsMessage) {
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("<?php\nthrow new Exception('no');")});
    EXPECT_EQ(r.ExitStatus, 1);
    static const std::regex failed(
        R"(\d{1,2}:\d\d:\d\d( [AP]M)? - Execute failed\nFatal error: Uncaught Exception: no in Generated Code:3\n)");
    EXPECT_TRUE(std::regex_search(r.Stderr, failed)) << r.Stderr;
    EXPECT_EQ(r.Stderr.find("successfull"), std::string::npos) << r.Stderr;
}

TEST_F(CommandLineTest, AnEngineThatCannotStartTheRequestFailsTheRun) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(Dir.Path()) / "copy";
    fs::copy(PLINTOR_TEST_BIN_DIR, copy, fs::copy_options::recursive);
    fs::copy_file(PLINTOR_TEST_FAILING_PHP_MODULE, copy / "plintor-php.so",
                  fs::copy_options::overwrite_existing);
    const std::string out = Dir.File("out.txt");
    WriteTestFile(out, "previous");
    auto r = RunProcess((copy / "plintor").string(),
                        {"--run", "--template", Template("x"), "--output", out});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Error: The PHP engine could not start the request"), std::string::npos)
        << r.Stderr;
    EXPECT_EQ(ReadTestFile(out), "previous");
}

TEST_F(CommandLineTest, OddPropertyNamesStayData) {
    auto r = RunProcess(kPlintor, {"--run", "--template",
                                   Template("<?= ${'my prop'} ?>|<?= implode(',', array_keys($Properties)) ?>"),
                                   "--set", "my prop=1", "--set", "a';echo 'x';$b=2"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr << r.Stdout;
    EXPECT_EQ(r.Stdout, "1|my prop,a';echo 'x';$b");
}

TEST_F(CommandLineTest, DuplicatePropertyNamesInAProjectAreRefused) {
    const std::string project = Dir.File("dup.plintor");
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
    WriteTestFile(readOnly, "keep");
    ::chmod(readOnly.c_str(), 0444);
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("new"), "--output", readOnly});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stderr.find("Error: Cannot create file \"" + readOnly + "\". Permission denied"),
              std::string::npos)
        << r.Stderr;
    EXPECT_EQ(ReadTestFile(readOnly), "keep");

    // The same through the project's auto-save.
    const std::string project = Dir.File("auto.plintor");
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
    const fs::path shared = fs::path(Dir.Path()) / "shared";
    fs::create_directory(shared);
    ::chmod(Dir.Path().c_str(), 0755);
    ::chmod(shared.c_str(), 01777 & ~01000);
    const std::string theirs = (shared / "theirs.txt").string();
    WriteTestFile(theirs, "root's");
    ::chmod(theirs.c_str(), 0644);
    const std::string program = Dir.File("plintor-copy");
    fs::copy(PLINTOR_TEST_BIN_DIR, program, fs::copy_options::recursive);
    fs::permissions(program, fs::perms::all, fs::perm_options::add);
    const std::string templateFile = Template("new");
    ::chmod(templateFile.c_str(), 0644);
    r = RunProcess("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        program + "/plintor", "--run", "--template", templateFile,
                                        "--output", theirs});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Permission denied"), std::string::npos) << r.Stderr;
    EXPECT_EQ(ReadTestFile(theirs), "root's");
    struct stat st {};
    ::stat(theirs.c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(CommandLineTest, TheSQLiteExampleRunsWithNothingButItsFile) {
    // From another folder, with the file beside the project; the file is only read.
    const std::string examples = std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples";
    const std::string before = ReadTestFile(examples + "/shop.sqlite");
    const auto previous = std::filesystem::current_path();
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
    auto r = RunProcess(kPlintor, {"--run", examples + "/shop-dao.plintor", "--adapter",
                                   "TSQLiteReader", "--connection",
                                   "Database=" + examples + "/shop.sqlite", "--output", out});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    const std::string code = ReadTestFile(out);
    for (const char* expected :
         {"public function findByEmail(string $email): ?CustomerRow",
          "public function listOrdersByCustomerId(CustomerRow $row): array",
          "public function getCustomerByCustomerId(OrdersRow $row): ?CustomerRow",
          "public function getProductBySku(OrderLineRow $row): ?ProductRow"})
        EXPECT_NE(code.find(expected), std::string::npos) << expected;
    TProcessOptions options;
    options.SearchPath = true;
    const TProcessResult lint = RunProcess("php", {"-n", "-l", out}, options);
    EXPECT_EQ(lint.ExitStatus, 0) << lint.Stdout << lint.Stderr;
}

TEST_F(CommandLineTest, RelativeDatabaseFilesBelongToTheProjectsFolder) {
    namespace fs = std::filesystem;
    fs::create_directories(Dir.File("work/db"));
    CreateFirebirdDatabase(Dir.File("work/db/rel.fdb"), "create table REL (ID integer);");
    WriteTestFile(Dir.File("work/p.plintor"),
                  "<TProjectFile><TemplateCode>&amp;lt;?= implode(',', $DB-&amp;gt;Tables()) ?&amp;gt;"
                  "</TemplateCode><AdapterName>TFirebird20Reader</AdapterName><ConnectionString>"
                  "Database=db/rel.fdb;UserName=SYSDBA</ConnectionString>"
                  "<DisconnectedMode>FALSE</DisconnectedMode></TProjectFile>");
    fs::create_directory(Dir.File("elsewhere"));
    // Run from another folder, with the project named absolutely and relatively.
    const fs::path previous = fs::current_path();
    fs::current_path(Dir.File("elsewhere"));
    auto absolute = RunProcess(kPlintor, {"--run", Dir.File("work/p.plintor")});
    auto relative = RunProcess(kPlintor, {"--run", "../work/p.plintor"});
    fs::current_path(previous);
    for (const auto& r : {absolute, relative}) {
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        EXPECT_EQ(r.Stdout, "REL");
    }
}

TEST_F(CommandLineTest, ScriptErrorsExitWithStatusOneAndLeaveTheOutputFile) {
    const std::string out = Dir.File("out.txt");
    WriteTestFile(out, "previous");
    for (const char* text : {"<?php missing(); ?>", "<?php $ = ; ?>"}) {
        auto r = RunProcess(kPlintor, {"--run", "--template", Template(text), "--output", out});
        EXPECT_EQ(r.ExitStatus, 1) << text;
        EXPECT_NE(r.Stderr.find("error"), std::string::npos) << r.Stderr;
        EXPECT_EQ(ReadTestFile(out), "previous");
    }
    auto r = RunProcess(kPlintor, {"--run", "--template", Template("<?php missing(); ?>")});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stdout.find("Fatal error"), std::string::npos) << r.Stdout;
}

TEST_F(CommandLineTest, BadUsageExitsWithStatusTwo) {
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
        EXPECT_EQ(r.ExitStatus, 2) << (args.empty() ? "(none)" : args.back()) << r.Stderr;
        EXPECT_FALSE(r.Stderr.empty());
    }
}

TEST_F(CommandLineTest, BinFolderRunsWhenCopiedAndFailsClearlyWithoutTheEngine) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(Dir.Path()) / "copy";
    fs::copy(PLINTOR_TEST_BIN_DIR, copy, fs::copy_options::recursive);
    auto r = RunProcess((copy / "plintor").string(), {"--run", "--template", Template("x<?='y'?>")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "xy");

    fs::remove(copy / "plintor-php.so");
    r = RunProcess((copy / "plintor").string(), {"--run", "--template", Template("x")});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Stderr.find("plintor-php.so"), std::string::npos) << r.Stderr;
    EXPECT_EQ(CountTimeStampLines(r.Stderr), 1) << r.Stderr;
}

TEST_F(CommandLineTest, SavesAndRunsProjects) {
    const std::string project = Dir.File("p.plintor");
    auto r = RunProcess(kPlintor, {"--save", project, "--template", Template("<?=$a?>-<?=$b?>"),
                                   "--set", "a=1", "--set", "b=2", "--adapter", "tmysqlreader",
                                   "--connection", "Server=localhost"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    const std::string saved = ReadTestFile(project);
    EXPECT_NE(saved.find("<Properties>a=1\r\nb=2\r\n</Properties>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<AdapterName>TMySQLReader</AdapterName>"), std::string::npos);
    EXPECT_NE(saved.find("<DisconnectedMode>TRUE</DisconnectedMode>"), std::string::npos);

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
    fs::copy_file(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite",
                  Dir.File("shop.sqlite"));
    const std::string project = Dir.File("files.plintor");
    auto r = RunProcess(
        kPlintor, {"--save", project, "--connected", "--adapter", "TSQLiteReader", "--connection",
                   "Database=shop.sqlite", "--output-dir", "gen", "--line-breaks", "lf",
                   "--template",
                   Template(R"php(<?php foreach ($DB->Tables() as $t) {
    plintor_file("tables/$t.txt"); echo implode("\n", $DB->FieldNames($t)), "\n"; }
plintor_file(''); echo count($DB->Tables()), " tables\n"; ?>)php")});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    const std::string saved = ReadTestFile(project);
    EXPECT_NE(saved.find("<AutoSaveToFile/>\r\n  <OutputFolder>gen</OutputFolder>"
                         "\r\n  <LineBreaks>LF</LineBreaks>\r\n</TProjectFile>"),
              std::string::npos)
        << saved;

    // Relative to the project's folder, wherever it runs from.
    r = RunProcess(kPlintor, {"--run", project});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "6 tables\n");
    EXPECT_NE(r.Stderr.find("6 written, 0 unchanged, 0 stale"), std::string::npos) << r.Stderr;
    EXPECT_EQ(ReadTestFile(Dir.File("gen/tables/ORDER_LINE.txt")),
              "ORDER_ID\nLINE_NO\nSKU\nQUANTITY\nPRICE\n");
    r = RunProcess(kPlintor, {"--run", project});
    EXPECT_NE(r.Stderr.find("0 written, 6 unchanged, 0 stale"), std::string::npos) << r.Stderr;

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
    EXPECT_EQ(r.Stdout, "M tables/PRODUCT.txt\nA tables/NEW.txt\nD tables/AUDIT_LOG.txt\n");
    r = RunProcess(kPlintor, {"--run", project, "--template", changed, "--diff"});
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_EQ(r.Stdout, "--- a/tables/PRODUCT.txt\n+++ b/tables/PRODUCT.txt\n@@ -4,3 +4,4 @@\n"
                        " WEIGHT\n PHOTO\n STATUS\n+(6 columns)\n"
                        "--- /dev/null\n+++ b/tables/NEW.txt\n@@ -0,0 +1 @@\n+new\n"
                        "\\ No newline at end of file\n"
                        "--- a/tables/AUDIT_LOG.txt\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-LOGGED_AT\n"
                        "-MESSAGE\n");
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
    r = RunProcess(kPlintor, {"--run", project, "--template", changed, "--force"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_NE(r.Stderr.find("2 written, 4 unchanged, 1 stale\nStale: tables/AUDIT_LOG.txt"),
              std::string::npos)
        << r.Stderr;
    EXPECT_TRUE(fs::exists(Dir.File("gen/tables/AUDIT_LOG.txt")));
    r = RunProcess(kPlintor, {"--run", project, "--template", changed, "--prune"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_NE(r.Stderr.find("0 written, 6 unchanged, 0 stale, 1 pruned"), std::string::npos)
        << r.Stderr;
    EXPECT_FALSE(fs::exists(Dir.File("gen/tables/AUDIT_LOG.txt")));
}

TEST_F(CommandLineTest, ProjectAutoSaveApplies) {
    const std::string project = Dir.File("auto.plintor"), out = Dir.File("auto.txt");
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
    WriteTestFile(bad, "<TProjectFile><Properties></TProjectFile>");
    WriteTestFile(readOnly, "<TProjectFile/>");
    ::chmod(readOnly.c_str(), 0444);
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
    EXPECT_EQ(ReadTestFile(bad), "<TProjectFile><Properties></TProjectFile>");
    EXPECT_EQ(ReadTestFile(readOnly), "<TProjectFile/>");
}

TEST_F(CommandLineTest, ConnectedRunsAndConnectFailures) {
    CreateFirebirdDatabase(Dir.File("c.fdb"), "create table PERSON (ID integer not null primary "
                                              "key, NAME varchar(20));");
    auto r = RunProcess(kPlintor, {"--run", "--connected", "--adapter", "tfirebird20reader",
                                   "--connection", "Database=" + Dir.File("c.fdb"), "--template",
                                   Template("<?= implode(',', $DB->FieldNames('PERSON')) ?>")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "ID,NAME");

    r = RunProcess(kPlintor, {"--run", "--connected", "--connection",
                              "Database=" + Dir.File("none.fdb") + ";Password=TopSecret9",
                              "--template", Template("x")});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_NE(r.Stderr.find("Error: Cannot connect with selected dbExpress adapter"),
              std::string::npos)
        << r.Stderr;
    EXPECT_EQ(r.Stderr.find("TopSecret9"), std::string::npos) << r.Stderr;
}

TEST_F(CommandLineTest, MySQLRunEndToEnd) {
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    MariaDBExecute("drop database if exists plintor_cli; create database plintor_cli;"
                   "create table plintor_cli.person (id int not null primary key, "
                   "name varchar(20));");
    auto r = RunProcess(kPlintor, {"--run", "--connected", "--adapter", "TMySQLReader",
                                   "--connection", MariaDBConnectionString("plintor_cli"),
                                   "--template",
                                   Template("<?= implode(',', $DB->Tables()) ?>:<?= "
                                            "implode(',', $DB->KeyFieldNames('person')) ?>")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "person:id");
}

TEST_F(CommandLineTest, ReadOnlyProjectFolderIsReported) {
    const std::string folder = Dir.File("locked");
    ::mkdir(folder.c_str(), 0755);
    ::chmod(Dir.Path().c_str(), 0755);
    const std::string project = folder + "/p.plintor";
    ::chmod(folder.c_str(), 0555);
    // root writes into any folder: the save runs as an unprivileged user then, from a copy of
    // the program that user can reach wherever the build lies.
    const std::string program = Dir.File("plintor");
    std::filesystem::copy_file(kPlintor, program);
    ::chmod(program.c_str(), 0755);
    TProcessResult r = ::geteuid() == 0
                           ? RunProcess("/usr/bin/setpriv",
                                        {"--reuid=65534", "--regid=65534", "--clear-groups",
                                         program, "--save", project, "--set", "a=1"})
                           : RunProcess(kPlintor, {"--save", project, "--set", "a=1"});
    ::chmod(folder.c_str(), 0755);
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

} // namespace
