// The SQLite adapter against real database files made by the test (through Python's sqlite3).
#include "adapters/SQLiteAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/FieldRows.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

namespace {

// Makes the database file from a script of statements; fails the test when that fails.
void CreateSQLiteDatabase(const std::string& file, const std::string& script) {
    TProcessOptions options;
    options.SearchPath = true;
    const TProcessResult result = RunProcess("python3",
                                             {"-c",
                                              "import sqlite3, sys\n"
                                              "c = sqlite3.connect(sys.argv[1])\n"
                                              "c.executescript(sys.argv[2])\n"
                                              "c.commit()\n"
                                              "c.close()\n",
                                              file, script},
                                             options);
    ASSERT_EQ(result.ExitStatus, 0) << result.Stderr;
}

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

const char* const kSchema = R"(
create table T_TYPES (A INTEGER, B int, C VARCHAR(30) not null, D NUMERIC(15,2), E TEXT,
  F BLOB, G REAL, H DOUBLE PRECISION, I BOOLEAN, J DATETIME, K, L decimal(10), M char( 8 ),
  N unsigned   big int);
create table LINES (NOTE text, ORDER_ID integer not null, LINE_NO integer not null,
  primary key (LINE_NO, ORDER_ID));
create table NOKEY (A integer, B text);
create table ROWID_ALIAS (ID INTEGER PRIMARY KEY, NAME text);
create table AUTO (ID integer primary key autoincrement, X text);
create table NOROWID (CODE text not null primary key, QTY int) without rowid;
create table "O'Brien" ("Mixed Case" integer not null primary key, "it""s" text);
create table beta (X integer);
create table ALPHA (Y integer);
create table "alpha2" (Y integer);
create view V_LINES as select NOTE, LINE_NO from LINES;
create index I_NOKEY on NOKEY (A);
insert into AUTO (X) values ('x');
analyze;
)";

class SQLiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        CreateSQLiteDatabase(Dir->File("schema.sqlite"), kSchema);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        Reader.SetConnectionString("Database=" + Dir->File("schema.sqlite"));
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }

    static TTempDir* Dir;
    TSQLiteReader Reader;
};
TTempDir* SQLiteTest::Dir = nullptr;

TEST_F(SQLiteTest, TablesAndViewsSortedIgnoringCaseWithoutSQLiteOwnTables) {
    std::vector<std::string> names{"stale"};
    Reader.GetTableNames(names);
    // sqlite_sequence (autoincrement) and sqlite_stat1 (analyze) exist but are not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "alpha2", "AUTO", "beta", "LINES", "NOKEY",
                                               "NOROWID", "O'Brien", "ROWID_ALIAS", "T_TYPES",
                                               "V_LINES"}));
}

TEST_F(SQLiteTest, DeclaredTypesInUpperCaseWithTheirSizesSplitOff) {
    TFieldList fields, keys;
    Reader.GetFields("T_TYPES", fields);
    Reader.GetKeyFields("T_TYPES", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{
                                {"A", "INTEGER", 0, 0, 0, false},
                                {"B", "INT", 0, 0, 0, false},
                                {"C", "VARCHAR", 30, 0, 0, true},
                                {"D", "NUMERIC", 15, 15, 2, false},
                                {"E", "TEXT", 0, 0, 0, false},
                                {"F", "BLOB", 0, 0, 0, false},
                                {"G", "REAL", 0, 0, 0, false},
                                {"H", "DOUBLE PRECISION", 0, 0, 0, false},
                                {"I", "BOOLEAN", 0, 0, 0, false},
                                {"J", "DATETIME", 0, 0, 0, false},
                                {"K", "", 0, 0, 0, false},
                                {"L", "DECIMAL", 10, 10, 0, false},
                                {"M", "CHAR", 8, 0, 0, false},
                                {"N", "UNSIGNED BIG INT", 0, 0, 0, false},
                            }));
    EXPECT_TRUE(keys.empty()) << "a rowid table without a declared key has no key columns";
}

TEST(SQLiteDeclaredType, Cases) {
    struct TCase {
        std::string Declared, Name;
        int Length, Precision, Scale;
    };
    const TCase cases[] = {
        {"VARCHAR(30)", "VARCHAR", 30, 0, 0},
        {"numeric(15,2)", "NUMERIC", 15, 15, 2},
        {"NUMERIC( 15 , 2 )", "NUMERIC", 15, 15, 2},
        {"decimal(+10,-2)", "DECIMAL", 10, 10, -2},
        {"", "", 0, 0, 0},
        {"  int  ", "INT", 0, 0, 0},
        {"double\t  precision", "DOUBLE PRECISION", 0, 0, 0},
        {"varchar(abc)", "VARCHAR", 0, 0, 0},
        {"CHAR(99999999999)", "CHAR", 2147483647, 0, 0},
        {"my type(5", "MY TYPE", 5, 0, 0},
    };
    for (const auto& c : cases) {
        const auto t = TSQLiteReader::SplitDeclaredType(c.Declared);
        EXPECT_EQ(t.Name, c.Name) << c.Declared;
        EXPECT_EQ(t.Length, c.Length) << c.Declared;
        EXPECT_EQ(t.Precision, c.Precision) << c.Declared;
        EXPECT_EQ(t.Scale, c.Scale) << c.Declared;
    }
}

