// The PostgreSQL adapter against the test run's own PostgreSQL server.
#include "adapters/PostgreSQLAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/AdapterReads.h"
#include "tests/support/FieldRows.h"
#include "tests/support/PostgreSQL.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char* const kNoServer = "no PostgreSQL server could be started on this machine";
const std::string kConnectError = "Error: Cannot connect with selected dbExpress adapter\r\n";

class PostgreSQLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (PostgreSQLPort() == 0)
            return;
        PostgreSQLExecute(R"(
            drop schema if exists public cascade;
            drop schema if exists other cascade;
            create schema public authorization plintor;
            create schema other;
            create type mood as enum ('sad', 'ok', 'happy');
            create domain positive_amount as numeric(15,2) not null check (value > 0);
            create domain short_code as varchar(8);
            create table typed (
              c_numeric numeric(15,2) not null, c_varchar varchar(40), c_char char(3),
              c_text text, c_bytea bytea, c_ints integer[], c_names varchar(20)[],
              c_mood mood, c_moods mood[], c_amount positive_amount, c_code short_code,
              c_identity bigint generated always as identity, c_serial serial,
              c_bool boolean not null default false, c_uuid uuid, c_jsonb jsonb,
              c_ts timestamp, c_tstz timestamptz, c_time time, c_date date,
              c_double double precision, c_real real, c_small smallint, c_num numeric);
            create table "Apple" (id int);
            create table banana (id int);
            create table "CHERRY" (id int);
            create view apricot_v as select id from "Apple";
            create table order_line (note varchar(30), line int not null, id int not null,
              amount numeric(15,2), primary key (id, line));
            create table "o'neil" (k int not null primary key);
            create table "MixedCase" ("Key" int primary key, "Some Value" text);
            create table other.secret (x int primary key);
            create table other.banana (y text not null);)");
    }
    void SetUp() override {
        if (PostgreSQLPort() == 0)
            GTEST_SKIP() << kNoServer;
        Reader.SetConnectionString(PostgreSQLConnectionString());
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }
    TPostgreSQLReader Reader;
};

TEST_F(PostgreSQLTest, TablesAndViewsOfTheSchemaSortedIgnoringCase) {
    std::vector<std::string> names;
    Reader.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apricot_v", "banana", "CHERRY",
                                               "MixedCase", "o'neil", "order_line", "typed"}));
}

TEST_F(PostgreSQLTest, TypesAsTheDatabaseDeclaresThem) {
    TFieldList fields;
    Reader.GetFields("typed", fields);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{
                                {"c_numeric", "NUMERIC", 0, 15, 2, true},
                                {"c_varchar", "VARCHAR", 40, 0, 0, false},
                                {"c_char", "CHAR", 3, 0, 0, false},
                                {"c_text", "TEXT", 0, 0, 0, false},
                                {"c_bytea", "BYTEA", 0, 0, 0, false},
                                {"c_ints", "INTEGER[]", 0, 0, 0, false},
                                {"c_names", "VARCHAR[]", 0, 0, 0, false},
                                {"c_mood", "MOOD", 4, 0, 0, false},
                                {"c_moods", "MOOD[]", 0, 0, 0, false},
                                // A domain: its name, the sizes of the type it is declared over,
                                // and its own NOT NULL.
                                {"c_amount", "POSITIVE_AMOUNT", 0, 15, 2, true},
                                {"c_code", "SHORT_CODE", 8, 0, 0, false},
                                {"c_identity", "BIGINT", 8, 0, 0, true},
                                {"c_serial", "INTEGER", 4, 0, 0, true},
                                {"c_bool", "BOOLEAN", 1, 0, 0, true},
                                {"c_uuid", "UUID", 16, 0, 0, false},
                                {"c_jsonb", "JSONB", 0, 0, 0, false},
                                {"c_ts", "TIMESTAMP", 8, 0, 0, false},
                                {"c_tstz", "TIMESTAMPTZ", 8, 0, 0, false},
                                {"c_time", "TIME", 8, 0, 0, false},
                                {"c_date", "DATE", 4, 0, 0, false},
                                {"c_double", "DOUBLE PRECISION", 8, 0, 0, false},
                                {"c_real", "REAL", 4, 0, 0, false},
                                {"c_small", "SMALLINT", 2, 0, 0, false},
                                {"c_num", "NUMERIC", 0, 0, 0, false},
                            }));
}

