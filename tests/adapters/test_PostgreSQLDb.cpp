// The PostgreSQL adapter against the test run's own PostgreSQL server.
#include "adapters/PostgreSQLAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/AdapterReads.h"
#include "tests/support/FieldRows.h"
#include "tests/support/PostgreSQL.h"
#include "tests/support/SchemaModel.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Reason text handed to GTEST_SKIP whenever PostgreSQLPort() is 0, so on a machine without the
// test server every test of the file is skipped rather than failed.
const char* const kNoServer = "no PostgreSQL server could be started on this machine";
// Prefix that every failed-connect box must begin with, carriage return and line feed included;
// the tests compare it from the first character of the box text.
const std::string kConnectError = "Error: Cannot connect with selected dbExpress adapter\r\n";

// Fixture for the default test database: the schema is built once for the suite, and each test
// gets a Reader connected to the public schema before it runs and disconnected after it.
class PostgreSQLTest : public ::testing::Test {
protected:
    // Runs once before the fixture's tests. With no server it returns and leaves the skipping to
    // SetUp. The script drops both schemas with cascade before creating them, so a rerun against
    // the same server starts from the same objects.
    static void SetUpTestSuite() {
        if (PostgreSQLPort() == 0)
            return;
        // The names are chosen so that sorting ignoring case differs from byte order ("Apple" and
        // "CHERRY" among lower-case names). They also cover a quote in a name, mixed case, and a
        // blank in a column name. The order_line key (id, line) runs against the column order. The
        // "other" schema repeats the name banana with a different column, so a read of the wrong
        // schema would show.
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
    // GTEST_SKIP here stops the test body from running, so no test of this fixture touches the
    // reader without a server.
    void SetUp() override {
        if (PostgreSQLPort() == 0)
            GTEST_SKIP() << kNoServer;
        // Each test gets a fresh connection, so one test's reads cannot leave state behind for the
        // next.
        Reader.SetConnectionString(PostgreSQLConnectionString());
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }
    TPostgreSQLReader Reader;
};

// The expected order traces the case-blind sort: "apple" < "apricot_v" because 'l' < 'r', and
// "o'neil" < "order_line" because the quote sorts before 'r'. Only public's eight tables and views
// appear, without other.banana or other.secret.
TEST_F(PostgreSQLTest, TablesAndViewsOfTheSchemaSortedIgnoringCase) {
    std::vector<std::string> names;
    Reader.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apricot_v", "banana", "CHERRY",
                                               "MixedCase", "o'neil", "order_line", "typed"}));
}

// Each row gives name, type name, length, precision, scale and NOT NULL. Fixed-size types report
// their size in bytes (uuid 16, bigint 8, date 4). Variable-size types report 0, and numeric(15,2)
// carries 15 and 2 as precision and scale. Arrays are the element type plus "[]" with no length,
// even for varchar(20)[]. Identity and serial columns come out NOT NULL although the script does
// not say so.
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

// GetFields keeps the table's column order (note, line, id, amount). GetKeyFields follows the
// primary key's declared order (id, line), with each key column described exactly as in the field
// list.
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

// Unknown names give empty field and key lists rather than an error; every case checks both lists.
// A table without a key and a view both give an empty key list.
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
    // The last case is a name full of quotes; it must be taken as a table name only, so it matches
    // nothing, just like the other names that do not exist.
    for (const auto& c : cases) {
        // Adds the table name to any failure reported in this pass of the loop.
        SCOPED_TRACE(c.Table);
        TFieldList fields, keys;
        Reader.GetFields(c.Table, fields);
        Reader.GetKeyFields(c.Table, keys);
        EXPECT_EQ(Rows(fields), c.Fields);
        EXPECT_EQ(Rows(keys), c.Keys);
    }
}

// Quoted names, a table without a key, arrays, domains, enums and a key in its own order; the
// table of the same name in another schema is passed over.
TEST_F(PostgreSQLTest, ColumnsReadAtOnceAsTableByTable) {
    // The expected count equals the eight names GetTableNames lists in the first test, so the bulk
    // read must cover exactly the tables and views of public.
    EXPECT_EQ(ExpectBulkMatchesPerTable(Reader), 8u);
}

// A free test rather than the fixture, because it needs a reader whose connection string names the
// schema "other". The banana read here must have column y, not public.banana's id. That shows the
// Schema item decides which same-named table is read.
TEST(PostgreSQLDb, AnotherSchemaIsReadWhenNamed) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // Collects any box shown while the reader works; the test ends by requiring that none was.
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
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), 2u);
    reader.Disconnect();
    EXPECT_TRUE(boxes->Shown.empty());
}