TEST_F(SQLiteTest, KeyColumnsInKeyOrder) {
    struct TCase {
        std::string Table;
        std::vector<TFieldRow> Fields, Keys;
    };
    const TCase cases[] = {
        {"LINES",
         {{"NOTE", "TEXT", 0, 0, 0, false},
          {"ORDER_ID", "INTEGER", 0, 0, 0, true},
          {"LINE_NO", "INTEGER", 0, 0, 0, true}},
         // The key's order, not the columns' order.
         {{"LINE_NO", "INTEGER", 0, 0, 0, true}, {"ORDER_ID", "INTEGER", 0, 0, 0, true}}},
        {"NOKEY", {{"A", "INTEGER", 0, 0, 0, false}, {"B", "TEXT", 0, 0, 0, false}}, {}},
        {"ROWID_ALIAS",
         {{"ID", "INTEGER", 0, 0, 0, false}, {"NAME", "TEXT", 0, 0, 0, false}},
         {{"ID", "INTEGER", 0, 0, 0, false}}},
        {"AUTO",
         {{"ID", "INTEGER", 0, 0, 0, false}, {"X", "TEXT", 0, 0, 0, false}},
         {{"ID", "INTEGER", 0, 0, 0, false}}},
        {"NOROWID",
         {{"CODE", "TEXT", 0, 0, 0, true}, {"QTY", "INT", 0, 0, 0, false}},
         {{"CODE", "TEXT", 0, 0, 0, true}}},
        {"O'Brien",
         {{"Mixed Case", "INTEGER", 0, 0, 0, true}, {"it\"s", "TEXT", 0, 0, 0, false}},
         {{"Mixed Case", "INTEGER", 0, 0, 0, true}}},
        {"V_LINES", {{"NOTE", "TEXT", 0, 0, 0, false}, {"LINE_NO", "INTEGER", 0, 0, 0, false}}, {}},
        {"NO_SUCH_TABLE", {}, {}},
        // Table names are values, never statement text.
        {"x') union select 1, 2, 3 --", {}, {}},
    };
    for (const auto& c : cases) {
        TFieldList fields, keys;
        Reader.GetFields(c.Table, fields);
        Reader.GetKeyFields(c.Table, keys);
        EXPECT_EQ(Rows(fields), c.Fields) << c.Table;
        EXPECT_EQ(Rows(keys), c.Keys) << c.Table;
    }
}

TEST(SQLiteDb, MissingFileIsAClearErrorAndNoFileIsCreated) {
    TTempDir dir;
    for (const std::string name : {"missing.sqlite", "blank here/missing.sqlite", ":memory:"}) {
        TScopedScriptedDialogs boxes;
        TSQLiteReader reader;
        reader.SetBaseFolder(dir.Path());
        reader.SetConnectionString("Database=" + name);
        EXPECT_THROW(reader.Connect(), EAbort) << name;
        ASSERT_EQ(boxes->Shown.size(), 1u) << name;
        const std::string& text = boxes->Shown[0].Text;
        EXPECT_EQ(text.rfind("Error: Cannot connect with selected dbExpress adapter\r\n", 0), 0u)
            << text;
        EXPECT_NE(text.find("unable to open database"), std::string::npos) << text;
        EXPECT_FALSE(reader.Connection().Connected());
        reader.Disconnect();
    }
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());

    // No Database at all is no in-memory or temporary database either.
    TScopedScriptedDialogs boxes;
    TSQLiteReader reader;
    reader.SetConnectionString("UserName=x");
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_NE(boxes->Shown[0].Text.find("unable to open database"), std::string::npos);
}

TEST(SQLiteDb, RelativeDatabaseFilesAreTakenFromTheBaseFolder) {
    TTempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    CreateSQLiteDatabase(dir.File("beside.sqlite"), "create table BESIDE (ID integer);");
    CreateSQLiteDatabase(dir.File("sub/below.sqlite"), "create table BELOW (ID integer);");
    const std::pair<std::string, std::string> cases[] = {{"beside.sqlite", "BESIDE"},
                                                         {"sub/below.sqlite", "BELOW"}};
    for (const auto& [database, table] : cases) {
        TSQLiteReader reader;
        reader.SetBaseFolder(dir.Path());
        reader.SetConnectionString("Database=" + database);
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{table}) << database;
        reader.Disconnect();
    }
    // Without a base folder, from the working folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    {
        TSQLiteReader reader;
        reader.SetConnectionString("Database=sub/below.sqlite");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"BELOW"});
        reader.Disconnect();
    }
    std::filesystem::current_path(previous);
}