TEST_F(PostgreSQLTest, KeyColumnsInTheOrderOfTheKey) {
    TFieldList fields, keys;
    Reader.GetFields("order_line", fields);
    Reader.GetKeyFields("order_line", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{{"note", "VARCHAR", 30, 0, 0, false},
                                                    {"line", "INTEGER", 4, 0, 0, true},
                                                    {"id", "INTEGER", 4, 0, 0, true},
                                                    {"amount", "NUMERIC", 0, 15, 2, false}}));
    EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"id", "INTEGER", 4, 0, 0, true},
                                                  {"line", "INTEGER", 4, 0, 0, true}}));
}

TEST_F(PostgreSQLTest, TablesWithoutKeyViewsAndQuotedNames) {
    const struct {
        std::string Table;
        std::vector<TFieldRow> Fields, Keys;
    } cases[] = {
        {"banana", {{"id", "INTEGER", 4, 0, 0, false}}, {}},
        {"apricot_v", {{"id", "INTEGER", 4, 0, 0, false}}, {}},
        {"o'neil", {{"k", "INTEGER", 4, 0, 0, true}}, {{"k", "INTEGER", 4, 0, 0, true}}},
        {"MixedCase",
         {{"Key", "INTEGER", 4, 0, 0, true}, {"Some Value", "TEXT", 0, 0, 0, false}},
         {{"Key", "INTEGER", 4, 0, 0, true}}},
        // Names are matched exactly, as the database stores them.
        {"mixedcase", {}, {}},
        {"secret", {}, {}},
        {"x' or '1'='1", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        TFieldList fields, keys;
        Reader.GetFields(c.Table, fields);
        Reader.GetKeyFields(c.Table, keys);
        EXPECT_EQ(Rows(fields), c.Fields);
        EXPECT_EQ(Rows(keys), c.Keys);
    }
}

TEST(PostgreSQLDb, AnotherSchemaIsReadWhenNamed) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    TScopedScriptedDialogs boxes;
    TPostgreSQLReader reader;
    reader.SetConnectionString(PostgreSQLConnectionString() + ";Schema=other");
    reader.Connect();
    std::vector<std::string> names;
    reader.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"banana", "secret"}));
    TFieldList fields, keys;
    reader.GetFields("banana", fields);
    reader.GetKeyFields("secret", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{{"y", "TEXT", 0, 0, 0, true}}));
    EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"x", "INTEGER", 4, 0, 0, true}}));
    reader.Disconnect();
    EXPECT_TRUE(boxes->Shown.empty());
}

TEST(PostgreSQLDb, FailedConnectsShowOneBoxWithoutThePassword) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    const std::string port = std::to_string(PostgreSQLPort());
    const struct {
        std::string ConnectionString;
        std::string Reason;
    } cases[] = {
        {PostgreSQLConnectionString("plintor_test", "WrongPass77"),
         "password authentication failed"},
        // Nothing listens on port 1 of the loopback.
        {"HostName=127.0.0.1:1;Database=plintor_test;UserName=plintor;Password=WrongPass77",
         "Connection refused"},
        // A documentation address: refused, or no packet reaches it and the timeout handed on
        // to libpq ends the wait.
        {"HostName=192.0.2.1;Database=plintor_test;UserName=plintor;Password=WrongPass77;"
         "connect_timeout=2",
         "connection to server at \"192.0.2.1\""},
        {PostgreSQLConnectionString("plintor_test", "WrongPass77") + ";bogus_option=1",
         "invalid URI query parameter: \"bogus_option\""},
        {PostgreSQLConnectionString("plintor_test", "WrongPass77") + ";host x=1",
         "\"host x\" is no libpq parameter name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ConnectionString);
        TScopedScriptedDialogs boxes;
        TPostgreSQLReader reader;
        reader.SetConnectionString(c.ConnectionString);
        EXPECT_THROW(reader.Connect(), EAbort);
        ASSERT_EQ(boxes->Shown.size(), 1u);
        const std::string& text = boxes->Shown[0].Text;
        EXPECT_EQ(text.rfind(kConnectError, 0), 0u) << text;
        EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
        EXPECT_EQ(text.find("WrongPass77"), std::string::npos) << text;
        EXPECT_FALSE(reader.Connection().Connected());
        reader.Disconnect();
    }
}

