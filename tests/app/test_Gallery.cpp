// The gallery of templates under examples/templates, run by the real program against real
// databases: each writes a file per table, and what it writes must be accepted by its language.
#include "tests/support/Firebird.h"
#include "tests/support/MariaDB.h"
#include "tests/support/PostgreSQL.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

const std::string kPlintor = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor";
const std::string kTemplates = std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/templates/";
const char* const kNoServer = "no PostgreSQL server could be started on this machine";
const char* const kNoMariaDB = "no MariaDB server could be started on this machine";

// The databases the gallery reads names it cannot use as they are from, and the shop with
// MySQL's own types, and the one its DDL is loaded into; all the test's own, apart from those
// of the other database tests.
const std::string kOddNamesDatabase = "plintor_gallery_names";
const std::string kMySQLDatabase = "plintor_gallery_shop";
const std::string kDdlDatabase = "plintor_gallery_ddl";

// Beside the shop, the types only MySQL has, and defaults PostgreSQL reads otherwise or not.
const char* const kMySQLTypes = R"(
    create table `MIXED types` (
      id bigint unsigned not null auto_increment primary key,
      flag tinyint(1) not null default 1, small tinyint unsigned default 7, big_u int unsigned,
      tags set('a','b') default 'a', mood enum('happy','it''s ok') default 'it''s ok',
      stamp datetime default '0000-00-00 00:00:00', born date default '2000-02-29',
      at time default '12:30:00', f float default 1.5, d double, doc json,
      bits bit(1) default b'1', y year default 2024, bin varbinary(16),
      `select` varchar(10) default 'x''y',
      created datetime(3) default current_timestamp(3) on update current_timestamp(3),
      customer_id int, unique key (small, big_u),
      constraint FK_MIXED_CUSTOMER foreign key (customer_id) references CUSTOMER (ID)
        on delete set null
    ) comment 'MySQL''s own types';)";

// Columns of every kind, and names no language takes as they are: keywords, blanks, leading
// digits, letters outside ASCII, quotes, names that differ in letter case alone, and a table
// called like what a template writes besides the tables.
const char* const kOddNamesSchema = R"(
    create type mood as enum ('happy', 'sad', 'it''s ok');
    create table "class" (
      "id" bigint generated always as identity primary key,
      "first name" varchar(30) not null default 'Ann', "First_Name" text,
      "2nd" integer default 2, "Größe" numeric(10,3) default 1.5, "naïve 表" text,
      "errno" integer, "None" boolean default true, "select" date default current_date,
      "when" time with time zone, "at" timestamptz default now(), "u" uuid,
      "j" jsonb default '{}', "m" mood default 'happy', "tags" text[], "blob" bytea,
      "hashCode" integer, "class" varchar(5) unique, "quote""d" int,
      "back\slash" text default 'C:\dir', "*/" int, "big" bigint default 9223372036854775807,
      "r" real default -1.5e3);
    comment on table "class" is 'A "class" table */ with \u000a odd text
    and two lines \';
    comment on column "class"."id" is 'The key */ \';
    create table "2020 Sales" ("class_id" bigint references "class" ("id") on delete set null,
      "amount" real not null default 0, "x" smallint unique);
    create table "ORDER" ("id" serial primary key, "Order" int);
    create table "order" ("id" int primary key,
      "ref" int references "ORDER" ("id") on update cascade);
    create table "a_linux" ("id" int);
    create table "index" ("id" int);
    create table "customer" ("id" int primary key);
    create table "customer_repository" ("id" int primary key);
    create view "v 1" as select 1 as "x", 'a'::text as "class";)";

// A database the templates read: how to reach it, and what it holds.
struct TGallerySource {
    std::string Name;
    std::string Adapter;
    int Tables;
    int Views;
    // The tables as the PostgreSQL DDL names them, and its number of foreign keys.
    std::set<std::string> PostgreSQLTables;
    int ForeignKeys;
};

const TGallerySource kShop{
    "Shop", "TSQLiteReader", 5, 1, {"audit_log", "customer", "order_line", "orders", "product"}, 3};
const TGallerySource kEmployee{"Employee",
                               "TInterbaseReader",
                               10,
                               1,
                               {"country", "customer", "department", "employee", "employee_project",
                                "job", "proj_dept_budget", "project", "salary_history", "sales"},
                               14};
