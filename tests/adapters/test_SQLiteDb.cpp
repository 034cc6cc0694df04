// The SQLite adapter against real database files made by the test (through Python's sqlite3).
#include "adapters/SQLiteAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/FieldRows.h"
#include "tests/support/SchemaModel.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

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
    // The file path and the script go to Python as separate argv entries, sys.argv[1] and
    // sys.argv[2], so blanks and quotes in either reach sqlite3 unchanged without shell quoting.
    // python3 is named bare, with SearchPath set in the options. sqlite3.connect creates the file
    // when it is missing, and executescript runs any number of statements from the one argument.
    const TProcessResult result = RunProcess("python3",
                                             {"-c",
                                              "import sqlite3, sys\n"
                                              "c = sqlite3.connect(sys.argv[1])\n"
                                              "c.executescript(sys.argv[2])\n"
                                              "c.commit()\n"
                                              "c.close()\n",
                                              file, script},
                                             options);
    // ASSERT_EQ in a void helper returns only from the helper, not from the calling test, so the
    // caller carries on after a failed creation. Python's stderr goes into the failure message.
    ASSERT_EQ(result.ExitStatus, 0) << result.Stderr;
}

// Bare names of the entries directly in the folder, without recursing. A set makes comparisons
// independent of the directory's iteration order. The tests use it to show that connecting left no
// new database, journal or link file behind.
std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Each statement is there for a case the tests check. There are type spellings with odd case,
// blanks and sizes, and a column K without any type. LINES declares its key in an order other than
// its columns. There are a rowid alias, an autoincrement table (which creates sqlite_sequence), a
// without-rowid table, quoted names with embedded quotes, and names of mixed case for sorting. A
// view and an index complete the set. analyze creates sqlite_stat1, so the listing test can show
// SQLite's own tables are hidden.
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

// One database file serves every test of the suite and is made once. Each test gets its own
// reader, connected in SetUp and disconnected in TearDown, so no connection state passes from one
// test to the next.
class SQLiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Heap-allocated so the temporary folder outlives each test and lasts until
        // TearDownTestSuite. If creation fails here, Dir is still set but holds no database, and
        // every test's Connect then fails to open it.
        Dir = new TTempDir;
        CreateSQLiteDatabase(Dir->File("schema.sqlite"), kSchema);
    }
    static void TearDownTestSuite() {
        delete Dir;
        // Reset to null after the delete so the static never points at a freed folder.
        Dir = nullptr;
    }
    void SetUp() override {
        // An absolute path, so no base folder is set for these tests.
        Reader.SetConnectionString("Database=" + Dir->File("schema.sqlite"));
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }

    static TTempDir* Dir;
    TSQLiteReader Reader;
};
TTempDir* SQLiteTest::Dir = nullptr;

TEST_F(SQLiteTest, TablesAndViewsSortedIgnoringCaseWithoutSQLiteOwnTables) {
    // Starts with a stale entry to show that GetTableNames replaces the list rather than appending
    // to it.
    std::vector<std::string> names{"stale"};
    // The order ignores case: ALPHA, alpha2, AUTO, beta. Byte order would instead put every
    // upper-case name before beta. The view is listed among the tables.
    Reader.GetTableNames(names);
    // sqlite_sequence (autoincrement) and sqlite_stat1 (analyze) exist but are not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "alpha2", "AUTO", "beta", "LINES", "NOKEY",
                                               "NOROWID", "O'Brien", "ROWID_ALIAS", "T_TYPES",
                                               "V_LINES"}));
}

TEST_F(SQLiteTest, DeclaredTypesInUpperCaseWithTheirSizesSplitOff) {
    TFieldList fields, keys;
    // Each row is the name, the declared type in upper case, then length, precision, scale, and
    // whether the column is not null. Runs of blanks collapse to one, as in UNSIGNED BIG INT.
    // Blanks inside the size are skipped, as in char( 8 ) giving 8. For NUMERIC and DECIMAL the
    // first number is both length and precision, while VARCHAR(30) gives only a length. K,
    // declared without a type, has an empty type name.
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

// SplitDeclaredType is static, so these cases need no database. Signs are read, so decimal(+10,-2)
// gives scale -2. A size that is not a number, as in (abc), gives zero. A number past the int
// range, as in CHAR(99999999999), is clamped to 2147483647. A missing closing parenthesis still
// yields the 5 of "my type(5". Tabs count as blanks when words are joined.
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
        // Each expectation names the declaration, so a failure shows which case broke.
        EXPECT_EQ(t.Name, c.Name) << c.Declared;
        EXPECT_EQ(t.Length, c.Length) << c.Declared;
        EXPECT_EQ(t.Precision, c.Precision) << c.Declared;
        EXPECT_EQ(t.Scale, c.Scale) << c.Declared;
    }
}