TEST(PostgreSQLDb, OtherItemsArePassedOnToLibpq) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    TScopedScriptedDialogs boxes;
    TPostgreSQLReader reader;
    // The first of two items of one name counts; an item named like one of libpq's own keywords
    // cannot take the place of the adapter's HostName.
    reader.SetConnectionString(PostgreSQLConnectionString() +
                               ";Application_Name=plintor 'test' \\1;application_name=second;"
                               "host=192.0.2.1;connect_timeout=5");
    reader.Connect();
    EXPECT_EQ(PostgreSQLQuery("select application_name from pg_stat_activity "
                              "where usename = 'plintor' and application_name like 'plintor%'"),
              "plintor 'test' \\1\n");
    reader.Disconnect();
    EXPECT_TRUE(boxes->Shown.empty());
}

TEST(PostgreSQLDb, PasswordsWithQuotesBlanksAndBackslashesReachTheServer) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    PostgreSQLExecute("drop role if exists odd; "
                      "create role odd login password 'it''s a \"pw\" \\x';");
    TScopedScriptedDialogs boxes;
    TPostgreSQLReader reader;
    reader.SetConnectionString("HostName=127.0.0.1:" + std::to_string(PostgreSQLPort()) +
                               ";Database=plintor_test;UserName=odd;Password=it's a \"pw\" \\x");
    reader.Connect();
    EXPECT_TRUE(reader.Connection().Connected());
    EXPECT_TRUE(boxes->Shown.empty());
    reader.Disconnect();
}

TEST(PostgreSQLDb, TheLocalSocketWhenNoHostIsGiven) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // Without HostName libpq takes its default socket folder; items of libpq's own names are
    // passed on, so the private server's socket folder is named through "host".
    TScopedScriptedDialogs boxes;
    TPostgreSQLReader reader;
    reader.SetConnectionString("Database=plintor_test;UserName=plintor;host=" +
                               PostgreSQLSocketFolder() + ";port=" +
                               std::to_string(PostgreSQLPort()));
    reader.Connect();
    std::vector<std::string> names;
    reader.GetTableNames(names);
    EXPECT_FALSE(names.empty());
    reader.Disconnect();
    EXPECT_TRUE(boxes->Shown.empty());
}