const TGallerySource kMySQL{
    "MySQL",
    "TMySQLReader",
    6,
    1,
    {"MIXED types", "audit_log", "customer", "order_line", "orders", "product"},
    4};
const TGallerySource kOddNames{"OddNames",
                               "TPostgreSQLReader",
                               8,
                               1,
                               {"2020 Sales", "ORDER", "a_linux", "class", "customer",
                                "customer_repository", "index", "order"},
                               2};

// How the output of a template is proven to be code.
enum class TGalleryCheck {
    gcCpp,        // all headers compile together
    gcPython,     // every module compiles and imports
    gcPhp,        // every file passes php -l, and all load together
    gcPostgreSQL, // the files load into a fresh database in name order
    gcFiles,      // a file per table, none empty (no compiler on CI)
};

struct TGalleryTemplate {
    std::string Name;
    TGalleryCheck Check;
    // Files written besides one per table and view.
    int ExtraFiles;
    bool WithViews;
};

const TGalleryTemplate kGallery[] = {
    {"cpp-structs", TGalleryCheck::gcCpp, 0, true},
    {"python-dataclasses", TGalleryCheck::gcPython, 0, true},
    {"php-pdo", TGalleryCheck::gcPhp, 0, true},
    {"typescript-interfaces", TGalleryCheck::gcFiles, 0, true},
    {"go-structs", TGalleryCheck::gcFiles, 0, true},
    {"java-records", TGalleryCheck::gcFiles, 0, true},
    {"postgresql-ddl", TGalleryCheck::gcPostgreSQL, 1, false},
    {"markdown-dictionary", TGalleryCheck::gcFiles, 1, true},
};

// Failures name the case, not its bytes.
void PrintTo(const TGallerySource& source, std::ostream* os) {
    *os << source.Name;
}
void PrintTo(const TGalleryTemplate& gallery, std::ostream* os) {
    *os << gallery.Name;
}

TProcessResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    TProcessOptions options;
    options.SearchPath = true;
    return RunProcess(program, args, options);
}

// The files a run wrote into the folder, by name; the manifest and folders left out.
std::vector<std::string> WrittenFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != ".plintor-manifest")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasSummary(const std::string& messages, int written, int unchanged) {
    const std::regex line("(^|\n)" + std::to_string(written) + " written, " +
                          std::to_string(unchanged) + " unchanged, 0 stale(\r?\n|$)");
    return std::regex_search(messages, line);
}

std::string PostgreSQLBinDir() {
    const std::string text = ReadTestFile(std::string(PLINTOR_TEST_POSTGRESQL_DIR) + "/bindir");
    return text.substr(0, text.find('\n'));
}