// Fields come in declared order and keys in key order. A rowid alias such as ROWID_ALIAS.ID is not
// marked not null, because it was not declared so, while the declared-not-null key columns are. A
// view and a missing table both give no key columns. The names come back unquoted, so "it""s" is
// read as it"s.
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
    // An unknown or malformed table name yields empty lists rather than an exception, since the
    // loop expects no throw.
    for (const auto& c : cases) {
        TFieldList fields, keys;
        Reader.GetFields(c.Table, fields);
        Reader.GetKeyFields(c.Table, keys);
        EXPECT_EQ(Rows(fields), c.Fields) << c.Table;
        EXPECT_EQ(Rows(keys), c.Keys) << c.Table;
    }
}

TEST_F(SQLiteTest, ColumnsReadAtOnceAsTableByTable) {
    // The count returned, 11, equals the number of tables and views the listing test expects.
    EXPECT_EQ(ExpectBulkMatchesPerTable(Reader), 11u);
    // SQLite finds a table by its name ignoring ASCII case, also its own tables.
    TTableList tables;
    // These names show how the bulk read finds a table. Each differs in case from its table or
    // names an internal or missing table. GetAllFields fills every TTableInfo at once, and the
    // per-table reads of the same names must agree with it.
    for (const std::string name :
         {"alpha", "ALPHA", "o'brien", "v_lines", "sqlite_sequence", "NO_SUCH_TABLE"})
        tables.push_back(std::make_unique<TTableInfo>(name));
    // ASSERT stops the test if the bulk read reports failure, before comparing lists it did not
    // fill.
    ASSERT_TRUE(Reader.GetAllFields(tables));
    for (const auto& table : tables) {
        TFieldList fields, keys;
        Reader.GetFields(table->TableName(), fields);
        Reader.GetKeyFields(table->TableName(), keys);
        EXPECT_EQ(Rows(table->Fields), Rows(fields)) << table->TableName();
        EXPECT_EQ(Rows(table->KeyFields), Rows(keys)) << table->TableName();
    }
    // "alpha" resolves to ALPHA, with its single column Y, not to alpha2.
    EXPECT_EQ(tables[0]->Fields.size(), 1u);
    // sqlite_sequence, found though it is not listed, has its two columns, name and seq.
    EXPECT_EQ(tables[4]->Fields.size(), 2u);
}

// Each name must make Connect throw EAbort after exactly one message box. The box starts with the
// fixed prefix and carries SQLite's own reason. ":memory:" is refused like a missing file instead
// of opening an in-memory database. A Disconnect after the failed Connect must not throw.
TEST(SQLiteDb, MissingFileIsAClearErrorAndNoFileIsCreated) {
    TTempDir dir;
    for (const std::string name : {"missing.sqlite", "blank here/missing.sqlite", ":memory:"}) {
        // Scoped to one iteration, so Shown holds only the boxes of this attempt.
        TScopedScriptedDialogs boxes;
        TSQLiteReader reader;
        reader.SetBaseFolder(dir.Path());
        reader.SetConnectionString("Database=" + name);
        EXPECT_THROW(reader.Connect(), EAbort) << name;
        // ASSERT rather than EXPECT, because the next line reads Shown[0].
        ASSERT_EQ(boxes->Shown.size(), 1u) << name;
        const std::string& text = boxes->Shown[0].Text;
        // rfind(prefix, 0) returns 0 exactly when the text starts with prefix, including its \r\n.
        EXPECT_EQ(text.rfind("Error: Cannot connect with selected dbExpress adapter\r\n", 0), 0u)
            << text;
        EXPECT_NE(text.find("unable to open database"), std::string::npos) << text;
        EXPECT_FALSE(reader.Connection().Connected());
        reader.Disconnect();
    }
    // Not even the "blank here" folder was created, so opening never creates a file or folder.
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());

    // No Database at all is no in-memory or temporary database either.
    TScopedScriptedDialogs boxes;
    TSQLiteReader reader;
    // A connection string with other items but no Database item.
    reader.SetConnectionString("UserName=x");
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_NE(boxes->Shown[0].Text.find("unable to open database"), std::string::npos);
}

