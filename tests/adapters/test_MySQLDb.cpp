// The MySQL adapter against the test run's own MariaDB server.
#include "adapters/MySQLAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/AdapterReads.h"
#include "tests/support/FieldRows.h"
#include "tests/support/MariaDB.h"
#include "tests/support/SchemaModel.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {


// Fixture for the plain reads: one shared schema with mixed-case table names, a view, a composite
// key whose columns are not the leading ones, and a quote inside a table name; every test gets its
// own connected reader.
class MySQLTest : public ::testing::Test {
protected:
    // Builds the schema once for the whole suite; without a server it returns early and SetUp then
    // skips each test, so no test runs against a missing database.
    static void SetUpTestSuite() {
        if (MariaDBPort() == 0)
            return;
        // The names differ in case ("Apple", "banana", "CHERRY") so the sorted list shows whether
        // the sort ignores case; order_line declares id and line third and fourth but makes them
        // the primary key.
        MariaDBExecute(R"(
            drop database if exists plintor_schema;
            create database plintor_schema;
            use plintor_schema;
            create table Apple (id int);
            create table banana (id int);
            create table CHERRY (id int);
            create view apricot_v as select id from Apple;
            create table order_line (note varchar(30), amount decimal(15,2) not null,
              id int not null, line int not null, body text, created datetime,
              bin varbinary(16), primary key (id, line));
            create table `o'neil` (k int not null primary key);)");
    }
    // Connects before every test and TearDown disconnects, so no test depends on the state another
    // test left on the connection.
    void SetUp() override {
        if (MariaDBPort() == 0)
            GTEST_SKIP() << "no MariaDB server could be started on this machine";
        Reader.SetConnectionString(MariaDBConnectionString("plintor_schema"));
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }
    TMySQLReader Reader;
};

// The view "apricot_v" sorts between "Apple" and "banana", so tables and views come back as one
// list, and "o'neil" sorts before "order_line" because the quote character is below 'r'.
TEST_F(MySQLTest, TablesAndViewsSortedIgnoringCase) {
    std::vector<std::string> names;
    Reader.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apricot_v", "banana", "CHERRY",
                                               "o'neil", "order_line"}));
}

// The rows must match the declarations one by one: varchar(30) gives 30, decimal(15,2) gives 15,
// 15, 2 and int gives 10, 10, 0. The last flag is true only for the NOT NULL columns amount, id
// and line.
TEST_F(MySQLTest, ColumnsAndCompositeKeyInNonLeadingColumns) {
    TFieldList fields, keys;
    Reader.GetFields("order_line", fields);
    Reader.GetKeyFields("order_line", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{
                                {"note", "VARCHAR", 30, 0, 0, false},
                                {"amount", "DECIMAL", 15, 15, 2, true},
                                {"id", "INT", 10, 10, 0, true},
                                {"line", "INT", 10, 10, 0, true},
                                {"body", "TEXT", 65535, 0, 0, false},
                                {"created", "DATETIME", 0, 0, 0, false},
                                {"bin", "VARBINARY", 16, 0, 0, false},
                            }));
    // The key comes back as id then line, in key order, though neither is the first column of the
    // table.
    EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"id", "INT", 10, 10, 0, true},
                                                  {"line", "INT", 10, 10, 0, true}}));
}

// Covers three edge cases: a table without a primary key yields no key fields, a name containing a
// quote still finds its single column and key, and a name built like a condition matches no table.
TEST_F(MySQLTest, TablesWithoutKeyViewsAndQuotedNames) {
    TFieldList fields, keys;
    Reader.GetFields("banana", fields);
    Reader.GetKeyFields("banana", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{{"id", "INT", 10, 10, 0, false}}));
    EXPECT_TRUE(keys.empty());

    fields.clear();
    keys.clear();
    Reader.GetFields("o'neil", fields);
    Reader.GetKeyFields("o'neil", keys);
    EXPECT_EQ(fields.size(), 1u);
    EXPECT_EQ(keys.size(), 1u);

    fields.clear();
    // If the name were pasted into the statement text, this string would turn the condition true
    // and return columns; an empty result shows it is passed as a value.
    Reader.GetFields("x' or '1'='1", fields);
    EXPECT_TRUE(fields.empty()) << "the name is a value, not a part of the statement";
}

// The six tables and views of the fixture schema must give the same columns whether read in one go
// or table by table.
TEST_F(MySQLTest, ColumnsReadAtOnceAsTableByTable) {
    EXPECT_EQ(ExpectBulkMatchesPerTable(Reader), 6u);
}

