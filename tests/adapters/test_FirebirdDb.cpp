// The Interbase/Firebird adapter against real databases opened by the embedded engine.
#include "adapters/AdaptersU.h"
#include "adapters/InterbaseAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/AdapterReads.h"
#include "tests/support/FieldRows.h"
#include "tests/support/Firebird.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const char* const kSchema = R"(
create table T_TYPES (ID_TEXT varchar(30) not null, C char(10), L numeric(9,2) not null,
  D decimal(15,2) not null, BI bigint, S smallint, TS timestamp, B blob sub_type text,
  primary key (L, D));
create table NOKEY (A integer);
create table ARR (ID integer, M integer[2,3]);
create table "O'Brien" (Q integer not null primary key);
create table "beta" (X integer);
create table ALPHA (Y integer);
create view V_TYPES as select ID_TEXT, L from T_TYPES;
)";


class FirebirdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        CreateFirebirdDatabase(Dir->File("schema.fdb"), kSchema);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        Reader.SetConnectionString("Database=" + Dir->File("schema.fdb") + ";UserName=SYSDBA");
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }

    static TTempDir* Dir;
    TInterbaseReader Reader;
};
TTempDir* FirebirdTest::Dir = nullptr;

TEST_F(FirebirdTest, TablesAndViewsSortedIgnoringCase) {
    std::vector<std::string> names{"stale"};
    Reader.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "ARR", "beta", "NOKEY", "O'Brien",
                                               "T_TYPES", "V_TYPES"}));
}

TEST_F(FirebirdTest, ColumnsAndKeyColumnsWithTheirTypeMappings) {
    TFieldList fields, keys;
    Reader.GetFields("T_TYPES", fields);
    Reader.GetKeyFields("T_TYPES", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{
                                {"ID_TEXT", "VARCHAR", 30, 0, 0, true},
                                {"C", "CHAR", 10, 0, 0, false},
                                {"L", "INT32", 4, 9, 2, true},
                                {"D", "DECIMAL", 8, 15, 2, true},
                                {"BI", "INT64", 8, 0, 0, false},
                                {"S", "SHORT", 2, 0, 0, false},
                                {"TS", "TIMESTAMP", 8, 0, 0, false},
                                {"B", "BLOB", 8, 0, 0, false},
                            }));
    // Key columns are not the leading ones; their entries keep the raw type and signed scale.
    EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"L", "LONG", 4, 9, -2, true},
                                                  {"D", "INT64", 8, 15, -2, true}}));
}

TEST_F(FirebirdTest, TablesWithoutKeyQuotesAndArrays) {
    TFieldList fields, keys;
    Reader.GetFields("NOKEY", fields);
    Reader.GetKeyFields("NOKEY", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{{"A", "INT32", 4, 0, 0, false}}));
    EXPECT_TRUE(keys.empty());

    fields.clear();
    Reader.GetFields("ARR", fields);
    ASSERT_EQ(fields.size(), 3u) << "an array of two dimensions gives two rows";
    EXPECT_EQ(fields[1]->FieldName(), "M");
    EXPECT_EQ(fields[2]->FieldName(), "M");

    fields.clear();
    keys.clear();
    Reader.GetFields("O'Brien", fields);
    Reader.GetKeyFields("O'Brien", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{{"Q", "INT32", 4, 0, 0, true}}));
    EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"Q", "LONG", 4, 0, 0, true}}));

    fields.clear();
    Reader.GetFields("NO_SUCH_TABLE", fields);
    EXPECT_TRUE(fields.empty());
}

TEST(FirebirdDb, EmptyDatabaseListsNothing) {
    TTempDir dir;
    CreateFirebirdDatabase(dir.File("empty.fdb"), "");
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + dir.File("empty.fdb"));
    reader.Connect();
    std::vector<std::string> names{"stale"};
    reader.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    reader.Disconnect();
}