// A relative Database value is taken from the base folder when one is set, subfolders included.
// Otherwise it is taken from the process's working folder. Each database holds one differently
// named table, so the listing proves which file was opened.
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
    // The working folder is process-wide; it is set back below so later tests see the previous
    // one.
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

// These folder names put double quotes at the start, inside and doubled, add a single quote, a tab
// and a leading blank, and use an '=' that could be taken for an item separator. Each one must
// open with no message box and leave nothing beside the database.
TEST(SQLiteDb, DatabasePathsWithBlanksAndQuotesOpen) {
    TTempDir dir;
    // Paths the backend cannot be given reach it through a link in a folder of the temporary
    // folder: a private one here, so that other programs' files do not count.
    std::filesystem::create_directory(dir.File("tmp"));
    // The value is copied into savedTmp before setenv, because setenv may invalidate the pointer
    // getenv returned. previousTmp is then used only to tell whether TMPDIR was set.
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
        // "Database=" + database is a std::string, so the loop sees no terminating NUL, as it
        // would over a bare literal.
        for (char c : "Database=" + database)
            item += c == '"' ? std::string("\"\"") : std::string(1, c);
        reader.SetConnectionString(item + "\"");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"T"}) << folder;
        reader.Disconnect();
        EXPECT_TRUE(boxes->Shown.empty()) << folder;
        // Only the database remains in its folder, with no journal or link beside it.
        EXPECT_EQ(FolderEntries(dir.File(folder)), std::set<std::string>{"shop db.sqlite"})
            << folder;
    }
    // A relative path that starts with a quote, from the base folder.
    {
        TSQLiteReader reader;
        reader.SetBaseFolder(dir.Path());
        // The item does not start with a quote, so the quote opening the value is read as the
        // first character of the folder "\"leading", not as quoting.
        reader.SetConnectionString("Database=\"leading/shop db.sqlite");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"T"});
        reader.Disconnect();
    }
    // Checked after every reader has disconnected, so each link made while connecting must be gone
    // by then.
    EXPECT_TRUE(FolderEntries(dir.File("tmp")).empty()) << "a link folder was left behind";
    // TMPDIR is set back to its saved value, or removed if it was unset before.
    if (previousTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// The mode 0444 makes the file read-only for ordinary users. The test reads tables, fields and
// keys, then requires a write through the same connection to fail. The file's bytes and the
// folder's entries must be unchanged afterwards, so opening created no journal or other file.
TEST(SQLiteDb, ReadOnlyFileOpensAndNothingIsWritten) {
    TTempDir dir;
    const std::string database = dir.File("locked.sqlite");
    CreateSQLiteDatabase(database, "create table T (ID integer primary key, NAME varchar(20));");
    ASSERT_EQ(::chmod(database.c_str(), 0444), 0);
    // Snapshots of the bytes and folder entries, taken before connecting, for the comparison after
    // Disconnect.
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
        // Open runs the statement, and a DDL statement must throw EDatabaseError on this
        // connection.
        EXPECT_THROW(write.Open(), EDatabaseError);
        reader.Disconnect();
    }
    EXPECT_EQ(ReadTestFile(database), before);
    EXPECT_EQ(FolderEntries(dir.Path()), entriesBefore);
    ::chmod(database.c_str(), 0644);
}

// A file that is not a database still connects, since SQLite reads its header only at the first
// statement. The first read must then fail with EDatabaseError, naming the read and giving
// SQLite's reason, and must leave the file untouched.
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

// The whole schema beyond columns and keys. SQLite has no comments and no enum types, and keeps
// no names of foreign keys.
const char* const kDetailsSchema = R"(
create table CUSTOMER (
  ID integer primary key,
  NAME varchar(60) not null default 'it''s new',
  EMAIL varchar(120),
  CREDIT numeric(15,2) default 0,
  BALANCE real default -1.5,
  CREATED timestamp default CURRENT_TIMESTAMP,
  DAY date default (date('now')),
  NOTE text default null,
  ANYTHING,
  REFERRER_ID integer references CUSTOMER on delete set null on update cascade
);
create unique index UQ_CUSTOMER_NAME_EMAIL on CUSTOMER (NAME, EMAIL);
create index "ix (customer), expr" on CUSTOMER (lower(EMAIL) collate nocase desc, ID,
  (CREDIT * 2), substr(NAME, 1, 3) asc);