// On a server that tells table names apart by case (lower_case_table_names 0), "t1" and "T1"
// are two tables, and "é" is not "e": each gets its own columns, read at once as table by table.
TEST(MySQLDb, TablesWhoseNamesDifferInCaseReadAtOnceAsTableByTable) {
    // Each stand-alone test repeats the fixture's skip, since it has no SetUp of its own.
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // The server's answer arrives as text with a trailing newline, so only the exact string "0\n"
    // counts as case-sensitive names.
    if (MariaDBQuery("select @@lower_case_table_names") != "0\n")
        GTEST_SKIP() << "the server does not tell table names apart by case";
    // t1 and T1 differ only in case, `é` and e differ only in accent, giving four tables; T1 also
    // declares its key (d, c) in the opposite order to its columns.
    MariaDBExecute("drop database if exists plintor_case; create database plintor_case;"
                   "use plintor_case; create table t1 (a int not null primary key, b text);"
                   "create table T1 (c int not null, d bigint not null, primary key (d, c));"
                   "create table `é` (x int primary key); create table e (y int primary key);");
    TMySQLReader reader;
    reader.SetConnectionString(MariaDBConnectionString("plintor_case"));
    reader.Connect();
    // All four tables must be counted apart, so neither the pair t1/T1 nor the pair `é`/e may be
    // merged when the bulk read groups columns by table.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), 4u);
    reader.Disconnect();
}

// A failed connect must throw EAbort, show exactly one box, pass on the server's reason and keep
// the password out of the text.
TEST(MySQLDb, WrongPasswordShowsOneBoxWithoutThePassword) {
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // The scripted dialogs record each box instead of showing it, so the test can count the boxes
    // and read their text.
    TScopedScriptedDialogs boxes;
    TMySQLReader reader;
    reader.SetConnectionString(MariaDBConnectionString("mysql", "WrongPass77"));
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    const std::string& text = boxes->Shown[0].Text;
    // rfind with a start position of 0 only checks the start of the string, so a result of 0 means
    // the text begins with this prefix.
    EXPECT_EQ(text.rfind("Error: Cannot connect with selected dbExpress adapter\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
    EXPECT_EQ(text.find("WrongPass77"), std::string::npos) << text;
    // After the failure the connection is left closed; Disconnect is still called to check that it
    // copes with a connection that never opened.
    EXPECT_FALSE(reader.Connection().Connected());
    reader.Disconnect();
}

// The password in SQL, 'it''s a "pw" \\x', is it's a "pw" \x once the server has read it, the same
// text as the C++ literal in the connection string, so the reader must pass the quote, the blanks
// and the backslash through unchanged.
TEST(MySQLDb, PasswordsWithQuotesBlanksAndBackslashesReachTheServer) {
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    MariaDBExecute("drop user if exists 'odd'@'127.0.0.1';"
                   "create user 'odd'@'127.0.0.1' identified by 'it''s a \"pw\" \\\\x';");
    TScopedScriptedDialogs boxes;
    TMySQLReader reader;
    reader.SetConnectionString("Database=information_schema;HostName=127.0.0.1:" +
                               std::to_string(MariaDBPort()) +
                               ";UserName=odd;Password=it's a \"pw\" \\x");
    reader.Connect();
    EXPECT_TRUE(reader.Connection().Connected());
    // A successful connect shows no box at all.
    EXPECT_TRUE(boxes->Shown.empty());
    reader.Disconnect();
}

// Stops a server between two reads on one open connection; the read that follows must report a
// lost connection and no crash may occur afterwards.
TEST(MySQLDb, ServerStoppedInTheMiddleOfASchemaRead) {
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // A server of its own, so that stopping it disturbs no other test.
    const std::string dir = std::string(PLINTOR_TEST_MARIADB_DIR) + "-stopped";
    const std::string script = std::string(PLINTOR_TEST_SOURCE_DIR) + "/tests/support/mariadb.sh";
    // Starts a second server in its own "-stopped" directory through the support script; the test
    // cannot go on without it.
    ASSERT_EQ(RunProcess(script, {"start", dir}).ExitStatus, 0);
    const std::string port = ReadTestFile(dir + "/port");
    // Creates the schema s with two tables as root over the second server's socket, before any
    // reader connects.
    RunProcess("/usr/bin/mariadb", {"--no-defaults", "--socket=" + dir + "/mysqld.sock", "-uroot",
                                    "-e", "create database s; create table s.t1 (a int); "
                                          "create table s.t2 (b int);"});
    TScopedScriptedDialogs boxes;
    {
        TMySQLReader reader;
        // The port file ends with a newline; substr keeps only the text before it, and would keep
        // the whole text if there were no newline.
        reader.SetConnectionString("Database=s;HostName=127.0.0.1:" + port.substr(0, port.find('\n')) +
                                   ";UserName=plintor;Password=plintor-test-pw");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        // The first read succeeds while the server still runs, so the failure that follows is due
        // to the stop alone.
        EXPECT_EQ(names.size(), 2u);
        // Stops the server between the two reads while the reader still believes it is connected.
        RunProcess(script, {"stop", dir});
        TFieldList fields;
        try {
            reader.GetFields("t1", fields);
            ADD_FAILURE() << "no error from a stopped server";
        } catch (const EConnectionLost& e) {
            const std::string prefix = "Cannot read the columns of table \"t1\": The connection to "
                                       "the database was lost: ";
            EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), prefix.size()) << "the client's own message follows";
            EXPECT_EQ(e.Message().find("plintor-test-pw"), std::string::npos);
        }
        // Disconnecting after a lost connection must leave the reader plainly disconnected.
        reader.Disconnect();
        EXPECT_FALSE(reader.Connection().Connected());
    }
    // Reconnecting now fails with the one box; nothing crashed on the way.
    TMySQLReader again;
    again.SetConnectionString("Database=s;HostName=127.0.0.1:" + port.substr(0, port.find('\n')) +
                              ";UserName=plintor;Password=plintor-test-pw");
    // Connecting to the stopped server now fails with EAbort and the only box of the test, because
    // the failed read showed none.
    EXPECT_THROW(again.Connect(), EAbort);
    EXPECT_EQ(boxes->Shown.size(), 1u);
}