// Each case must fail to connect. The test requires exactly one box that starts with kConnectError
// and carries the reason from the server or libpq. The box must not contain the password, and the
// reader must be left disconnected. Disconnect after a failed Connect must not throw either.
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
    // The cases cover a wrong password, a refused port, an unreachable host ended by a timeout,
    // and two item names that libpq turns down.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ConnectionString);
        // A fresh recorder for each case, so the count of 1 below covers only that case's connect.
        TScopedScriptedDialogs boxes;
        TPostgreSQLReader reader;
        reader.SetConnectionString(c.ConnectionString);
        // Connect reports the failure to the user in the box and then throws EAbort.
        EXPECT_THROW(reader.Connect(), EAbort);
        ASSERT_EQ(boxes->Shown.size(), 1u);
        const std::string& text = boxes->Shown[0].Text;
        // rfind with start position 0 can only match at position 0, so this is a starts-with test.
        EXPECT_EQ(text.rfind(kConnectError, 0), 0u) << text;
        EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
        // WrongPass77 occurs nowhere else in the text, so finding it would mean the connection
        // string was echoed.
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
    // The query filters on the reader's application name, so it finds the reader's session, not
    // the second value. The single line with a trailing newline shows exactly one such session,
    // whose name keeps its quotes, blank and backslash as written.
    EXPECT_EQ(PostgreSQLQuery("select application_name from pg_stat_activity "
                              "where usename = 'plintor' and application_name like 'plintor%'"),
              "plintor 'test' \\1\n");
    reader.Disconnect();
    EXPECT_TRUE(boxes->Shown.empty());
}

// The password holds a single quote, blanks, double quotes and a backslash. The doubled quote in
// the SQL literal stands for one quote, so the role's password is the same text as the Password
// item, which is passed without any quoting. Dropping the role first lets the test run again on
// the same server.
TEST(PostgreSQLDb, PasswordsWithQuotesBlanksAndBackslashesReachTheServer) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // Run through the helper before the reader exists, so the role is in place when the reader
    // logs in.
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

// Without HostName, libpq's host and port items name the server's socket folder and port. A
// non-empty table list shows that a working session was reached that way.
TEST(PostgreSQLDb, TheLocalSocketWhenNoHostIsGiven) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // Without HostName libpq takes its default socket folder; items of libpq's own names are
    // passed on, so the private server's socket folder is named through "host".
    TScopedScriptedDialogs boxes;
    // No Password item is given, so this connection depends on what the server accepts on its
    // socket.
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

// Stops a server in the middle of one session. A first read succeeds, then GetFields on the
// stopped server must throw EConnectionLost. Its message names the read and the loss, ends with
// the client's own text, and leaves out the password. Reconnecting afterwards must fail through
// the usual single box.
TEST(PostgreSQLDb, ServerStoppedInTheMiddleOfASchemaRead) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // A server of its own, so that stopping it disturbs no other test.
    const std::string dir = std::string(PLINTOR_TEST_POSTGRESQL_DIR) + "-stopped";
    const std::string script =
        std::string(PLINTOR_TEST_SOURCE_DIR) + "/tests/support/postgresql.sh";
    // ASSERT ends the test at once if the second server does not start, since every step after it
    // needs that server.
    ASSERT_EQ(RunProcess(script, {"start", dir}).ExitStatus, 0);
    const std::string portText = ReadTestFile(dir + "/port");
    // The helper files end in a newline; only the first line is kept, and a file without a newline
    // is kept whole, because find then gives npos.
    const std::string port = portText.substr(0, portText.find('\n'));
    const std::string bindir = ReadTestFile(dir + "/bindir");
    // Creates the two tables as the postgres role over the server's socket folder, before the
    // reader connects over TCP.
    RunProcess(bindir.substr(0, bindir.find('\n')) + "/psql",
               {"-X", "-q", "-h", dir, "-p", port, "-U", "postgres", "-d", "plintor_test", "-c",
                "create table t1 (a int); create table t2 (b int);"});
    // The password here is searched for in the error message below, to show it is never repeated
    // there.
    const std::string connection = "HostName=127.0.0.1:" + port +
                                   ";Database=plintor_test;UserName=plintor;"
                                   "Password=plintor-test-pw";
    // Declared outside the inner block so that it spans both readers. The final count of 1 shows
    // that the lost read showed no box and the failed reconnect showed one.
    TScopedScriptedDialogs boxes;
    {
        TPostgreSQLReader reader;
        reader.SetConnectionString(connection);
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, (std::vector<std::string>{"t1", "t2"}));
        // Stopping the server between two reads of the same open session is the point of the test.
        RunProcess(script, {"stop", dir});
        TFieldList fields;
        try {
            reader.GetFields("t1", fields);
            // Reached only if GetFields returned normally.
            ADD_FAILURE() << "no error from a stopped server";
        } catch (const EConnectionLost& e) {
            const std::string prefix = "Cannot read the columns of table \"t1\": The connection "
                                       "to the database was lost: ";
            EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
            // The message must go beyond the fixed prefix, because the client's own text is
            // appended to it.
            EXPECT_GT(e.Message().size(), prefix.size()) << "the client's own message follows";
            EXPECT_EQ(e.Message().find("plintor-test-pw"), std::string::npos);
        }
        // Disconnect after the loss must not throw and must leave the connection closed.
        reader.Disconnect();
        EXPECT_FALSE(reader.Connection().Connected());
    }
    // Reconnecting now fails with the one box; nothing crashed on the way.
    TPostgreSQLReader again;
    again.SetConnectionString(connection);
    EXPECT_THROW(again.Connect(), EAbort);
    EXPECT_EQ(boxes->Shown.size(), 1u);
}