create table ORDERS (
  REGION text not null,
  NO integer not null,
  CUSTOMER_ID integer not null,
  PAYER_ID integer references CUSTOMER (ID) on delete restrict,
  STATUS varchar(10) not null default 'new',
  primary key (NO, REGION),
  foreign key (CUSTOMER_ID) references customer (id) on delete cascade,
  unique (CUSTOMER_ID, NO)
);
create table ORDER_LINE (
  LINE_NO integer not null,
  ORDER_NO integer not null,
  ORDER_REGION text not null,
  QUANTITY integer not null default 1,
  primary key (ORDER_NO, ORDER_REGION, LINE_NO),
  constraint FK_LINE_ORDER foreign key (ORDER_REGION, ORDER_NO) references ORDERS (REGION, NO)
    on delete cascade on update cascade
);
create table archive (
  ORDER_NO integer,
  ORDER_REGION text,
  CUSTOMER_ID integer references customer (id) on delete set default,
  foreign key (ORDER_NO, ORDER_REGION) references orders
);
create table "Bücher's" ("Größe" integer default 'it''s' references CUSTOMER);
create view V_ORDERS as
  select o.NO, o.REGION, c.NAME as CUSTOMER_NAME from ORDERS o join CUSTOMER c on c.ID = o.CUSTOMER_ID;
create table K_ALIAS (ID INTEGER PRIMARY KEY, X);
create table K_AUTO (ID integer primary key autoincrement, X);
create table K_DESC_CONSTRAINT (ID Integer, X, primary key (ID desc));
create table K_DESC (ID INTEGER PRIMARY KEY DESC, X);
create table K_INT (ID INT PRIMARY KEY, X);
create table K_SIZED (ID INTEGER(8) PRIMARY KEY, X);
create table K_NOROWID (ID INTEGER PRIMARY KEY, X) without rowid;
create table K_PAIR (ID INTEGER, X INTEGER, primary key (ID, X));
)";

// Declarations and the kind each gives; the test's table has one column per declaration, named
// after it.
const std::pair<const char*, const char*> kKinds[] = {
    {"INTEGER", "integer"},
    {"int", "integer"},
    {"SMALLINT", "integer"},
    {"TINYINT", "integer"},
    {"TINYINT(1)", "integer"},
    {"MEDIUMINT", "integer"},
    {"INT2", "integer"},
    {"INT UNSIGNED", "integer"},
    {"BIGINT", "bigint"},
    {"INT8", "bigint"},
    {"UNSIGNED BIG INT", "bigint"},
    {"NUMERIC(15,2)", "decimal"},
    {"DECIMAL(10)", "decimal"},
    {"NUMERIC", "decimal"},
    {"REAL", "float"},
    {"FLOAT", "float"},
    {"DOUBLE", "float"},
    {"DOUBLE PRECISION", "float"},
    {"BOOLEAN", "bool"},
    {"BOOL", "bool"},
    {"VARCHAR(40)", "string"},
    {"character varying(20)", "string"},
    {"NVARCHAR(100)", "string"},
    {"VARYING CHARACTER(255)", "string"},
    {"NATIVE CHARACTER(70)", "string"},
    {"CHAR(2)", "string"},
    {"NCHAR", "string"},
    {"VARCHAR", "text"},
    {"TEXT", "text"},
    {"CLOB", "text"},
    {"BLOB", "binary"},
    {"VARBINARY(16)", "binary"},
    {"DATE", "date"},
    {"TIME", "time"},
    {"TIMESTAMP", "timestamp"},
    {"DATETIME", "timestamp"},
    {"UUID", "uuid"},
    {"JSON", "json"},
    {"", "other"},
    {"GEOMETRY", "other"},
};

// Reading the details costs three statements (indexes, column details, foreign keys) whatever
// the number of tables: each joins a pragma function against the schema table, so SQLite runs
// it per table inside the one statement. No statement names a table.
class SQLiteDetailsTest : public ::testing::Test {
protected:
    // T_KINDS has one column per kKinds entry, named by the declaration in double quotes and typed
    // by it. For example, {"INT UNSIGNED"} gives "INT UNSIGNED" INT UNSIGNED. Comparing addresses
    // with the first entry leaves out the leading comma, and no declaration contains a double
    // quote, so none needs doubling. The whole model is read once here, and the reader disconnects
    // before any test uses it.
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        std::string kinds = "create table T_KINDS (";
        for (const auto& [declared, kind] : kKinds)
            kinds += std::string(&declared != &kKinds[0].first ? ", " : "") + "\"" + declared +
                     "\" " + declared;
        // kDetailsSchema + kinds is a const char* plus a std::string, so the full script is a
        // std::string.
        CreateSQLiteDatabase(Dir->File("details.sqlite"), kDetailsSchema + kinds + ");");
        Model = new TDBInfo;
        TSQLiteReader reader;
        reader.SetConnectionString("Database=" + Dir->File("details.sqlite"));
        reader.Connect();
        ReadModel(reader, *Model);
        reader.Disconnect();
    }
    static void TearDownTestSuite() {
        // The model is freed before the folder that held its database.
        delete Model;
        Model = nullptr;
        delete Dir;
        Dir = nullptr;
    }

    static TTempDir* Dir;
    static TDBInfo* Model;
};
TTempDir* SQLiteDetailsTest::Dir = nullptr;
TDBInfo* SQLiteDetailsTest::Model = nullptr;