// Each case makes one read fail in one of two ways and checks the exception's type, the prefix of
// its message, that the server's text follows it, and that the password never appears.
TEST(MySQLDb, FailedReadsSayWhatWasReadAndWhetherTheConnectionOrTheStatementFailed) {
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // The server refuses a statement beyond the account's hourly allowance and keeps the
    // connection; killing the account's connections loses them.
    MariaDBExecute("drop database if exists plintor_failures; create database plintor_failures;"
                   "create table plintor_failures.t1 (a int not null primary key);"
                   "drop user if exists 'plintor_limited'@'127.0.0.1';"
                   "create user 'plintor_limited'@'127.0.0.1' identified by 'Limited-pw7' "
                   "with max_queries_per_hour 1;"
                   "grant select on plintor_failures.* to 'plintor_limited'@'127.0.0.1';");
    // The two message parts that tell a lost connection from a refused statement; each expected
    // message is a read's own prefix followed by one of them.
    const std::string lost = "The connection to the database was lost: ";
    const std::string failed = "The statement failed: ";
    // Tables, Columns and KeyColumns are each tried once refused and once lost; AllColumns appears
    // in both forms at the end.
    const struct {
        // The read to attempt, passed to the Read helper.
        TRead Read;
        // True when the case kills the connection, false when the server refuses the statement;
        // this also picks the exception type expected.
        bool ConnectionLost;
        // The text the message must start with.
        std::string Expected;
    } cases[] = {
        {TRead::Tables, false, "Cannot read the list of tables: " + failed},
        {TRead::Columns, false, "Cannot read the columns of table \"t1\": " + failed},
        {TRead::KeyColumns, false, "Cannot read the primary key of table \"t1\": " + failed},
        {TRead::Tables, true, "Cannot read the list of tables: " + lost},
        {TRead::Columns, true, "Cannot read the columns of table \"t1\": " + lost},
        {TRead::KeyColumns, true, "Cannot read the primary key of table \"t1\": " + lost},
        {TRead::AllColumns, false, "Cannot read the columns of the schema: " + failed},
        {TRead::AllColumns, true, "Cannot read the columns of the schema: " + lost},
    };
    // Every case gets a fresh reader and dialog recorder, so one case's failure cannot carry over
    // into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        // Resets the hourly counters, so each case starts with its single statement still allowed.
        MariaDBExecute("flush user_resources");
        TScopedScriptedDialogs boxes;
        TMySQLReader reader;
        reader.SetConnectionString(
            "Database=plintor_failures;HostName=127.0.0.1:" + std::to_string(MariaDBPort()) +
            ";UserName=plintor_limited;Password=Limited-pw7");
        reader.Connect();
        // For a lost connection the account's sessions are killed; otherwise a different read uses
        // up the one statement of the hour, so the read under test is the refused second
        // statement.
        if (c.ConnectionLost) {
            // Kills every connection the limited account has open, here the reader's only one.
            MariaDBExecute("kill connection user 'plintor_limited'");
            // The kill takes effect asynchronously; the loop polls up to 100 times at 20 ms, about
            // two seconds, until the process list shows no session left for the account.
            for (int i = 0; i < 100 && MariaDBQuery("select count(*) from information_schema."
                                                    "processlist where user = "
                                                    "'plintor_limited'") != "0\n";
                 ++i)
                ::usleep(20000);
        } else {
            // The one statement of the hour goes to another read.
            Read(reader, c.Read == TRead::Tables ? TRead::Columns : TRead::Tables);
        }
        try {
            Read(reader, c.Read);
            ADD_FAILURE() << "the read did not fail";
        } catch (const EDatabaseError& e) {
            // The dynamic_cast tells the EConnectionLost subtype from a plain EDatabaseError; a
            // refused statement must not come back as a lost connection.
            EXPECT_EQ(dynamic_cast<const EConnectionLost*>(&e) != nullptr, c.ConnectionLost);
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), c.Expected.size()) << "the server's own message follows";
            // Only a refused statement carries the server's text about the hourly limit; a killed
            // connection has a different reason.
            if (!c.ConnectionLost) {
                EXPECT_NE(e.Message().find("max_queries_per_hour"), std::string::npos)
                    << e.Message();
            }
            EXPECT_EQ(e.Message().find("Limited-pw7"), std::string::npos) << e.Message();
        }
        reader.Disconnect();
        // A failed read only throws, and the caller decides what to show.
        EXPECT_TRUE(boxes->Shown.empty()) << "a failed read shows no box of its own";
    }
}

