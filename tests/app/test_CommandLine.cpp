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
    EXPECT_EQ(ReadTestFile(gen),
              "<?php\r\n\r\n$k='v';\r\n$Properties['k'] = 'v';?>a\r\n<?php echo \"b\\n\"; ?>c");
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