TEST_F(SQLiteDetailsTest, WhatTemplatesSee) {
    // Each case is a template expression run against the model, with the JSON text it must
    // produce. Fields('CUSTOMER')[8] is ANYTHING, the ninth declared column. Each K_ quadruple is
    // the first field's flag, the first key's flag, the second field's flag, and the count of
    // indexes. An alias key has no index, so the count is 0 for the aliases and 1 for the others.
    // K_DESC_CONSTRAINT is an alias through its table constraint despite DESC and the spelling
    // Integer. K_INT, K_SIZED and K_NOROWID are not aliases.
    const std::pair<std::string, std::string> cases[] = {
        // Defaults as declared, quotes and all; an explicit DEFAULT NULL is none. SQLite drops
        // the parentheses around an expression.
        {"array_column($DB->Fields('CUSTOMER'), 'DEFAULT', 'NAME')",
         R"J({"ID":null,"NAME":"'it''s new'","EMAIL":null,"CREDIT":"0","BALANCE":"-1.5",)J"
         R"J("CREATED":"CURRENT_TIMESTAMP","DAY":"date('now')","NOTE":null,"ANYTHING":null,)J"
         R"J("REFERRER_ID":null})J"},
        {"array_column($DB->Fields('Bücher\\'s'), 'DEFAULT', 'NAME')", R"J({"Größe":"'it''s'"})J"},
        // A column without a type or a default has nothing at all.
        {"$DB->Fields('CUSTOMER')[8]",
         R"J({"NAME":"ANYTHING","TYPE":"","LENGTH":0,"PRECISION":0,"SCALE":0,"NOT NULL":false,)J"
         R"J("DEFAULT":null,"AUTO_INCREMENT":false,"COMMENT":"","ENUM":[],"UNSIGNED":false,)J"
         R"J("KIND":"other"})J"},
        {"array_column($DB->Fields('CUSTOMER'), 'KIND', 'NAME')",
         R"J({"ID":"integer","NAME":"string","EMAIL":"string","CREDIT":"decimal",)J"
         R"J("BALANCE":"float","CREATED":"timestamp","DAY":"date","NOTE":"text",)J"
         R"J("ANYTHING":"other","REFERRER_ID":"integer"})J"},
        // No comments, no enums.
        {"array($DB->TableComment('CUSTOMER'), array_unique(array_column($DB->Fields('CUSTOMER'), "
         "'COMMENT')), array_column($DB->Fields('CUSTOMER'), 'ENUM'))",
         R"J(["",[""],[[],[],[],[],[],[],[],[],[],[]]])J"},
        // Only a rowid alias fills itself: one INTEGER key column of a rowid table, except the
        // "INTEGER PRIMARY KEY DESC" that SQLite keeps apart; the key entries carry it too.
        {"array_column($DB->Fields('CUSTOMER'), 'AUTO_INCREMENT', 'NAME')",
         R"J({"ID":true,"NAME":false,"EMAIL":false,"CREDIT":false,"BALANCE":false,)J"
         R"J("CREATED":false,"DAY":false,"NOTE":false,"ANYTHING":false,"REFERRER_ID":false})J"},
        {"array_map(function ($t) use ($DB) { return array($DB->Fields($t)[0]['AUTO_INCREMENT'], "
         "$DB->KeyFields($t)[0]['AUTO_INCREMENT'], $DB->Fields($t)[1]['AUTO_INCREMENT'], "
         "count($DB->Indexes($t))); }, array('K_ALIAS', 'K_AUTO', 'K_DESC_CONSTRAINT', 'K_DESC', "
         "'K_INT', 'K_SIZED', 'K_NOROWID', 'K_PAIR'))",
         "[[true,true,false,0],[true,true,false,0],[true,true,false,0],[false,false,false,1],"
         "[false,false,false,1],[false,false,false,1],[false,false,false,1],"
         "[false,false,false,1]]"},
        {"$DB->Indexes('K_PAIR')",
         R"J([{"NAME":"sqlite_autoindex_K_PAIR_1","COLUMNS":["ID","X"],"UNIQUE":true,)J"
         R"J("PRIMARY":true}])J"},
        // A self-reference to the primary key, its actions both ways.
        {"$DB->ForeignKeys('CUSTOMER')",
         R"J([{"NAME":"","COLUMNS":["REFERRER_ID"],"REF_TABLE":"CUSTOMER","REF_COLUMNS":["ID"],)J"
         R"J("ON_UPDATE":"CASCADE","ON_DELETE":"SET NULL"}])J"},
        // Two keys to the same table, in declaration order; the parent's names as the tables
        // have them, whatever case the declaration wrote.
        {"$DB->ForeignKeys('ORDERS')",
         R"J([{"NAME":"","COLUMNS":["PAYER_ID"],"REF_TABLE":"CUSTOMER","REF_COLUMNS":["ID"],)J"
         R"J("ON_UPDATE":"NO ACTION","ON_DELETE":"RESTRICT"},)J"
         R"J({"NAME":"","COLUMNS":["CUSTOMER_ID"],"REF_TABLE":"CUSTOMER","REF_COLUMNS":["ID"],)J"
         R"J("ON_UPDATE":"NO ACTION","ON_DELETE":"CASCADE"}])J"},
        // Composite keys in constraint order, not column order; one naming the parent's key
        // columns, one leaving them to the parent's primary key (in key order).
        {"$DB->ForeignKeys('ORDER_LINE')",
         R"J([{"NAME":"","COLUMNS":["ORDER_REGION","ORDER_NO"],"REF_TABLE":"ORDERS",)J"
         R"J("REF_COLUMNS":["REGION","NO"],"ON_UPDATE":"CASCADE","ON_DELETE":"CASCADE"}])J"},
        {"$DB->ForeignKeys('archive')",
         R"J([{"NAME":"","COLUMNS":["CUSTOMER_ID"],"REF_TABLE":"CUSTOMER","REF_COLUMNS":["ID"],)J"
         R"J("ON_UPDATE":"NO ACTION","ON_DELETE":"SET DEFAULT"},)J"
         R"J({"NAME":"","COLUMNS":["ORDER_NO","ORDER_REGION"],"REF_TABLE":"ORDERS",)J"
         R"J("REF_COLUMNS":["NO","REGION"],"ON_UPDATE":"NO ACTION","ON_DELETE":"NO ACTION"}])J"},
        // By referencing table ignoring case ("archive" before "Bücher's" before "CUSTOMER"),
        // then each table's keys in their own order.
        {"array_map(function ($k) { return $k['TABLE'] . ':' . implode(',', $k['COLUMNS']); }, "
         "$DB->References('CUSTOMER'))",
         R"J(["archive:CUSTOMER_ID","Bücher's:Größe","CUSTOMER:REFERRER_ID","ORDERS:PAYER_ID",)J"
         R"J("ORDERS:CUSTOMER_ID"])J"},
        {"array_map(function ($k) { return $k['TABLE'] . ':' . implode(',', $k['COLUMNS']); }, "
         "$DB->References('ORDERS'))",
         R"J(["archive:ORDER_NO,ORDER_REGION","ORDER_LINE:ORDER_REGION,ORDER_NO"])J"},
        {"$DB->References('ORDER_LINE')", "[]"},
        // A rowid alias key has no index; expressions as written, without their order and
        // collation.
        {"$DB->Indexes('CUSTOMER')",
         R"J([{"NAME":"ix (customer), expr","COLUMNS":["lower(EMAIL)","ID","(CREDIT * 2)",)J"
         R"J("substr(NAME, 1, 3)"],"UNIQUE":false,"PRIMARY":false},)J"
         R"J({"NAME":"UQ_CUSTOMER_NAME_EMAIL","COLUMNS":["NAME","EMAIL"],"UNIQUE":true,)J"
         R"J("PRIMARY":false}])J"},
        {"$DB->Indexes('ORDERS')",
         R"J([{"NAME":"sqlite_autoindex_ORDERS_1","COLUMNS":["NO","REGION"],"UNIQUE":true,)J"
         R"J("PRIMARY":true},)J"
         R"J({"NAME":"sqlite_autoindex_ORDERS_2","COLUMNS":["CUSTOMER_ID","NO"],"UNIQUE":true,)J"
         R"J("PRIMARY":false}])J"},
        // A view: its columns with the kinds of what they select, nothing else.
        {"array($DB->IsView('V_ORDERS'), $DB->IsView('ORDERS'), $DB->FieldNames('V_ORDERS'), "
         "array_column($DB->Fields('V_ORDERS'), 'KIND'), $DB->ForeignKeys('V_ORDERS'), "
         "$DB->Indexes('V_ORDERS'), $DB->KeyFields('V_ORDERS'))",
         R"J([true,false,["NO","REGION","CUSTOMER_NAME"],["integer","text","string"],[],[],[]])J"},
        {"array_keys(array_filter(array_column($DB->Fields('T_KINDS'), 'UNSIGNED', 'NAME')))",
         R"J(["INT UNSIGNED","UNSIGNED BIG INT"])J"},
    };
    // Every case is checked even after a failure, and each failure names its expression.
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(TemplateSees(*Model, expression), expected) << expression;
}