TEST(FirebirdDb, FailedConnectShowsOneBoxWithoutThePassword) {
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    TInterbaseReader reader;
    const std::string missing = dir.File("Secr3tPath.fdb");
    reader.SetConnectionString("Database=" + missing + ";UserName=SYSDBA;Password=Secr3tPath");
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    const std::string& text = boxes->Shown[0].Text;
    EXPECT_EQ(text.rfind("Error: Cannot connect with selected dbExpress adapter\r\n", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Error: Cannot connect with selected dbExpress adapter\r\n").size());
    EXPECT_EQ(text.find("Secr3tPath"), std::string::npos) << text;
    EXPECT_FALSE(reader.Connection().Connected());
    reader.Disconnect();
}

// Names of the folders the embedded engine was handed through a link of ours.
std::vector<std::string> LinkFolders() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
        if (entry.path().filename().string().rfind("plintor-db-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

TEST(FirebirdDb, DatabasePathsWithQuotesAndBlanksOpen) {
    TTempDir dir;
    const auto linksBefore = LinkFolders();
    for (const std::string folder :
         {"no\"blank", "\"leading", "it's \"both\" here", "blank only", "tab\there"}) {
        CreateFirebirdDatabase(dir.File("plain.fdb"), "create table T (ID integer);");
        std::filesystem::create_directory(dir.File(folder));
        const std::string database = dir.File(folder) + "/shop.fdb";
        std::filesystem::rename(dir.File("plain.fdb"), database);
        TScopedScriptedDialogs boxes;
        TInterbaseReader reader;
        reader.SetConnectionString("Database=" + database + ";UserName=SYSDBA");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"T"}) << folder;
        reader.Disconnect();
        EXPECT_TRUE(boxes->Shown.empty()) << folder;
    }
    // A relative path that starts with a quote, from the working folder.
    CreateFirebirdDatabase(dir.File("plain.fdb"), "create table R (ID integer);");
    std::filesystem::create_directory(dir.File("\"q"));
    std::filesystem::rename(dir.File("plain.fdb"), dir.File("\"q/r.fdb"));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    {
        TInterbaseReader reader;
        reader.SetConnectionString("Database=\"q/r.fdb;UserName=SYSDBA");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"R"});
        reader.Disconnect();
    }
    std::filesystem::current_path(previous);

    // A database error names the path the user gave, not the link.
    const std::string missing = dir.File("it's \"both\" here") + "/missing.fdb";
    TScopedScriptedDialogs boxes;
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + missing + ";UserName=SYSDBA");
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_EQ(boxes->Shown[0].Text.find("plintor-db-"), std::string::npos) << boxes->Shown[0].Text;
    EXPECT_EQ(LinkFolders(), linksBefore) << "a link folder was left behind";
}

TEST(FirebirdDb, RelativeDatabaseFilesAreTakenFromTheBaseFolder) {
    TTempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    CreateFirebirdDatabase(dir.File("beside.fdb"), "create table BESIDE (ID integer);");
    CreateFirebirdDatabase(dir.File("sub/below.fdb"), "create table BELOW (ID integer);");
    const std::pair<std::string, std::string> cases[] = {{"beside.fdb", "BESIDE"},
                                                         {"sub/below.fdb", "BELOW"}};
    // Server forms are the server's paths, never the project's.
    for (const std::string server : {"localhost:/db/x.fdb", "inet://host/x.fdb", "host/3051:x.fdb"}) {
        TInterbaseReader reader;
        reader.SetBaseFolder(dir.Path());
        reader.SetConnectionString("Database=" + server);
        EXPECT_EQ(reader.Connection().Param("Database"), ":" + server);
    }
    for (const auto& [database, table] : cases) {
        TInterbaseReader reader;
        reader.SetBaseFolder(dir.Path());
        reader.SetConnectionString("Database=" + database + ";UserName=SYSDBA");
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{table}) << database;
        reader.Disconnect();
    }
}

TEST(FirebirdDb, MissingClientLibraryFailsTheConnect) {
    TScopedScriptedDialogs boxes;
    TInterbaseReader reader;
    reader.SetConnectionString("Database=/nowhere.fdb");
    reader.Connection().VendorLib = "libno-such-client.so.9";
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_NE(boxes->Shown[0].Text.find("libno-such-client.so.9"), std::string::npos);
}

TEST(FirebirdDb, LargeSchemaReadOnTwoConnectionsGivesTheSameEntries) {
    TTempDir dir;
    std::string ddl;
    const int tables = int(TInterbaseReader::ParallelTableCount) + 8;
    for (int t = 0; t < tables; ++t) {
        ddl += "create table T" + std::to_string(100 + t) + " (";
        const int columns = t % 5 + 1;
        for (int c = 0; c < columns; ++c)
            ddl += (c ? ", C" : "C") + std::to_string(c) + " numeric(15," + std::to_string(c % 3) +
                   ") not null";
        ddl += ", primary key (C" + std::to_string(columns - 1) + "));\n";
    }
    CreateFirebirdDatabase(dir.File("large.fdb"), ddl);
    for (int stopAfter : {tables, 3}) {
        TInterbaseReader reader;
        reader.SetConnectionString("Database=" + dir.File("large.fdb"));
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        ASSERT_EQ(names.size(), size_t(tables));
        for (int t = 0; t < stopAfter; ++t) {
            TFieldList fields, keys;
            reader.GetFields(names[size_t(t)], fields);
            reader.GetKeyFields(names[size_t(t)], keys);
            const int columns = t % 5 + 1;
            ASSERT_EQ(fields.size(), size_t(columns)) << names[size_t(t)];
            for (int c = 0; c < columns; ++c) {
                EXPECT_EQ(fields[size_t(c)]->FieldName(), "C" + std::to_string(c));
                EXPECT_EQ(fields[size_t(c)]->Scale(), c % 3);
            }
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0]->FieldName(), "C" + std::to_string(columns - 1));
            EXPECT_EQ(keys[0]->Scale(), -((columns - 1) % 3));
        }
        // Disconnecting midway stops the second connection too.
        reader.Disconnect();
    }
}