TEST(PostgreSQLDb, ServerStoppedInTheMiddleOfASchemaRead) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // A server of its own, so that stopping it disturbs no other test.
    const std::string dir = std::string(PLINTOR_TEST_POSTGRESQL_DIR) + "-stopped";
    const std::string script =
        std::string(PLINTOR_TEST_SOURCE_DIR) + "/tests/support/postgresql.sh";
    ASSERT_EQ(RunProcess(script, {"start", dir}).ExitStatus, 0);
    const std::string portText = ReadTestFile(dir + "/port");
    const std::string port = portText.substr(0, portText.find('\n'));
    const std::string bindir = ReadTestFile(dir + "/bindir");
    RunProcess(bindir.substr(0, bindir.find('\n')) + "/psql",
               {"-X", "-q", "-h", dir, "-p", port, "-U", "postgres", "-d", "plintor_test", "-c",
                "create table t1 (a int); create table t2 (b int);"});
    const std::string connection = "HostName=127.0.0.1:" + port +
                                   ";Database=plintor_test;UserName=plintor;"
                                   "Password=plintor-test-pw";
    TScopedScriptedDialogs boxes;
    {
        TPostgreSQLReader reader;
        reader.SetConnectionString(connection);
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, (std::vector<std::string>{"t1", "t2"}));
        RunProcess(script, {"stop", dir});
        TFieldList fields;
        try {
            reader.GetFields("t1", fields);
            ADD_FAILURE() << "no error from a stopped server";
        } catch (const EConnectionLost& e) {
            const std::string prefix = "Cannot read the columns of table \"t1\": The connection "
                                       "to the database was lost: ";
            EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), prefix.size()) << "the client's own message follows";
            EXPECT_EQ(e.Message().find("plintor-test-pw"), std::string::npos);
        }
        reader.Disconnect();
        EXPECT_FALSE(reader.Connection().Connected());
    }
    // Reconnecting now fails with the one box; nothing crashed on the way.
    TPostgreSQLReader again;
    again.SetConnectionString(connection);
    EXPECT_THROW(again.Connect(), EAbort);
    EXPECT_EQ(boxes->Shown.size(), 1u);
}

TEST(PostgreSQLDb, FailedReadsSayWhatWasReadAndWhetherTheConnectionOrTheStatementFailed) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // In a database of their own, the catalog of relations is closed to the test role, so every
    // read fails and the connection stays; ending the role's sessions loses the connection.
    PostgreSQLExecute("drop database if exists plintor_failures", "postgres");
    PostgreSQLExecute("create database plintor_failures", "postgres");
    PostgreSQLExecute("create table t1 (a int not null primary key)", "plintor_failures");
    const std::string lost = "The connection to the database was lost: ";
    const std::string failed = "The statement failed: ";
    const struct {
        TRead Read;
        bool ConnectionLost;
        std::string Expected;
    } cases[] = {
        {TRead::Tables, false, "Cannot read the list of tables: " + failed},
        {TRead::Columns, false, "Cannot read the columns of table \"t1\": " + failed},
        {TRead::KeyColumns, false, "Cannot read the primary key of table \"t1\": " + failed},
        {TRead::Tables, true, "Cannot read the list of tables: " + lost},
        {TRead::Columns, true, "Cannot read the columns of table \"t1\": " + lost},
        {TRead::KeyColumns, true, "Cannot read the primary key of table \"t1\": " + lost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        PostgreSQLExecute(c.ConnectionLost ? "grant select on pg_catalog.pg_class to public"
                                           : "revoke select on pg_catalog.pg_class from public",
                          "plintor_failures");
        TScopedScriptedDialogs boxes;
        TPostgreSQLReader reader;
        reader.SetConnectionString(PostgreSQLConnectionString("plintor_failures"));
        reader.Connect();
        if (c.ConnectionLost) {
            PostgreSQLExecute("select pg_terminate_backend(pid) from pg_stat_activity "
                              "where usename = 'plintor' and datname = 'plintor_failures'");
            for (int i = 0; i < 100 && PostgreSQLQuery("select count(*) from pg_stat_activity "
                                                       "where usename = 'plintor' and datname = "
                                                       "'plintor_failures'") != "0\n";
                 ++i)
                ::usleep(20000);
        }
        try {
            Read(reader, c.Read);
            ADD_FAILURE() << "the read did not fail";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(dynamic_cast<const EConnectionLost*>(&e) != nullptr, c.ConnectionLost);
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), c.Expected.size()) << "the server's own message follows";
            if (!c.ConnectionLost) {
                EXPECT_NE(e.Message().find("permission denied"), std::string::npos)
                    << e.Message();
                // The connection stays: the next read of the same kind fails the same way.
                EXPECT_TRUE(reader.Connection().Connected());
            }
            EXPECT_EQ(e.Message().find("plintor-test-pw"), std::string::npos) << e.Message();
        }
        reader.Disconnect();
        EXPECT_TRUE(boxes->Shown.empty()) << "a failed read shows no box of its own";
    }
}

} // namespace