TEST_F(SQLiteDetailsTest, TheSameDeclarationGivesTheSameKindAsElsewhere) {
    // The expected JSON object maps each declaration, as column name, to its kind in kKinds order.
    // A comma is added once the text holds more than the opening brace.
    std::string expected = "{";
    for (const auto& [declared, kind] : kKinds)
        expected +=
            std::string(expected.size() > 1 ? "," : "") + "\"" + declared + "\":\"" + kind + "\"";
    EXPECT_EQ(TemplateSees(*Model, "array_column($DB->Fields('T_KINDS'), 'KIND', 'NAME')"),
              expected + "}");
}

TEST_F(SQLiteDetailsTest, ColumnsReadAtOnceAsTableByTable) {
    TSQLiteReader reader;
    reader.SetConnectionString("Database=" + Dir->File("details.sqlite"));
    reader.Connect();
    // The count compared equals every table and view in the model, the generated T_KINDS included.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), Model->Tables.size());
    reader.Disconnect();
}

TEST_F(SQLiteDetailsTest, TablesOutsideTheModelArePassedOverButStillNameTheirKeys) {
    // The parents are not in the model: the key without parent columns still gets the
    // parent's primary key, read from the database.
    TSQLiteReader reader;
    reader.SetConnectionString("Database=" + Dir->File("details.sqlite"));
    reader.Connect();
    TDBInfo model;
    // A model built by hand from per-table reads of three names, one of which does not exist.
    // GetSchemaDetails then runs over only these tables.
    for (const std::string name : {"archive", "ORDER_LINE", "NOT_THERE"}) {
        auto table = std::make_unique<TTableInfo>(name);
        reader.GetFields(name, table->Fields);
        reader.GetKeyFields(name, table->KeyFields);
        model.Tables.push_back(std::move(table));
    }
    reader.GetSchemaDetails(model.Tables);
    reader.Disconnect();
    // archive's second key names no parent columns, yet gets ORDERS's key NO, REGION, although
    // ORDERS is not in the model. References counts only keys from tables in the model: 1 for
    // CUSTOMER, from archive, and 2 for ORDERS. Tables keeps the model's order, NOT_THERE
    // included.
    EXPECT_EQ(TemplateSees(model,
                           "array(array_column($DB->ForeignKeys('archive'), 'REF_COLUMNS'), "
                           "count($DB->References('CUSTOMER')), count($DB->References('ORDERS')), "
                           "$DB->Tables(), array_column($DB->Indexes('ORDER_LINE'), 'NAME'))"),
              R"J([[["ID"],["NO","REGION"]],1,2,["archive","ORDER_LINE","NOT_THERE"],)J"
              R"J(["sqlite_autoindex_ORDER_LINE_1"]])J");
}