TEST(SQLiteDb, DatabasePathsWithBlanksAndQuotesOpen) {
    TTempDir dir;
    // Paths the backend cannot be given reach it through a link in a folder of the temporary
    // folder: a private one here, so that other programs' files do not count.
    std::filesystem::create_directory(dir.File("tmp"));
    const char* previousTmp = std::getenv("TMPDIR");
    const std::string savedTmp = previousTmp ? previousTmp : "";
    ::setenv("TMPDIR", dir.File("tmp").c_str(), 1);
    for (const std::string folder :
         {"blank only", "two  blanks", "no\"blank", "\"leading", "it's \"both\" here", "\" both",
          " leading blank", "tab\there", "equals=sign x"}) {
        std::filesystem::create_directory(dir.File(folder));
        const std::string database = dir.File(folder) + "/shop db.sqlite";
        CreateSQLiteDatabase(database, "create table T (ID integer);");
        TScopedScriptedDialogs boxes;
        TSQLiteReader reader;
        // The item in double quotes, its own double quotes doubled.
        std::string item = "\"";
        for (char c : "Database=" + database)
            item += c == '"' ? std::string("\"\"") : std::string(1, c);
        reader.SetConnectionString(item + "\"");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"T"}) << folder;
        reader.Disconnect();
        EXPECT_TRUE(boxes->Shown.empty()) << folder;
        EXPECT_EQ(FolderEntries(dir.File(folder)), std::set<std::string>{"shop db.sqlite"})
            << folder;
    }
    // A relative path that starts with a quote, from the base folder.
    {
        TSQLiteReader reader;
        reader.SetBaseFolder(dir.Path());
        reader.SetConnectionString("Database=\"leading/shop db.sqlite");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"T"});
        reader.Disconnect();
    }
    EXPECT_TRUE(FolderEntries(dir.File("tmp")).empty()) << "a link folder was left behind";
    if (previousTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(SQLiteDb, ReadOnlyFileOpensAndNothingIsWritten) {
    TTempDir dir;
    const std::string database = dir.File("locked.sqlite");
    CreateSQLiteDatabase(database, "create table T (ID integer primary key, NAME varchar(20));");
    ASSERT_EQ(::chmod(database.c_str(), 0444), 0);
    const std::string before = ReadTestFile(database);
    const auto entriesBefore = FolderEntries(dir.Path());
    {
        TSQLiteReader reader;
        reader.SetConnectionString("Database=" + database);
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"T"});
        TFieldList fields, keys;
        reader.GetFields("T", fields);
        reader.GetKeyFields("T", keys);
        EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{{"ID", "INTEGER", 0, 0, 0, false},
                                                        {"NAME", "VARCHAR", 20, 0, 0, false}}));
        EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"ID", "INTEGER", 0, 0, 0, false}}));
        // The connection itself cannot write, whoever runs the test (root ignores 0444).
        TSQLQuery write(reader.Connection());
        write.SQL = "create table W (A integer)";
        EXPECT_THROW(write.Open(), EDatabaseError);
        reader.Disconnect();
    }
    EXPECT_EQ(ReadTestFile(database), before);
    EXPECT_EQ(FolderEntries(dir.Path()), entriesBefore);
    ::chmod(database.c_str(), 0644);
}

TEST(SQLiteDb, FileThatIsNoDatabaseFailsTheFirstReadWithSQLiteReason) {
    TTempDir dir;
    WriteTestFile(dir.File("notes.sqlite"), "these are not the tables you are looking for\n");
    const std::string before = ReadTestFile(dir.File("notes.sqlite"));
    TSQLiteReader reader;
    reader.SetConnectionString("Database=" + dir.File("notes.sqlite"));
    reader.Connect();
    std::vector<std::string> names;
    try {
        reader.GetTableNames(names);
        ADD_FAILURE() << "no error";
    } catch (const EConnectionLost& e) {
        ADD_FAILURE() << "not a lost connection: " << e.Message();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot read the list of tables: The statement failed: ", 0),
                  0u)
            << e.Message();
        EXPECT_NE(e.Message().find("file is not a database"), std::string::npos) << e.Message();
    }
    reader.Disconnect();
    EXPECT_EQ(ReadTestFile(dir.File("notes.sqlite")), before);
}

TEST(SQLiteDb, HelpAndSample) {
    EXPECT_EQ(TSQLiteReader::GetConnectionStringHelp(),
              "Database=PATH_TO_THE_DATABASE_FILE (relative to the project file's folder)");
    EXPECT_EQ(TSQLiteReader::GetConnectionStringSample(), "Database=shop.sqlite");
}

} // namespace