// Each case sets access to pg_class, connects, and for the lost cases ends the reader's session
// before calling one read. Every read must throw an EDatabaseError. It is an EConnectionLost
// exactly in the lost cases, and its message starts with what was being read and which kind of
// failure occurred.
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
        {TRead::AllColumns, false, "Cannot read the columns of the schema: " + failed},
        {TRead::AllColumns, true, "Cannot read the columns of the schema: " + lost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        // For the lost cases access is granted again, so the failure comes from the ended session
        // and not from the permission; the statement cases revoke it.
        PostgreSQLExecute(c.ConnectionLost ? "grant select on pg_catalog.pg_class to public"
                                           : "revoke select on pg_catalog.pg_class from public",
                          "plintor_failures");
        TScopedScriptedDialogs boxes;
        TPostgreSQLReader reader;
        reader.SetConnectionString(PostgreSQLConnectionString("plintor_failures"));
        reader.Connect();
        if (c.ConnectionLost) {
            // Ends every session of the test role in this database. The loop then polls every 20
            // ms, at most 100 times (about two seconds), until the count reads "0\n". After that
            // the read meets a session the server has already closed.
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
            // The dynamic_cast tells the EConnectionLost subclass apart from a plain
            // EDatabaseError; the kind must match the case exactly.
            EXPECT_EQ(dynamic_cast<const EConnectionLost*>(&e) != nullptr, c.ConnectionLost);
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message();
            // Longer than the prefix, because the server's own message is appended after it.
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
        // A failed read only throws; showing a box is left to the caller.
        EXPECT_TRUE(boxes->Shown.empty()) << "a failed read shows no box of its own";
    }
}

// A schema with what code generators look for beyond columns: foreign keys of every shape,
// indexes, defaults, identity, comments, enums, domains and views. In a database of its own, so
// that the tables of the tests above stay as they are. The key from the other schema points at
// "depot" but is no key of the model's; the key to the partitioned table has a hidden companion
// per partition, which the model must not show.
const char* const kDetailsDatabase = "plintor_details";
// The expectations below rely on these shapes. The enum label 'it''s ok' holds a quote. short_code
// carries a default, and alias sets DEFAULT NULL over it. ticket_seq is owned by no column. The
// expression index also includes note. shipment has two keys to depot and a generated column.
// label's key lists (shipment_id, line) against its column order. employee refers to itself. The
// partitioned measure is referenced from reading. The view and the materialized view are both
// views to a template.
const char* const kDetailsSchema = R"(
    create schema other;
    create type mood as enum ('sad', 'it''s ok', 'happy');
    create domain short_code as varchar(8) default 'n/a';
    create domain positive as integer check (value > 0);
    create domain note_text as text;
    create domain mood_domain as mood;
    create sequence ticket_seq;
    create table depot (
      id integer generated always as identity primary key,
      code short_code not null,
      name varchar(60) not null default 'it''s new',
      opened timestamp default current_timestamp,
      checked timestamptz default now(),
      capacity integer default 0,
      note varchar(40) default null,
      alias short_code default null,
      mood mood default 'happy',
      moods mood[],
      spare interval);
    comment on table depot is 'Where goods wait: ''quoted'' – Grüße';
    comment on column depot.name is 'Shown on the “label”, it''s Größe';
    create unique index depot_code_name on depot (code, name);
    create index depot_lower_name on depot (lower(name), capacity) include (note);
    create table shipment (
      id bigserial primary key,
      from_depot integer not null,
      to_depot integer,
      ticket bigint default nextval('ticket_seq'),
      weight numeric(9,3),
      double_weight numeric generated always as (weight * 2) stored,
      constraint fk_shipment_to foreign key (to_depot) references depot (id)
        on delete set null on update cascade,
      constraint fk_shipment_from foreign key (from_depot) references depot (id)
        on delete cascade on update restrict);
    create table parcel (shipment_id bigint not null, line integer not null,
      primary key (shipment_id, line));
    create table label (id serial primary key, line integer, shipment_id bigint,
      constraint fk_label_parcel foreign key (shipment_id, line)
        references parcel (shipment_id, line) on update set default);
    create table employee (id integer generated by default as identity primary key,
      boss_id integer constraint fk_employee_boss references employee on delete set null,
      depot_id integer constraint fk_employee_depot references depot);
    create table other.warehouse (id integer primary key,
      depot_id integer constraint fk_warehouse_depot references public.depot);
    create table aisle (
      warehouse_id integer constraint fk_aisle_warehouse references other.warehouse,
      depot_id integer constraint fk_aisle_depot references depot);
    create table "Zone" (depot_id integer constraint fk_zone_depot references depot);
    create table measure (id integer, taken date, primary key (id, taken))
      partition by range (taken);
    create table measure_2024 partition of measure
      for values from ('2024-01-01') to ('2025-01-01');
    create table reading (measure_id integer, measure_taken date,
      constraint fk_reading_measure foreign key (measure_id, measure_taken) references measure);
    create view depot_names as select id, name from depot;
    comment on view depot_names is 'Names only';
    create materialized view depot_count as select count(*) as n from depot;)";