// The view V refers to the dropped table T, so reading its columns fails with "no such table".
// Each bulk read names in its message what it was reading. Both fail with an empty table list,
// since their statements run over the whole schema.
TEST(SQLiteDb, SchemaDetailsReadingThatFailsSaysWhatItRead) {
    TTempDir dir;
    CreateSQLiteDatabase(dir.File("broken.sqlite"),
                         "create table T (A integer); create view V as select A from T; "
                         "drop table T;");
    TSQLiteReader reader;
    reader.SetConnectionString("Database=" + dir.File("broken.sqlite"));
    reader.Connect();
    const std::pair<bool, std::string> cases[] = {
        {false, "Cannot read the column details of the schema: The statement failed: "},
        {true, "Cannot read the columns of the schema: The statement failed: "},
    };
    for (const auto& [columns, expected] : cases) {
        TTableList tables;
        try {
            // true calls GetAllFields and expects the "columns" prefix; false calls
            // GetSchemaDetails and expects the "column details" prefix.
            if (columns)
                reader.GetAllFields(tables);
            else
                reader.GetSchemaDetails(tables);
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message().rfind(expected, 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find("no such table"), std::string::npos) << e.Message();
        }
    }
    reader.Disconnect();
}

TEST(SQLiteDb, TheExampleDatabaseHasItsKeysIndexesAndDefaults) {
    // The committed file is made from examples/shop-sqlite.sql; this fails when it was not
    // made again after a change.
    TSQLiteReader reader;
    // PLINTOR_TEST_SOURCE_DIR comes from TestPaths.h and points at the source tree holding the
    // example database.
    reader.SetConnectionString("Database=" + std::string(PLINTOR_TEST_SOURCE_DIR) +
                               "/examples/shop.sqlite");
    reader.Connect();
    TDBInfo model;
    ReadModel(reader, model);
    // The bulk read is compared on the same connection after ReadModel, over the example's six
    // tables and views.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), 6u);
    reader.Disconnect();
    const std::pair<std::string, std::string> cases[] = {
        {"array_map(function ($k) { return implode(',', $k['COLUMNS']) . '>' . $k['REF_TABLE'] . "
         "'.' . implode(',', $k['REF_COLUMNS']) . ' ' . $k['ON_DELETE']; }, "
         "array_merge($DB->ForeignKeys('ORDERS'), $DB->ForeignKeys('ORDER_LINE')))",
         R"(["CUSTOMER_ID>CUSTOMER.ID CASCADE","ORDER_ID>ORDERS.ID CASCADE",)"
         R"("SKU>PRODUCT.SKU NO ACTION"])"},
        {"array_column($DB->Indexes('CUSTOMER'), 'UNIQUE', 'NAME')",
         R"({"UQ_CUSTOMER_EMAIL":true})"},
        {"array($DB->Fields('CUSTOMER')[0]['AUTO_INCREMENT'], "
         "$DB->Fields('ORDERS')[0]['AUTO_INCREMENT'], $DB->Fields('PRODUCT')[5]['DEFAULT'], "
         "$DB->Fields('ORDER_LINE')[3]['DEFAULT'], $DB->IsView('V_ORDER_TOTALS'))",
         R"([true,true,"'active'","1",true])"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(TemplateSees(model, expression), expected) << expression;
}

TEST(SQLiteIndexedTerms, Cases) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"CREATE INDEX I ON T (A, B DESC)", {"A", "B"}},
        {"CREATE UNIQUE INDEX \"a (b), c\" ON \"t (x\" (lower(A) COLLATE NOCASE DESC, A+1)",
         {"lower(A)", "A+1"}},
        {"create index i on t ( substr(a, 1, 2)  asc , (b || ',' || c) collate \"x y\" )",
         {"substr(a, 1, 2)", "(b || ',' || c)"}},
        {"create index i on t (coalesce(a, ')'), [odd (name)] desc)",
         {"coalesce(a, ')')", "[odd (name)]"}},
        {"create index i on t (a -- (a comment\n, /* ( */ b /* c */ desc) where a > 0", {"a", "b"}},
        {"create index i on t (\"it\"\"s (\" collate nocase, json_extract(j, '$.a''b'))",
         {"\"it\"\"s (\"", "json_extract(j, '$.a''b')"}},
        // A lone word that looks like an order stays: it is the term itself.
        {"create index i on t (desc)", {"desc"}},
        {"create index i on t", {}},
        {"", {}},
    };
    for (const auto& [sql, terms] : cases)
        EXPECT_EQ(TSQLiteReader::IndexedTerms(sql), terms) << sql;
}

TEST(SQLiteDb, HelpAndSample) {
    // The help and sample texts are static and fixed; the sample's relative path is taken from the
    // base folder, as tested above.
    EXPECT_EQ(TSQLiteReader::GetConnectionStringHelp(),
              "Database=PATH_TO_THE_DATABASE_FILE (relative to the project file's folder)");
    EXPECT_EQ(TSQLiteReader::GetConnectionStringSample(), "Database=shop.sqlite");
}

} // namespace