// What each declaration is to a template, whatever the database: the columns of table "kinds".
// A column's kind, then " unsigned" for MySQL's unsigned numbers.
const struct {
    // Name of the column in table "kinds".
    const char* Column;
    // Text pasted after the name into the CREATE TABLE statement.
    const char* Declaration;
    // The kind a template must see, with " unsigned" added for unsigned columns.
    const char* Kind;
} kKindCases[] = {
    {"c_tinyint", "tinyint", "integer"},
    {"c_smallint", "smallint", "integer"},
    {"c_mediumint", "mediumint", "integer"},
    {"c_int", "int", "integer"},
    {"c_integer", "INTEGER", "integer"},
    {"c_uint", "int unsigned", "integer unsigned"},
    {"c_zerofill", "smallint(5) zerofill", "integer unsigned"},
    {"c_year", "year", "integer"},
    {"c_bigint", "BIGINT", "bigint"},
    {"c_ubigint", "bigint unsigned", "bigint unsigned"},
    {"c_decimal", "decimal(9,3)", "decimal"},
    {"c_numeric", "NUMERIC(15,2)", "decimal"},
    {"c_float", "float", "float"},
    {"c_double", "double", "float"},
    {"c_real", "real", "float"},
    {"c_double_precision", "double precision", "float"},
    {"c_boolean", "BOOLEAN", "bool"},
    {"c_tinyint1", "tinyint(1)", "bool"},
    {"c_bit1", "bit(1)", "bool"},
    {"c_bit8", "bit(8)", "binary"},
    {"c_char", "char(2)", "string"},
    {"c_char_bare", "char", "string"},
    {"c_varchar", "VARCHAR(40)", "string"},
    {"c_tinytext", "tinytext", "text"},
    {"c_text", "TEXT", "text"},
    {"c_mediumtext", "mediumtext", "text"},
    {"c_longtext", "longtext", "text"},
    {"c_binary", "binary(4)", "binary"},
    {"c_varbinary", "varbinary(16)", "binary"},
    {"c_tinyblob", "tinyblob", "binary"},
    {"c_blob", "blob", "binary"},
    {"c_mediumblob", "mediumblob", "binary"},
    {"c_longblob", "longblob", "binary"},
    {"c_date", "date", "date"},
    {"c_time", "time", "time"},
    {"c_datetime", "datetime", "timestamp"},
    {"c_timestamp", "TIMESTAMP null", "timestamp"},
    {"c_enum", "enum('a','b')", "enum"},
    {"c_set", "set('p','q')", "enum"},
    {"c_json", "json", "json"},
    {"c_uuid", "uuid", "uuid"},
    {"c_geometry", "geometry", "other"},
    {"c_point", "point", "other"},
    {"c_inet6", "inet6", "other"},
};