// Declarations and the kind a template sees of them, for a table "kinds" whose columns are
// named by their declarations.
const struct {
    // Used twice: as the column's type, and, quoted, as the column's name, so each column of
    // "kinds" is named by its declaration.
    const char* Declaration;
    // What the KIND entry of that column must read.
    const char* Kind;
} kKinds[] = {
    {"smallint", "integer"},
    {"integer", "integer"},
    {"int", "integer"},
    {"smallserial", "integer"},
    {"serial", "integer"},
    // A domain is of the kind of the type it is declared over.
    {"positive", "integer"},
    {"bigint", "bigint"},
    {"bigserial", "bigint"},
    {"numeric(15,2)", "decimal"},
    {"decimal(9,3)", "decimal"},
    {"numeric", "decimal"},
    {"real", "float"},
    {"double precision", "float"},
    {"float", "float"},
    {"boolean", "bool"},
    {"varchar(40)", "string"},
    {"char(3)", "string"},
    {"char", "string"},
    {"bpchar", "string"},
    {"short_code", "string"},
    {"varchar", "text"},
    {"text", "text"},
    {"note_text", "text"},
    {"bytea", "binary"},
    {"date", "date"},
    {"time", "time"},
    {"time with time zone", "time"},
    {"timestamp", "timestamp"},
    {"timestamp with time zone", "timestamp"},
    {"uuid", "uuid"},
    {"json", "json"},
    {"jsonb", "json"},
    {"mood", "enum"},
    {"mood_domain", "enum"},
    {"mood[]", "other"},
    {"integer[]", "other"},
    {"interval", "other"},
    {"money", "other"},
    {"inet", "other"},
    {"xml", "other"},
    {"int4range", "other"},
    // The one-byte type of the catalogs, and a table's row type.
    {"\"char\"", "other"},
    {"parcel", "other"},
};

