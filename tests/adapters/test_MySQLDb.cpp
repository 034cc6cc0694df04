// The MySQL adapter against the test run's own MariaDB server.
#include "adapters/MySQLAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/AdapterReads.h"
#include "tests/support/FieldRows.h"
#include "tests/support/MariaDB.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {


class MySQLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (MariaDBPort() == 0)
            return;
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
    void SetUp() override {
        if (MariaDBPort() == 0)
            GTEST_SKIP() << "no MariaDB server could be started on this machine";
        Reader.SetConnectionString(MariaDBConnectionString("plintor_schema"));
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }
    TMySQLReader Reader;
};

TEST_F(MySQLTest, TablesAndViewsSortedIgnoringCase) {
    std::vector<std::string> names;
    Reader.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apricot_v", "banana", "CHERRY",
                                               "o'neil", "order_line"}));
}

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
    EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"id", "INT", 10, 10, 0, true},
                                                  {"line", "INT", 10, 10, 0, true}}));
}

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
    Reader.GetFields("x' or '1'='1", fields);
    EXPECT_TRUE(fields.empty()) << "the name is a value, not a part of the statement";
}

TEST(MySQLDb, WrongPasswordShowsOneBoxWithoutThePassword) {
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    TScopedScriptedDialogs boxes;
    TMySQLReader reader;
    reader.SetConnectionString(MariaDBConnectionString("mysql", "WrongPass77"));
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    const std::string& text = boxes->Shown[0].Text;
    EXPECT_EQ(text.rfind("Error: Cannot connect with selected dbExpress adapter\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
    EXPECT_EQ(text.find("WrongPass77"), std::string::npos) << text;
    EXPECT_FALSE(reader.Connection().Connected());
    reader.Disconnect();
}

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
    EXPECT_TRUE(boxes->Shown.empty());
    reader.Disconnect();
}

TEST(MySQLDb, ServerStoppedInTheMiddleOfASchemaRead) {
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // A server of its own, so that stopping it disturbs no other test.
    const std::string dir = std::string(PLINTOR_TEST_MARIADB_DIR) + "-stopped";
    const std::string script = std::string(PLINTOR_TEST_SOURCE_DIR) + "/tests/support/mariadb.sh";
    ASSERT_EQ(RunProcess(script, {"start", dir}).ExitStatus, 0);
    const std::string port = ReadTestFile(dir + "/port");
    RunProcess("/usr/bin/mariadb", {"--no-defaults", "--socket=" + dir + "/mysqld.sock", "-uroot",
                                    "-e", "create database s; create table s.t1 (a int); "
                                          "create table s.t2 (b int);"});
    TScopedScriptedDialogs boxes;
    {
        TMySQLReader reader;
        reader.SetConnectionString("Database=s;HostName=127.0.0.1:" + port.substr(0, port.find('\n')) +
                                   ";UserName=plintor;Password=plintor-test-pw");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names.size(), 2u);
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
        reader.Disconnect();
        EXPECT_FALSE(reader.Connection().Connected());
    }
    // Reconnecting now fails with the one box; nothing crashed on the way.
    TMySQLReader again;
    again.SetConnectionString("Database=s;HostName=127.0.0.1:" + port.substr(0, port.find('\n')) +
                              ";UserName=plintor;Password=plintor-test-pw");
    EXPECT_THROW(again.Connect(), EAbort);
    EXPECT_EQ(boxes->Shown.size(), 1u);
}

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
        MariaDBExecute("flush user_resources");
        TScopedScriptedDialogs boxes;
        TMySQLReader reader;
        reader.SetConnectionString(
            "Database=plintor_failures;HostName=127.0.0.1:" + std::to_string(MariaDBPort()) +
            ";UserName=plintor_limited;Password=Limited-pw7");
        reader.Connect();
        if (c.ConnectionLost) {
            MariaDBExecute("kill connection user 'plintor_limited'");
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
            EXPECT_EQ(dynamic_cast<const EConnectionLost*>(&e) != nullptr, c.ConnectionLost);
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), c.Expected.size()) << "the server's own message follows";
            if (!c.ConnectionLost) {
                EXPECT_NE(e.Message().find("max_queries_per_hour"), std::string::npos)
                    << e.Message();
            }
            EXPECT_EQ(e.Message().find("Limited-pw7"), std::string::npos) << e.Message();
        }
        reader.Disconnect();
        EXPECT_TRUE(boxes->Shown.empty()) << "a failed read shows no box of its own";
    }
}

} // namespace