// One small schema with what templates are told beyond columns and keys, read once as a
// connected run reads it. MariaDB has no expression indexes (an index over a generated column
// names the column), and InnoDB refuses SET DEFAULT actions.
class MySQLSchemaDetailsTest : public ::testing::Test {
protected:
    // Reads the schema once into Model, so every test of the suite checks the same model without
    // reconnecting.
    static void SetUpTestSuite() {
        if (MariaDBPort() == 0)
            return;
        // Joins kKindCases into one CREATE TABLE statement; only the last entry ends with ");",
        // every other one with ", ".
        std::string kinds = "create table kinds (";
        for (const auto& c : kKindCases)
            kinds += std::string(c.Column) + " " + c.Declaration +
                     (&c == std::end(kKindCases) - 1 ? ");" : ", ");
        // The schema covers quoted and non-ASCII comments, enum values with quotes, backslashes,
        // commas and newlines, the string 'NULL' as a default, composite and self references, a
        // reference into another database, and a view over a computed column.
        MariaDBExecute(R"(
            drop database if exists plintor_details;
            drop database if exists plintor_details_ext;
            create database plintor_details character set utf8mb4;
            create database plintor_details_ext;
            create table plintor_details_ext.item (id int not null primary key);
            use plintor_details;
            create table warehouse (
              region char(2) not null,
              id int not null,
              name varchar(40) not null,
              primary key (region, id)
            ) comment 'Lager für ''alle'' Waren';
            create table item (
              id int not null auto_increment primary key comment 'Nummer, "eindeutig" – ä',
              parent_id int,
              wh_id int,
              wh_region char(2),
              status enum('new','it''s','a\\b','x,y','nl\nx','ä') not null default 'new',
              qty int not null default 0,
              label varchar(20) default 'it''s',
              code varchar(8) default 'NULL',
              created timestamp not null default current_timestamp,
              note varchar(20) default null,
              plain int,
              unique key uq_item_label_qty (label, qty),
              key ix_item_created (created),
              constraint fk_item_parent foreign key (parent_id) references item (id)
                on delete set null,
              constraint fk_item_home foreign key (wh_region, wh_id)
                references warehouse (region, id) on delete cascade on update cascade);
            create table Transfer (
              id bigint unsigned not null auto_increment primary key,
              from_item int not null,
              to_item int not null,
              constraint FK_transfer_to foreign key (to_item) references item (id)
                on update restrict,
              constraint fk_transfer_from foreign key (from_item) references item (id)
                on delete no action);
            create table batch (
              item_id int,
              ext_item int,
              constraint fk_batch_item foreign key (item_id) references item (id),
              constraint fk_batch_ext foreign key (ext_item) references plintor_details_ext.item (id));
            create view item_view as select id, status, qty + 1 as next_qty from item;
            )" + kinds);
        TMySQLReader reader;
        reader.SetConnectionString(MariaDBConnectionString("plintor_details"));
        reader.Connect();
        // Model outlives the reader that filled it; TearDownTestSuite releases it after the last
        // test.
        Model = std::make_unique<TDBInfo>();
        ReadModel(reader, *Model);
        reader.Disconnect();
    }
    static void TearDownTestSuite() { Model.reset(); }
    void SetUp() override {
        if (MariaDBPort() == 0)
            GTEST_SKIP() << "no MariaDB server could be started on this machine";
    }
    // Shared by all tests of the suite and stays null when no server was found, in which case
    // SetUp skips before any test reads it.
    static std::unique_ptr<TDBInfo> Model;
};

// The one definition the static member needs.
std::unique_ptr<TDBInfo> MySQLSchemaDetailsTest::Model;

TEST_F(MySQLSchemaDetailsTest, ColumnsReadAtOnceAsTableByTable) {
    TMySQLReader reader;
    reader.SetConnectionString(MariaDBConnectionString("plintor_details"));
    reader.Connect();
    // The bulk read must match the per-table reads for each of the model's tables, here the six of
    // the fixture schema.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), Model->Tables.size());
    reader.Disconnect();
}