// A name or a declaration as a quoted identifier.
std::string Quoted(const std::string& name) {
    // Doubles every double quote and wraps the result in double quotes. For example, the
    // declaration "char" with its quotes becomes """char""", so any declaration can serve as a
    // column name.
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A JSON string literal of ASCII text.
std::string Json(const std::string& text) {
    // Escapes only double quotes and backslashes, so it is meant for the ASCII declarations and
    // kinds above, which hold no other characters that JSON must escape; for example, "char" in
    // quotes becomes "\"char\"".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Tables enough that one query per table would show: each with a key, an index, a foreign key
// and an enum column, in a schema of their own.
const int kManyTables = 120;

// Fixture for the details database; each test gets a Reader connected to its public schema.
class PostgreSQLSchemaTest : public ::testing::Test {
protected:
    // Runs once and recreates the database, so every run reads the same schema.
    static void SetUpTestSuite() {
        if (PostgreSQLPort() == 0)
            return;
        PostgreSQLRecreateDatabase(kDetailsDatabase);
        // Builds the columns of "kinds" in the order of kKinds. The address test &k == kKinds
        // spots the first element, so a comma precedes every column but the first, for example:
        // "smallint" smallint, "integer" integer, ...
        std::string kinds = "create table kinds (";
        for (const auto& k : kKinds)
            kinds +=
                std::string(&k == kKinds ? "" : ", ") + Quoted(k.Declaration) + " " + k.Declaration;
        std::string many = "create schema many; create type many.mood as enum ('a', 'b');";
        // Each table t<i> gets a serial key, an enum column and an index on (e, parent). Every
        // table but t0 refers to its predecessor, so t119 refers to t118 and has two indexes, its
        // key's and the one on (e, parent).
        for (int i = 0; i < kManyTables; ++i) {
            const std::string name = "many.t" + std::to_string(i);
            many += " create table " + name + " (id serial primary key, e many.mood, parent int" +
                    (i ? " references many.t" + std::to_string(i - 1) : std::string()) +
                    "); create index on " + name + " (e, parent);";
        }
        // All statements go in one call. kDetailsSchema ends without a semicolon, so one is
        // inserted before the kinds table, whose list is closed by ");".
        PostgreSQLExecute(kDetailsSchema + std::string(";") + kinds + ");" + many,
                          kDetailsDatabase);
        // Every statement of the test role in this database goes to the server's log, where
        // the test of the reading's cost counts them.
        PostgreSQLExecute(std::string("alter role plintor in database ") + kDetailsDatabase +
                              " set log_statement = 'all'",
                          kDetailsDatabase);
    }
    void SetUp() override {
        if (PostgreSQLPort() == 0)
            GTEST_SKIP() << kNoServer;
        Reader.SetConnectionString(PostgreSQLConnectionString(kDetailsDatabase));
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }

    TPostgreSQLReader Reader;
};

// ReadModel fills the whole model. Each expression is then run in the template language against
// the model, and its result is compared as JSON text. Where no action is declared, a key reports
// "NO ACTION". The partition measure_2024 reports no keys of its own. Fields('depot')[10] is the
// eleventh column, spare.
TEST_F(PostgreSQLSchemaTest, WhatATemplateSeesOfTheSchema) {
    TDBInfo model;
    // The model is read once and shared by all cases; nothing here touches the database after this
    // call.
    ReadModel(Reader, model);
    const struct {
        std::string Expression, Expected;
    } cases[] = {
        // The key's columns in the key's order, which is not the table's.
        {"$DB->ForeignKeys('label')",
         R"j([{"NAME":"fk_label_parcel","COLUMNS":["shipment_id","line"],"REF_TABLE":"parcel",)j"
         R"j("REF_COLUMNS":["shipment_id","line"],"ON_UPDATE":"SET DEFAULT",)j"
         R"j("ON_DELETE":"NO ACTION"}])j"},
        // Two keys between the same two tables, by name.
        {"$DB->ForeignKeys('shipment')",
         R"j([{"NAME":"fk_shipment_from","COLUMNS":["from_depot"],"REF_TABLE":"depot",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"RESTRICT","ON_DELETE":"CASCADE"},)j"
         R"j({"NAME":"fk_shipment_to","COLUMNS":["to_depot"],"REF_TABLE":"depot",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"CASCADE","ON_DELETE":"SET NULL"}])j"},
        {"$DB->ForeignKeys('employee')",
         R"j([{"NAME":"fk_employee_boss","COLUMNS":["boss_id"],"REF_TABLE":"employee",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"NO ACTION","ON_DELETE":"SET NULL"},)j"
         R"j({"NAME":"fk_employee_depot","COLUMNS":["depot_id"],"REF_TABLE":"depot",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"NO ACTION","ON_DELETE":"NO ACTION"}])j"},
        // A table of another schema is named with its schema.
        {"$DB->ForeignKeys('aisle')",
         R"j([{"NAME":"fk_aisle_depot","COLUMNS":["depot_id"],"REF_TABLE":"depot",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"NO ACTION","ON_DELETE":"NO ACTION"},)j"
         R"j({"NAME":"fk_aisle_warehouse","COLUMNS":["warehouse_id"],)j"
         R"j("REF_TABLE":"other.warehouse","REF_COLUMNS":["id"],"ON_UPDATE":"NO ACTION",)j"
         R"j("ON_DELETE":"NO ACTION"}])j"},
        {"$DB->ForeignKeys('reading')",
         R"j([{"NAME":"fk_reading_measure","COLUMNS":["measure_id","measure_taken"],)j"
         R"j("REF_TABLE":"measure","REF_COLUMNS":["id","taken"],"ON_UPDATE":"NO ACTION",)j"
         R"j("ON_DELETE":"NO ACTION"}])j"},
        {"$DB->ForeignKeys('measure_2024')", "[]"},
        // By referencing table ignoring case ("Zone" last), then by name.
        {"array_map(function ($r) { return $r['TABLE'] . ' ' . $r['NAME']; }, "
         "$DB->References('depot'))",
         R"j(["aisle fk_aisle_depot","employee fk_employee_depot","shipment fk_shipment_from",)j"
         R"j("shipment fk_shipment_to","Zone fk_zone_depot"])j"},
        {"$DB->References('employee')",
         R"j([{"NAME":"fk_employee_boss","COLUMNS":["boss_id"],"REF_TABLE":"employee",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"NO ACTION","ON_DELETE":"SET NULL",)j"
         R"j("TABLE":"employee"}])j"},
        // An expression as the server writes it; the columns an index only includes are left
        // out.
        {"$DB->Indexes('depot')",
         R"j([{"NAME":"depot_code_name","COLUMNS":["code","name"],"UNIQUE":true,"PRIMARY":false},)j"
         R"j({"NAME":"depot_lower_name","COLUMNS":["lower(name::text)","capacity"],)j"
         R"j("UNIQUE":false,"PRIMARY":false},)j"
         R"j({"NAME":"depot_pkey","COLUMNS":["id"],"UNIQUE":true,"PRIMARY":true}])j"},
        {"$DB->Indexes('parcel')",
         R"j([{"NAME":"parcel_pkey","COLUMNS":["shipment_id","line"],"UNIQUE":true,)j"
         R"j("PRIMARY":true}])j"},
        {"$DB->Indexes('aisle')", "[]"},
        // A domain's default is the column's; an explicit DEFAULT NULL is none, also over a
        // domain that has one.
        {"array_column($DB->Fields('depot'), 'DEFAULT', 'NAME')",
         R"j({"id":null,"code":"'n/a'::character varying",)j"
         R"j("name":"'it''s new'::character varying","opened":"CURRENT_TIMESTAMP",)j"
         R"j("checked":"now()","capacity":"0","note":null,"alias":null,"mood":"'happy'::mood",)j"
         R"j("moods":null,"spare":null})j"},
        // A generated column's expression is no default.
        {"array_column($DB->Fields('shipment'), 'DEFAULT', 'NAME')",
         R"j({"id":"nextval('shipment_id_seq'::regclass)","from_depot":null,"to_depot":null,)j"
         R"j("ticket":"nextval('ticket_seq'::regclass)","weight":null,"double_weight":null})j"},
        // A sequence the column does not own is no serial.
        {"array_column($DB->Fields('shipment'), 'AUTO_INCREMENT', 'NAME')",
         R"j({"id":true,"from_depot":false,"to_depot":false,"ticket":false,"weight":false,)j"
         R"j("double_weight":false})j"},
        {"array_column($DB->Fields('depot'), 'AUTO_INCREMENT', 'NAME')",
         R"j({"id":true,"code":false,"name":false,"opened":false,"checked":false,)j"
         R"j("capacity":false,"note":false,"alias":false,"mood":false,"moods":false,)j"
         R"j("spare":false})j"},
        {"array(array_column($DB->KeyFields('label'), 'AUTO_INCREMENT', 'NAME'), "
         "array_column($DB->KeyFields('employee'), 'AUTO_INCREMENT', 'NAME'))",
         R"j([{"id":true},{"id":true}])j"},
        {"array_column($DB->Fields('depot'), 'COMMENT', 'NAME')",
         R"j({"id":"","code":"","name":"Shown on the “label”, it's Größe","opened":"",)j"
         R"j("checked":"","capacity":"","note":"","alias":"","mood":"","moods":"","spare":""})j"},
        {"array($DB->TableComment('depot'), $DB->TableComment('shipment'))",
         R"j(["Where goods wait: 'quoted' – Grüße",""])j"},
        // Only the enum type itself has labels, not an array of it.
        {"array_column($DB->Fields('depot'), 'ENUM', 'NAME')",
         R"j({"id":[],"code":[],"name":[],"opened":[],"checked":[],"capacity":[],"note":[],)j"
         R"j("alias":[],"mood":["sad","it's ok","happy"],"moods":[],"spare":[]})j"},
        {"array_column(array_filter($DB->Fields('kinds'), function ($f) { return $f['ENUM']; }), "
         "'ENUM', 'NAME')",
         R"j({"mood":["sad","it's ok","happy"],"mood_domain":["sad","it's ok","happy"]})j"},
        {"array($DB->IsView('depot_names'), $DB->IsView('depot_count'), $DB->IsView('depot'), "
         "$DB->TableComment('depot_names'))",
         R"j([true,true,false,"Names only"])j"},
        {"$DB->Fields('depot_names')",
         R"j([{"NAME":"id","TYPE":"INTEGER","LENGTH":4,"PRECISION":0,"SCALE":0,)j"
         R"j("NOT NULL":false,"DEFAULT":null,"AUTO_INCREMENT":false,"COMMENT":"","ENUM":[],)j"
         R"j("UNSIGNED":false,"KIND":"integer"},)j"
         R"j({"NAME":"name","TYPE":"VARCHAR","LENGTH":60,"PRECISION":0,"SCALE":0,)j"
         R"j("NOT NULL":false,"DEFAULT":null,"AUTO_INCREMENT":false,"COMMENT":"","ENUM":[],)j"
         R"j("UNSIGNED":false,"KIND":"string"}])j"},
        // A column without any details.
        {"$DB->Fields('depot')[10]",
         R"j({"NAME":"spare","TYPE":"INTERVAL","LENGTH":16,"PRECISION":0,"SCALE":0,)j"
         R"j("NOT NULL":false,"DEFAULT":null,"AUTO_INCREMENT":false,"COMMENT":"","ENUM":[],)j"
         R"j("UNSIGNED":false,"KIND":"other"})j"},
    };
    // Prints the expression with any mismatch, since several cases expect similar lists.
    for (const auto& c : cases)
        EXPECT_EQ(TemplateSees(model, c.Expression), c.Expected) << c.Expression;
}

// Every shape of the details schema, and the many tables of a schema of their own.
TEST_F(PostgreSQLSchemaTest, ColumnsReadAtOnceAsTableByTable) {
    // 13 is every table and view of public in the details database: the ten tables, measure_2024
    // included, the two views and "kinds". other.warehouse is not among them.
    EXPECT_EQ(ExpectBulkMatchesPerTable(Reader), 13u);
    TPostgreSQLReader many;
    // A second reader for the schema "many", whose 120 tables make one query per table stand out.
    many.SetConnectionString(PostgreSQLConnectionString(kDetailsDatabase) + ";Schema=many");
    many.Connect();
    EXPECT_EQ(ExpectBulkMatchesPerTable(many), size_t(kManyTables));
    many.Disconnect();
}

// The expected JSON pairs each declaration with its kind in the order of kKinds, for example
// {"smallint":"integer",...}. This only holds because SetUpTestSuite named each column by its
// quoted declaration.
TEST_F(PostgreSQLSchemaTest, KindsOfTheDeclarations) {
    TDBInfo model;
    ReadModel(Reader, model);
    std::string expected = "{";
    for (const auto& k : kKinds)
        expected += std::string(&k == kKinds ? "" : ",") + Json(k.Declaration) + ":" + Json(k.Kind);
    expected += "}";
    EXPECT_EQ(TemplateSees(model, "array_column($DB->Fields('kinds'), 'KIND', 'NAME')"), expected);
}

// The statements the reader's session ran while `read` did, as the server logged them: a
// prepared statement's run is logged as "execute <name>: ..." (the DEALLOCATE that follows is
// the client's housekeeping, no query).
template <typename TRead> size_t QueriesWhile(TPostgreSQLReader& reader, TRead read) {
    // The session's own process id is read first, on the reader's connection, so that only its
    // statements are counted. This query runs before the log size is taken, so it is not counted
    // itself.
    TSQLQuery q(reader.Connection());
    q.SQL = "select pg_backend_pid() as pid";
    q.Open();
    // Marker of one logged run of a prepared statement by this session: the process id in brackets
    // followed by the execute entry.
    const std::string executed = "[" + q.FieldAsString("pid") + "] LOG:  execute ";
    q.Close();
    // The log's size before the read; only the text written after it is searched.
    const size_t before = PostgreSQLServerLog().size();
    read();
    const std::string log = PostgreSQLServerLog().substr(before);
    size_t count = 0;
    // Counts non-overlapping occurrences by resuming each search just past the previous match.
    for (size_t at = log.find(executed); at != std::string::npos;
         at = log.find(executed, at + executed.size()))
        ++count;
    return count;
}

// The model gets its fields table by table first, and only GetSchemaDetails is measured. Five
// queries for 13 tables and for 120 tables show that the cost does not grow with the number of
// tables. The five match the five reads named in FailedReadsSayWhichDetailsWereRead.
TEST_F(PostgreSQLSchemaTest, TheReadingCostsFiveQueriesWhateverTheNumberOfTables) {
    const struct {
        std::string Schema;
        size_t Tables;
    } cases[] = {{"public", 13}, {"many", kManyTables}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Schema);
        TPostgreSQLReader reader;
        // A fresh reader per schema; it connects after log_statement was set for the role, so its
        // statements are logged.
        reader.SetConnectionString(PostgreSQLConnectionString(kDetailsDatabase) +
                                   ";Schema=" + c.Schema);
        reader.Connect();
        TDBInfo model;
        std::vector<std::string> names;
        reader.GetTableNames(names);
        for (const auto& name : names) {
            // Each table is named before its fields are filled, as GetSchemaDetails expects a
            // model that already lists the tables.
            model.Tables.push_back(std::make_unique<TTableInfo>(name));
            reader.GetFields(name, model.Tables.back()->Fields);
        }
        ASSERT_EQ(model.Tables.size(), c.Tables);
        // ASSERT above makes sure the count is taken over a complete model.
        EXPECT_EQ(QueriesWhile(reader, [&] { reader.GetSchemaDetails(model.Tables); }), 5u);
        reader.Disconnect();
        // Reading many tables at once must still fill them all: t119's key points to t118, it has
        // two indexes, and its second column e lists the labels a and b.
        if (c.Schema == "many") {
            // The many tables' details were read all the same.
            EXPECT_EQ(TemplateSees(model, "array($DB->ForeignKeys('t119')[0]['REF_TABLE'], "
                                          "count($DB->Indexes('t119')), "
                                          "$DB->Fields('t119')[1]['ENUM'])"),
                      R"j(["t118",2,["a","b"]])j");
        }
    }
}

// The model is read once, with every catalog open. For each case a fresh reader then meets either
// one closed catalog or an ended session, and GetSchemaDetails must say which of its five reads
// failed.
TEST_F(PostgreSQLSchemaTest, FailedReadsSayWhichDetailsWereRead) {
    TDBInfo model;
    ReadModel(Reader, model);
    // Each catalog is first read by the query named, so closing it to the test role fails that
    // query; ending the session loses the connection at the first query.
    const struct {
        std::string Catalog;
        std::string Expected;
    } cases[] = {
        {"pg_description", "Cannot read the tables of the schema: The statement failed: "},
        {"pg_attrdef", "Cannot read the column details of the schema: The statement failed: "},
        {"pg_enum", "Cannot read the enum values of the schema: The statement failed: "},
        {"pg_constraint", "Cannot read the foreign keys of the schema: The statement failed: "},
        {"pg_index", "Cannot read the indexes of the schema: The statement failed: "},
        {"", "Cannot read the tables of the schema: The connection to the database was lost: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        TScopedScriptedDialogs boxes;
        TPostgreSQLReader reader;
        reader.SetConnectionString(PostgreSQLConnectionString(kDetailsDatabase));
        reader.Connect();
        // Revoking from public closes the catalog to the test role in this database only.
        if (!c.Catalog.empty()) {
            PostgreSQLExecute("revoke select on pg_catalog." + c.Catalog + " from public",
                              kDetailsDatabase);
        } else {
            // The timeout makes the server wait until the sessions are gone.
            PostgreSQLExecute("select pg_terminate_backend(pid, 10000) from pg_stat_activity "
                              "where usename = 'plintor' and datname = '" +
                              std::string(kDetailsDatabase) + "' and pid <> pg_backend_pid()");
        }
        try {
            reader.GetSchemaDetails(model.Tables);
            ADD_FAILURE() << "the read did not fail";
        } catch (const EDatabaseError& e) {
            // Only the ended session counts as a lost connection; a closed catalog is a failed
            // statement.
            EXPECT_EQ(dynamic_cast<const EConnectionLost*>(&e) != nullptr, c.Catalog.empty());
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message();
            if (!c.Catalog.empty()) {
                EXPECT_NE(e.Message().find("permission denied"), std::string::npos) << e.Message();
            }
        }
        // Access is given back after each case, so the next case and the later tests find the
        // catalog open again.
        if (!c.Catalog.empty())
            PostgreSQLExecute("grant select on pg_catalog." + c.Catalog + " to public",
                              kDetailsDatabase);
        reader.Disconnect();
        EXPECT_TRUE(boxes->Shown.empty());
    }
}

// The example schema shipped with the sources is loaded into a database of its own and read as a
// template would see it. The reader is disconnected before the template checks, so those checks
// use the model alone, and no box may appear along the way.
TEST(PostgreSQLDb, TheExampleShopSchema) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << kNoServer;
    // Recreated on every run, so the example loads into an empty database.
    PostgreSQLRecreateDatabase("plintor_shop");
    PostgreSQLExecute(
        ReadTestFile(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop-postgresql.sql"),
        "plintor_shop");
    TScopedScriptedDialogs boxes;
    TPostgreSQLReader reader;
    reader.SetConnectionString(PostgreSQLConnectionString("plintor_shop"));
    reader.Connect();
    TDBInfo model;
    ReadModel(reader, model);
    // Six tables and views, the same count as the names listed by the first case below.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), 6u);
    reader.Disconnect();
    const struct {
        std::string Expression, Expected;
    } cases[] = {
        {"$DB->Tables()",
         R"j(["audit_log","customer","order_line","orders","product","v_order_totals"])j"},
        {"array($DB->TableComment('customer'), $DB->Fields('customer')[2]['COMMENT'], "
         "$DB->KeyFields('customer')[0]['AUTO_INCREMENT'], "
         "$DB->KeyFields('orders')[0]['AUTO_INCREMENT'], $DB->IsView('v_order_totals'))",
         R"j(["People and companies that order from the shop.",)j"
         R"j("Where invoices are sent; unique when given.",true,true,true])j"},
        {"$DB->Indexes('customer')",
         R"j([{"NAME":"customer_pkey","COLUMNS":["id"],"UNIQUE":true,"PRIMARY":true},)j"
         R"j({"NAME":"uq_customer_email","COLUMNS":["email"],"UNIQUE":true,"PRIMARY":false}])j"},
        {"array_slice($DB->Fields('product'), 2, 1)[0]['COMMENT']",
         R"j("Price per unit in euros, VAT included.")j"},
        {"array_intersect_key($DB->Fields('product')[5], array_flip(array('NAME', 'DEFAULT', "
         "'ENUM', 'KIND', 'NOT NULL')))",
         R"j({"NAME":"status","NOT NULL":true,"DEFAULT":"'active'::product_status",)j"
         R"j("ENUM":["active","retired"],"KIND":"enum"})j"},
        {"$DB->Fields('order_line')[3]['DEFAULT']", "\"1\""},
        {"$DB->ForeignKeys('orders')",
         R"j([{"NAME":"fk_orders_customer","COLUMNS":["customer_id"],"REF_TABLE":"customer",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"NO ACTION","ON_DELETE":"CASCADE"}])j"},
        {"$DB->ForeignKeys('order_line')",
         R"j([{"NAME":"fk_order_line_order","COLUMNS":["order_id"],"REF_TABLE":"orders",)j"
         R"j("REF_COLUMNS":["id"],"ON_UPDATE":"NO ACTION","ON_DELETE":"CASCADE"},)j"
         R"j({"NAME":"fk_order_line_product","COLUMNS":["sku"],"REF_TABLE":"product",)j"
         R"j("REF_COLUMNS":["sku"],"ON_UPDATE":"NO ACTION","ON_DELETE":"NO ACTION"}])j"},
    };
    // Fields('customer')[2] and array_slice(..., 2, 1)[0] both pick the third column.
    // array_intersect_key with array_flip keeps only the five named entries of product's sixth
    // column.
    for (const auto& c : cases)
        EXPECT_EQ(TemplateSees(model, c.Expression), c.Expected) << c.Expression;
    // Reading the example schema and running all checks showed no box.
    EXPECT_TRUE(boxes->Shown.empty());
}

} // namespace