// A selectable procedure that ends every other user attachment of its database, as an
// administrator would. The embedded engine lets no other process open the file while this one
// has it open, so a connection of the test itself calls it.
const char* const kEndOtherAttachments = R"(
set term ^;
create procedure END_OTHER_ATTACHMENTS returns (ENDED integer) as
begin
  delete from mon$attachments
    where mon$attachment_id <> current_connection and mon$system_flag = 0;
  ENDED = row_count;
  suspend;
end^
set term ;^
)";

// Ends the other attachments of the database; returns how many it ended.
int EndOtherAttachments(const std::string& database) {
    TInterbaseReader admin;
    admin.SetConnectionString("Database=" + database);
    admin.Connect();
    TSQLQuery q(admin.Connection());
    q.SQL = "select ENDED from END_OTHER_ATTACHMENTS";
    q.Open();
    const int ended = q.Eof() ? 0 : q.FieldAsInteger("ENDED");
    q.Close();
    admin.Disconnect();
    return ended;
}

TEST(FirebirdDb, FailedReadsSayWhatWasReadAndWhetherTheConnectionOrTheStatementFailed) {
    TTempDir dir;
    const std::string database = dir.File("failures.fdb");
    CreateFirebirdDatabase(database,
                           std::string("create table CUSTOMER (ID integer not null primary key);") +
                               kEndOtherAttachments);
    // A name too long for a string literal of the statement fails the statement alone.
    const std::string tooLong(70000, 'N');
    const std::string lost = "The connection to the database was lost: ";
    const std::string failed = "The statement failed: ";
    const struct {
        TRead Read;
        std::string Table;
        bool ConnectionLost;
        std::string Expected;
    } cases[] = {
        {TRead::Tables, "", true, "Cannot read the list of tables: " + lost},
        {TRead::Columns, "CUSTOMER", true,
         "Cannot read the columns of table \"CUSTOMER\": " + lost},
        {TRead::KeyColumns, "CUSTOMER", true,
         "Cannot read the primary key of table \"CUSTOMER\": " + lost},
        {TRead::Columns, tooLong, false,
         "Cannot read the columns of table \"" + tooLong + "\": " + failed},
        {TRead::KeyColumns, tooLong, false,
         "Cannot read the primary key of table \"" + tooLong + "\": " + failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected.substr(0, 60));
        TScopedScriptedDialogs boxes;
        TInterbaseReader reader;
        reader.SetConnectionString("Database=" + database + ";UserName=SYSDBA;Password=Fb-pw-9");
        reader.Connect();
        if (c.ConnectionLost) {
            ASSERT_EQ(EndOtherAttachments(database), 1);
        }
        try {
            Read(reader, c.Read, c.Table);
            ADD_FAILURE() << "the read did not fail";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(dynamic_cast<const EConnectionLost*>(&e) != nullptr, c.ConnectionLost);
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message().substr(0, 200);
            EXPECT_GT(e.Message().size(), c.Expected.size()) << "the engine's own message follows";
            EXPECT_EQ(e.Message().find("Fb-pw-9"), std::string::npos);
        }
        // Closing a lost connection neither fails nor ends the process.
        reader.Disconnect();
        EXPECT_FALSE(reader.Connection().Connected());
        EXPECT_TRUE(boxes->Shown.empty()) << "a failed read shows no box of its own";
    }
    // The database is still there for a new connection.
    TInterbaseReader again;
    again.SetConnectionString("Database=" + database);
    again.Connect();
    std::vector<std::string> names;
    again.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"CUSTOMER"});
    again.Disconnect();
}

TEST(FirebirdDb, LargeSchemaReadOnTwoConnectionsBothLost) {
    TTempDir dir;
    std::string ddl;
    const int tables = int(TInterbaseReader::ParallelTableCount) + 8;
    for (int t = 0; t < tables; ++t)
        ddl += "create table T" + std::to_string(100 + t) + " (C integer not null primary key);\n";
    const std::string database = dir.File("large.fdb");
    CreateFirebirdDatabase(database, ddl + kEndOtherAttachments);
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + database);
    reader.Connect();
    std::vector<std::string> names;
    reader.GetTableNames(names);
    ASSERT_EQ(names.size(), size_t(tables));
    // The second connection may be reading, or not yet open, or done: every read either
    // delivers what was read before the end or says that its connection was lost.
    EXPECT_GE(EndOtherAttachments(database), 1);
    for (const auto& name : names) {
        for (bool keys : {false, true}) {
            TFieldList fields;
            try {
                if (keys)
                    reader.GetKeyFields(name, fields);
                else
                    reader.GetFields(name, fields);
                EXPECT_EQ(fields.size(), 1u) << name;
            } catch (const EConnectionLost& e) {
                const std::string expected =
                    std::string(keys ? "Cannot read the primary key" : "Cannot read the columns") +
                    " of table \"" + name + "\": The connection to the database was lost: ";
                EXPECT_EQ(e.Message().rfind(expected, 0), 0u) << e.Message();
            }
        }
    }
    // A table the list does not hold is read on the main connection, which is gone in any case.
    TFieldList fields;
    EXPECT_THROW(reader.GetFields("NOT_LISTED", fields), EConnectionLost);
    reader.Disconnect();
}

} // namespace