class GalleryTest : public ::testing::TestWithParam<std::tuple<TGallerySource, TGalleryTemplate>> {
protected:
    // The databases are made once: the sources are only read.
    static void SetUpTestSuite() {
        Sources = new TTempDir();
        try {
            MakeSources();
        } catch (const std::exception& e) {
            SetUpError = e.what();
        }
    }
    static void MakeSources() {
        // The shop as a copy: the file in the repository is never opened.
        fs::copy_file(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite",
                      Sources->File("shop.sqlite"));
        // Firebird's EMPLOYEE sample ships as the gzipped script that creates it: a copy is
        // unpacked here and creates the database beside it.
        const std::string script = Sources->File("employee.sql");
        fs::copy_file(PLINTOR_TEST_EMPLOYEE_SQL, script + ".gz");
        TProcessResult unpacked = RunTool("gzip", {"-d", script + ".gz"});
        if (unpacked.ExitStatus != 0)
            throw std::runtime_error("gzip failed: " + unpacked.Stderr);
        std::string text = ReadTestFile(script);
        const std::string create = "create database 'employee.fdb';";
        const size_t at = text.find(create);
        if (at == std::string::npos)
            throw std::runtime_error("the EMPLOYEE script creates no database 'employee.fdb'");
        text.replace(at, create.size(), "create database '" + Sources->File("employee.fdb") + "';");
        WriteTestFile(script, text);
        TProcessResult created =
            RunProcess("/usr/bin/isql-fb", {"-q", "-b", "-user", "SYSDBA", "-i", script});
        if (created.ExitStatus != 0)
            throw std::runtime_error("isql-fb failed: " + created.Stdout + created.Stderr);

        if (PostgreSQLPort() != 0) {
            PostgreSQLRecreateDatabase(kOddNamesDatabase);
            PostgreSQLExecute(kOddNamesSchema, kOddNamesDatabase);
        }
        if (MariaDBPort() != 0)
            MariaDBExecute(
                "drop database if exists " + kMySQLDatabase + "; create database " +
                kMySQLDatabase + "; use " + kMySQLDatabase + ";\n" +
                ReadTestFile(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop-mysql.sql") +
                kMySQLTypes);
    }
    void SetUp() override { ASSERT_EQ(SetUpError, "") << "the databases could not be made"; }
    static void TearDownTestSuite() {
        delete Sources;
        Sources = nullptr;
    }

    static std::string Connection(const TGallerySource& source) {
        if (source.Name == kShop.Name)
            return "Database=" + Sources->File("shop.sqlite");
        if (source.Name == kEmployee.Name)
            return "Database=" + Sources->File("employee.fdb") +
                   ";UserName=SYSDBA;Password=masterkey";
        if (source.Name == kMySQL.Name)
            return MariaDBConnectionString(kMySQLDatabase);
        return PostgreSQLConnectionString(kOddNamesDatabase);
    }

    TProcessResult RunTemplate(const TGallerySource& source, const TGalleryTemplate& gallery) {
        return RunProcess(kPlintor, {"--run", "--template", kTemplates + gallery.Name + ".php",
                                     "--connected", "--adapter", source.Adapter, "--connection",
                                     Connection(source), "--output-dir", Dir.File("out")});
    }

    void CheckCpp(const std::vector<std::string>& files) {
        std::string all;
        for (const auto& file : files)
            all += "#include \"" + file + "\"\n";
        WriteTestFile(Dir.File("all.cpp"), all);
        TProcessResult r = RunTool("g++", {"-std=c++17", "-fsyntax-only", "-Wall", "-Wextra",
                                           "-Werror", "-I", Dir.File("out"), Dir.File("all.cpp")});
        EXPECT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
    }

    void CheckPython(const std::vector<std::string>& files) {
        std::vector<std::string> compile{"-m", "py_compile"};
        // Importing runs the @dataclass decorators, which check what compiling does not (a
        // field without a default after one with a default).
        std::vector<std::string> import{"-c",
                                        "import importlib, sys\n"
                                        "sys.path.insert(0, sys.argv[1])\n"
                                        "for name in sys.argv[2:]:\n"
                                        "    importlib.import_module(name)\n",
                                        Dir.File("out")};
        for (const auto& file : files) {
            compile.push_back(Dir.File("out/" + file));
            import.push_back(file.substr(0, file.size() - 3));
        }
        TProcessResult compiled = RunTool("python3", compile);
        EXPECT_EQ(compiled.ExitStatus, 0) << compiled.Stdout << compiled.Stderr;
        TProcessResult imported = RunTool("python3", import);
        EXPECT_EQ(imported.ExitStatus, 0) << imported.Stdout << imported.Stderr;
    }

    void CheckPhp(const std::vector<std::string>& files) {
        std::vector<std::string> all{"-d",
                                     "error_reporting=-1",
                                     "-d",
                                     "display_errors=stderr",
                                     "-r",
                                     "foreach (array_slice($argv, 1) as $f) require $f; "
                                     "echo 'loaded';"};
        for (const auto& file : files) {
            TProcessResult r =
                RunTool("php", {"-d", "error_reporting=-1", "-l", Dir.File("out/" + file)});
            EXPECT_EQ(r.ExitStatus, 0) << file << ": " << r.Stdout << r.Stderr;
            EXPECT_NE(r.Stdout.find("No syntax errors detected"), std::string::npos) << r.Stdout;
            EXPECT_EQ(r.Stderr, "") << file;
            all.push_back(Dir.File("out/" + file));
        }
        // Together, as an autoloader would load them: no two classes of one name.
        TProcessResult r = RunTool("php", all);
        EXPECT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
        EXPECT_EQ(r.Stdout, "loaded");
        EXPECT_EQ(r.Stderr, "");
    }

    void CheckPostgreSQL(const TGallerySource& source, const std::vector<std::string>& files) {
        PostgreSQLRecreateDatabase(kDdlDatabase);
        // In name order, each file on its own, as the files tell a user to load them.
        for (const auto& file : files) {
            TProcessResult r =
                RunProcess(PostgreSQLBinDir() + "/psql",
                           {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", PostgreSQLSocketFolder(),
                            "-p", std::to_string(PostgreSQLPort()), "-U", "postgres", "-d",
                            kDdlDatabase, "-f", Dir.File("out/" + file)});
            ASSERT_EQ(r.ExitStatus, 0) << file << ": " << r.Stdout << r.Stderr;
        }
        std::set<std::string> tables;
        std::string rows = PostgreSQLQuery("select table_name from information_schema.tables "
                                           "where table_schema = 'public'",
                                           kDdlDatabase);
        for (size_t start = 0, end; start < rows.size(); start = end + 1) {
            end = rows.find('\n', start);
            if (end == std::string::npos)
                end = rows.size();
            if (end > start)
                tables.insert(rows.substr(start, end - start));
        }
        EXPECT_EQ(tables, source.PostgreSQLTables);
        EXPECT_EQ(
            PostgreSQLQuery("select count(*) from pg_constraint where contype = 'f'", kDdlDatabase),
            std::to_string(source.ForeignKeys) + "\n");
    }

    static TTempDir* Sources;
    static std::string SetUpError;
    TTempDir Dir;
};

TTempDir* GalleryTest::Sources = nullptr;
std::string GalleryTest::SetUpError;

TEST_P(GalleryTest, WritesAFilePerTableThatItsLanguageAccepts) {
    const auto& [source, gallery] = GetParam();
    const bool needsServer =
        source.Name == kOddNames.Name || gallery.Check == TGalleryCheck::gcPostgreSQL;
    if (needsServer && PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    if (source.Name == kMySQL.Name && MariaDBPort() == 0)
        GTEST_SKIP() << kNoMariaDB;

    TProcessResult r = RunTemplate(source, gallery);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr << r.Stdout;
    const int expected =
        source.Tables + (gallery.WithViews ? source.Views : 0) + gallery.ExtraFiles;
    EXPECT_TRUE(HasSummary(r.Stderr, expected, 0)) << r.Stderr;

    const std::vector<std::string> files = WrittenFiles(Dir.File("out"));
    ASSERT_EQ(int(files.size()), expected) << r.Stdout;
    // The main output lists the files it wrote.
    std::vector<std::string> listed;
    for (size_t start = 0, end; start < r.Stdout.size(); start = end + 1) {
        end = r.Stdout.find('\n', start);
        listed.push_back(r.Stdout.substr(start, end - start));
        if (end == std::string::npos)
            break;
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, files);
    for (const auto& file : files)
        EXPECT_GT(fs::file_size(Dir.File("out/" + file)), 0u) << file;

    // The same schema gives the same bytes: a second run changes nothing.
    TProcessResult again = RunTemplate(source, gallery);
    ASSERT_EQ(again.ExitStatus, 0) << again.Stderr;
    EXPECT_TRUE(HasSummary(again.Stderr, 0, expected)) << again.Stderr;
    EXPECT_EQ(again.Stdout, r.Stdout);

    switch (gallery.Check) {
    case TGalleryCheck::gcCpp:
        CheckCpp(files);
        break;
    case TGalleryCheck::gcPython:
        CheckPython(files);
        break;
    case TGalleryCheck::gcPhp:
        CheckPhp(files);
        break;
    case TGalleryCheck::gcPostgreSQL:
        CheckPostgreSQL(source, files);
        break;
    case TGalleryCheck::gcFiles:
        break;
    }
}

std::string CaseName(const ::testing::TestParamInfo<GalleryTest::ParamType>& info) {
    std::string name = std::get<0>(info.param).Name + "_" + std::get<1>(info.param).Name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Templates, GalleryTest,
                         ::testing::Combine(::testing::Values(kShop, kEmployee, kMySQL, kOddNames),
                                            ::testing::ValuesIn(kGallery)),
                         CaseName);

} // namespace