// Each case is a template expression evaluated against the model and the exact JSON text expected
// from it, so any change in order, key names or escaping shows up as a failure.
TEST_F(MySQLSchemaDetailsTest, WhatATemplateSees) {
    const struct {
        std::string Expression, Json;
    } cases[] = {
        {"$DB->Tables()", R"(["batch","item","item_view","kinds","Transfer","warehouse"])"},
        {"$DB->IsView('item_view')", "true"},
        {"$DB->IsView('item')", "false"},
        {"$DB->TableComment('warehouse')", R"("Lager für 'alle' Waren")"},
        {"$DB->TableComment('item')", R"("")"},
        {"$DB->TableComment('item_view')", R"("")"},
        // Every kind of default, the string 'NULL' apart from no default at all.
        {"array_column($DB->Fields('item'), 'DEFAULT', 'NAME')",
         R"({"id":null,"parent_id":null,"wh_id":null,"wh_region":null,"status":"'new'",)"
         R"x("qty":"0","label":"'it''s'","code":"'NULL'","created":"current_timestamp()",)x"
         R"("note":null,"plain":null})"},
        {"array_column($DB->Fields('warehouse'), 'DEFAULT', 'NAME')",
         R"({"region":null,"id":null,"name":null})"},
        {"$DB->Fields('item')[0]",
         R"({"NAME":"id","TYPE":"INT","LENGTH":10,"PRECISION":10,"SCALE":0,"NOT NULL":true,)"
         R"("DEFAULT":null,"AUTO_INCREMENT":true,"COMMENT":"Nummer, \"eindeutig\" – ä",)"
         R"("ENUM":[],"UNSIGNED":false,"KIND":"integer"})"},
        {"$DB->Fields('item')[4]['ENUM']", R"(["new","it's","a\\b","x,y","nl\nx","ä"])"},
        {"array_column($DB->Fields('kinds'), 'ENUM', 'NAME')['c_set']", R"(["p","q"])"},
        // A column without any detail.
        {"$DB->Fields('item')[10]",
         R"({"NAME":"plain","TYPE":"INT","LENGTH":10,"PRECISION":10,"SCALE":0,"NOT NULL":false,)"
         R"("DEFAULT":null,"AUTO_INCREMENT":false,"COMMENT":"","ENUM":[],"UNSIGNED":false,)"
         R"("KIND":"integer"})"},
        {"$DB->KeyFields('Transfer')",
         R"([{"NAME":"id","TYPE":"BIGINT","LENGTH":20,"SCALE":0,"NOT NULL":true,)"
         R"("DEFAULT":null,"AUTO_INCREMENT":true,"COMMENT":"","ENUM":[],"UNSIGNED":true,)"
         R"("KIND":"bigint"}])"},
        // A view's columns have no defaults of their own.
        {"array_map(function ($f) { return array($f['DEFAULT'], $f['AUTO_INCREMENT'], "
         "$f['KIND'], $f['ENUM']); }, array_column($DB->Fields('item_view'), null, 'NAME'))",
         R"({"id":[null,false,"integer",[]],"status":[null,false,"enum",)"
         R"(["new","it's","a\\b","x,y","nl\nx","ä"]],"next_qty":[null,false,"bigint",[]]})"},
        // The composite key in its own order, not the table's.
        {"$DB->ForeignKeys('item')",
         R"([{"NAME":"fk_item_home","COLUMNS":["wh_region","wh_id"],"REF_TABLE":"warehouse",)"
         R"("REF_COLUMNS":["region","id"],"ON_UPDATE":"CASCADE","ON_DELETE":"CASCADE"},)"
         R"({"NAME":"fk_item_parent","COLUMNS":["parent_id"],"REF_TABLE":"item",)"
         R"("REF_COLUMNS":["id"],"ON_UPDATE":"RESTRICT","ON_DELETE":"SET NULL"}])"},
        // MariaDB states an action left out as RESTRICT, a NO ACTION written as NO ACTION.
        {"$DB->ForeignKeys('Transfer')",
         R"([{"NAME":"fk_transfer_from","COLUMNS":["from_item"],"REF_TABLE":"item",)"
         R"("REF_COLUMNS":["id"],"ON_UPDATE":"RESTRICT","ON_DELETE":"NO ACTION"},)"
         R"({"NAME":"FK_transfer_to","COLUMNS":["to_item"],"REF_TABLE":"item",)"
         R"("REF_COLUMNS":["id"],"ON_UPDATE":"RESTRICT","ON_DELETE":"RESTRICT"}])"},
        // A table of another database is named with it, and is none of the model's.
        {"array_column($DB->ForeignKeys('batch'), 'REF_TABLE', 'NAME')",
         R"({"fk_batch_ext":"plintor_details_ext.item","fk_batch_item":"item"})"},
        {"$DB->ForeignKeys('warehouse')", "[]"},
        // By referencing table ignoring case, then by name; a table's reference to itself too.
        {"array_map(function ($r) { return $r['TABLE'] . ' ' . $r['NAME']; }, "
         "$DB->References('item'))",
         R"(["batch fk_batch_item","item fk_item_parent","Transfer fk_transfer_from",)"
         R"("Transfer FK_transfer_to"])"},
        {"$DB->References('warehouse')",
         R"([{"NAME":"fk_item_home","COLUMNS":["wh_region","wh_id"],"REF_TABLE":"warehouse",)"
         R"("REF_COLUMNS":["region","id"],"ON_UPDATE":"CASCADE","ON_DELETE":"CASCADE",)"
         R"("TABLE":"item"}])"},
        {"$DB->References('batch')", "[]"},
        // The server indexes each foreign key under the key's name.
        {"$DB->Indexes('item')",
         R"([{"NAME":"fk_item_home","COLUMNS":["wh_region","wh_id"],"UNIQUE":false,"PRIMARY":false},)"
         R"({"NAME":"fk_item_parent","COLUMNS":["parent_id"],"UNIQUE":false,"PRIMARY":false},)"
         R"({"NAME":"ix_item_created","COLUMNS":["created"],"UNIQUE":false,"PRIMARY":false},)"
         R"({"NAME":"PRIMARY","COLUMNS":["id"],"UNIQUE":true,"PRIMARY":true},)"
         R"({"NAME":"uq_item_label_qty","COLUMNS":["label","qty"],"UNIQUE":true,"PRIMARY":false}])"},
        {"$DB->Indexes('warehouse')",
         R"([{"NAME":"PRIMARY","COLUMNS":["region","id"],"UNIQUE":true,"PRIMARY":true}])"},
        {"$DB->Indexes('item_view')", "[]"},
    };
    // The expression is streamed with the failure, so a mismatch shows which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(TemplateSees(*Model, c.Expression), c.Json) << c.Expression;
}

// One expression lists every column of "kinds" as its kind plus " unsigned" where it applies, and
// each case is then looked up in that single result.
TEST_F(MySQLSchemaDetailsTest, KindOfEveryDeclaration) {
    const std::string kinds = TemplateSees(
        *Model, "array_map(function ($f) { return $f['KIND'] . ($f['UNSIGNED'] ? ' unsigned' : "
                "''); }, array_column($DB->Fields('kinds'), null, 'NAME'))");
    // The quotes on both sides anchor the match: for c_int the search is "c_int":"integer", which
    // neither "c_uint" nor "integer unsigned" can satisfy.
    for (const auto& c : kKindCases)
        EXPECT_NE(kinds.find("\"" + std::string(c.Column) + "\":\"" + c.Kind + "\""),
                  std::string::npos)
            << c.Declaration << " is no " << c.Kind << " in " << kinds;
}

// The details of the whole schema cost five statements, whatever the number of tables: an
// account allowed five statements an hour reads all of them, and its sixth fails.
TEST(MySQLDb, SchemaDetailsCostFiveStatementsWhateverTheNumberOfTables) {
    // Builds 30 tables in a chain and reads their details under an account limited to five
    // statements an hour; the limited read must equal a full read, and one more call must be
    // refused.
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    std::string sql = "drop database if exists plintor_many; create database plintor_many;"
                      "use plintor_many;";
    // Tables t0 to t29: each after t0 has a foreign key fk_tN from prev_id to the previous table,
    // a json column and the table's own name as its comment.
    for (int i = 0; i < 30; ++i) {
        const std::string t = "t" + std::to_string(i);
        sql += "create table " + t + " (id int not null primary key, prev_id int, doc json" +
               (i ? ", constraint fk_" + t + " foreign key (prev_id) references t" +
                        std::to_string(i - 1) + " (id)"
                  : std::string()) +
               ") comment '" + t + "';";
    }
    // The limited account may only SELECT, five statements an hour.
    MariaDBExecute(sql + "drop user if exists 'plintor_counted'@'127.0.0.1';"
                         "create user 'plintor_counted'@'127.0.0.1' identified by 'Counted-pw5' "
                         "with max_queries_per_hour 5;"
                         "grant select on plintor_many.* to 'plintor_counted'@'127.0.0.1';");
    TMySQLReader full;
    full.SetConnectionString(MariaDBConnectionString("plintor_many"));
    full.Connect();
    TDBInfo expected;
    // The full account reads the whole model, the details included, as the reference.
    ReadModel(full, expected);
    // The same tables and columns, their details still to read.
    TDBInfo counted;
    // Copies only the tables, columns and keys, read through the full account, so the limited
    // account spends its statements on the details alone.
    for (const auto& table : expected.Tables) {
        counted.Tables.push_back(std::make_unique<TTableInfo>(table->TableName()));
        full.GetFields(table->TableName(), counted.Tables.back()->Fields);
        full.GetKeyFields(table->TableName(), counted.Tables.back()->KeyFields);
    }
    // The bulk column read must also agree with the per-table reads across all 30 tables.
    EXPECT_EQ(ExpectBulkMatchesPerTable(full), 30u);
    full.Disconnect();

    TMySQLReader limited;
    limited.SetConnectionString(
        MariaDBConnectionString("plintor_many", "Counted-pw5", "plintor_counted"));
    limited.Connect();
    // Reads all details for all 30 tables within the five statements the account is allowed.
    limited.GetSchemaDetails(counted.Tables);
    // Comments, defaults and the other per-column details must match the full read exactly.
    EXPECT_EQ(counted.GetDetailsBlock(), expected.GetDetailsBlock());
    // The server shows the actions of foreign keys only to an account with a privilege beyond
    // SELECT: the keys are all there, their actions (all left out, RESTRICT) read as NO ACTION.
    std::string keys = expected.GetForeignKeysBlock();
    const std::string restrictAction = "\"RESTRICT\"", noAction = "\"NO ACTION\"";
    // Swaps each quoted "RESTRICT" for "NO ACTION"; the next search starts past the inserted text,
    // which is one character longer, so the replacement is never matched again.
    for (size_t at = keys.find(restrictAction); at != std::string::npos;
         at = keys.find(restrictAction, at + noAction.size()))
        keys.replace(at, restrictAction.size(), noAction);
    EXPECT_EQ(counted.GetForeignKeysBlock(), keys);
    EXPECT_EQ(counted.GetIndexesBlock(), expected.GetIndexesBlock());
    // t7 is referenced once, by t8; its comment is "t7"; its third column is doc, so json; its
    // indexes are the primary key and the one indexing fk_t7, so 2.
    EXPECT_EQ(TemplateSees(counted, "array(count($DB->References('t7')), $DB->TableComment('t7'), "
                                    "$DB->Fields('t7')[2]['KIND'], count($DB->Indexes('t7')))"),
              R"([1,"t7","json",2])");
    try {
        // A second details read would be the sixth statement of the hour; the server refuses it at
        // the first statement, the read of the schema's tables.
        limited.GetSchemaDetails(counted.Tables);
        ADD_FAILURE() << "a sixth statement was allowed";
    } catch (const EDatabaseError& e) {
        const std::string prefix = "Cannot read the tables of the schema: The statement failed: ";
        EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find("max_queries_per_hour"), std::string::npos) << e.Message();
    }
    limited.Disconnect();
}

// The example shop schema loads as it is and tells templates its keys, comments and defaults.
TEST(MySQLDb, ExampleShopSchema) {
    // Loads the example shop script into a fresh database and checks what templates see of its
    // keys, comments, defaults, indexes, references and view.
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // The script runs after "use plintor_shop", so its tables land in the new database.
    MariaDBExecute("drop database if exists plintor_shop; create database plintor_shop; "
                   "use plintor_shop;" +
                   ReadTestFile(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop-mysql.sql"));
    TMySQLReader reader;
    reader.SetConnectionString(MariaDBConnectionString("plintor_shop"));
    reader.Connect();
    TDBInfo model;
    ReadModel(reader, model);
    // The script defines six tables and views, and the bulk column read must agree with the
    // per-table reads on all of them.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), 6u);
    reader.Disconnect();
    // Each case is a template expression and the exact JSON text it must give for the shop model.
    const struct {
        std::string Expression, Json;
    } cases[] = {
        {"$DB->TableComment('CUSTOMER')", R"("People and companies that order from the shop.")"},
        {"array_map(function ($f) { return array($f['DEFAULT'], $f['AUTO_INCREMENT'], "
         "$f['COMMENT']); }, array_column($DB->Fields('CUSTOMER'), null, 'NAME'))",
         R"x({"ID":[null,true,""],"NAME":[null,false,""],)x"
         R"x("EMAIL":[null,false,"Where invoices are sent; unique when given."],)x"
         R"x("COUNTRY":["'DE'",false,""],"CREATED":["current_timestamp()",false,""],)x"
         R"x("NOTES":[null,false,""]})x"},
        {"$DB->Indexes('CUSTOMER')",
         R"([{"NAME":"PRIMARY","COLUMNS":["ID"],"UNIQUE":true,"PRIMARY":true},)"
         R"({"NAME":"UQ_CUSTOMER_EMAIL","COLUMNS":["EMAIL"],"UNIQUE":true,"PRIMARY":false}])"},
        {"array_column($DB->Fields('PRODUCT'), 'COMMENT', 'NAME')['PRICE']",
         R"("Price per unit in euros, VAT included.")"},
        {"$DB->Fields('PRODUCT')[5]",
         R"({"NAME":"STATUS","TYPE":"ENUM","LENGTH":7,"PRECISION":0,"SCALE":0,"NOT NULL":true,)"
         R"("DEFAULT":"'active'","AUTO_INCREMENT":false,"COMMENT":"","ENUM":["active","retired"],)"
         R"("UNSIGNED":false,"KIND":"enum"})"},
        {"$DB->KeyFields('ORDERS')[0]['AUTO_INCREMENT']", "true"},
        {"$DB->ForeignKeys('ORDER_LINE')",
         R"([{"NAME":"FK_ORDER_LINE_ORDER","COLUMNS":["ORDER_ID"],"REF_TABLE":"ORDERS",)"
         R"("REF_COLUMNS":["ID"],"ON_UPDATE":"RESTRICT","ON_DELETE":"CASCADE"},)"
         R"({"NAME":"FK_ORDER_LINE_PRODUCT","COLUMNS":["SKU"],"REF_TABLE":"PRODUCT",)"
         R"("REF_COLUMNS":["SKU"],"ON_UPDATE":"RESTRICT","ON_DELETE":"RESTRICT"}])"},
        {"array_map(function ($r) { return $r['TABLE'] . ' ' . $r['NAME'] . ' ' . "
         "$r['ON_DELETE']; }, $DB->References('CUSTOMER'))",
         R"(["ORDERS FK_ORDERS_CUSTOMER CASCADE"])"},
        {"$DB->Fields('ORDER_LINE')[3]['DEFAULT']", R"("1")"},
        {"$DB->IsView('V_ORDER_TOTALS')", "true"},
    };
    // Compares each expression's output with its JSON and names the expression on failure.
    for (const auto& c : cases)
        EXPECT_EQ(TemplateSees(model, c.Expression), c.Json) << c.Expression;
}

} // namespace
