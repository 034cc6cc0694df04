// The Interbase/Firebird adapter against real databases opened by the embedded engine.
#include "adapters/AdaptersU.h"
#include "adapters/InterbaseAdapterU.h"
#include "base/ExceptionsU.h"
#include "tests/support/AdapterReads.h"
#include "tests/support/FieldRows.h"
#include "tests/support/Firebird.h"
#include "tests/support/SchemaModel.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

// The shared schema holds a composite key that is not made of the leading columns, a table without
// a key, a two-dimension array column, a lowercase quoted name, a name with an apostrophe and a
// view: seven names in all.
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


// The database is created once per suite and shared by all its tests. Each test gets a new reader
// whose connection SetUp opens and TearDown closes. The tests only read, so their order does not
// matter.
class FirebirdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory is held by a static pointer because it must outlive every test of the
        // suite; TearDownTestSuite deletes it and resets the pointer.
        Dir = new TTempDir;
        CreateFirebirdDatabase(Dir->File("schema.fdb"), kSchema);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        // No host is given, so the reader's Database parameter starts with ':', as the
        // connection-settings tests show.
        Reader.SetConnectionString("Database=" + Dir->File("schema.fdb") + ";UserName=SYSDBA");
        Reader.Connect();
    }
    void TearDown() override { Reader.Disconnect(); }

    static TTempDir* Dir;
    TInterbaseReader Reader;
};
TTempDir* FirebirdTest::Dir = nullptr;

TEST_F(FirebirdTest, TablesAndViewsSortedIgnoringCase) {
    // The list starts with a stale entry, so the check shows that GetTableNames replaces its
    // contents instead of appending to them.
    std::vector<std::string> names{"stale"};
    Reader.GetTableNames(names);
    // Sorting ignores case, so the lowercase quoted name sits between ARR and NOKEY, and the view
    // is listed among the tables.
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "ARR", "beta", "NOKEY", "O'Brien",
                                               "T_TYPES", "V_TYPES"}));
}

// The two reads describe the same columns differently. For L, numeric(9,2), GetFields gives the
// mapped type INT32 with length 4, precision 9 and scale 2. GetKeyFields keeps the raw type LONG
// and the signed scale -2.
TEST_F(FirebirdTest, ColumnsAndKeyColumnsWithTheirTypeMappings) {
    TFieldList fields, keys;
    Reader.GetFields("T_TYPES", fields);
    Reader.GetKeyFields("T_TYPES", keys);
    // Columns come in declaration order as name, type, length, precision, scale and not-null flag.
    // D, decimal(15,2), is stored in eight bytes and so maps to DECIMAL with length 8; the text
    // blob also reports a length of 8.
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
    // A table without a primary key gives an empty key list, not an error.
    EXPECT_TRUE(keys.empty());

    // The list is cleared before each new table so that every check sees that table's rows alone.
    fields.clear();
    Reader.GetFields("ARR", fields);
    // The ASSERT stops the test before fields[1] and fields[2] are indexed if the count is wrong.
    // ID gives the first row, and each of M's two dimensions gives one more.
    ASSERT_EQ(fields.size(), 3u) << "an array of two dimensions gives two rows";
    EXPECT_EQ(fields[1]->FieldName(), "M");
    EXPECT_EQ(fields[2]->FieldName(), "M");

    fields.clear();
    keys.clear();
    // The apostrophe in this name has to reach the engine unchanged for either read to find the
    // table. Its one key column comes back with the raw type LONG.
    Reader.GetFields("O'Brien", fields);
    Reader.GetKeyFields("O'Brien", keys);
    EXPECT_EQ(Rows(fields), (std::vector<TFieldRow>{{"Q", "INT32", 4, 0, 0, true}}));
    EXPECT_EQ(Rows(keys), (std::vector<TFieldRow>{{"Q", "LONG", 4, 0, 0, true}}));

    fields.clear();
    // An unknown table gives no rows and raises no exception.
    Reader.GetFields("NO_SUCH_TABLE", fields);
    EXPECT_TRUE(fields.empty());
}

// Quoted names, a table without a key, an array column, key columns that are not the leading
// ones, and a view: read at once, all come as they come table by table.
TEST_F(FirebirdTest, ColumnsReadAtOnceAsTableByTable) {
    // Seven matches the seven listed names, the view included.
    EXPECT_EQ(ExpectBulkMatchesPerTable(Reader), 7u);
    // Names are matched as the engine compares CHAR names: trailing blanks do not count.
    TTableList tables;
    // The loop copies each literal into a string. The list mixes a name padded with blanks, an
    // uppercase variant of the lowercase quoted table and an unknown name.
    for (const std::string name : {"NOKEY", "NOKEY  ", "beta", "BETA", "NO_SUCH_TABLE"})
        tables.push_back(std::make_unique<TTableInfo>(name));
    // GetAllFields fills every table's Fields and KeyFields in one call and reports whether it
    // succeeded. Each entry is then compared with the table-by-table reads of the same name.
    ASSERT_TRUE(Reader.GetAllFields(tables));
    for (const auto& table : tables) {
        TFieldList fields, keys;
        Reader.GetFields(table->TableName(), fields);
        Reader.GetKeyFields(table->TableName(), keys);
        EXPECT_EQ(Rows(table->Fields), Rows(fields)) << table->TableName();
        EXPECT_EQ(Rows(table->KeyFields), Rows(keys)) << table->TableName();
    }
    // The padded name still finds NOKEY's one column. The uppercase variant finds nothing, because
    // the quoted lowercase table is matched with case.
    EXPECT_EQ(tables[1]->Fields.size(), 1u);
    EXPECT_TRUE(tables[3]->Fields.empty());
}

TEST(FirebirdDb, EmptyDatabaseListsNothing) {
    TTempDir dir;
    CreateFirebirdDatabase(dir.File("empty.fdb"), "");
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + dir.File("empty.fdb"));
    reader.Connect();
    // The stale entry must be removed even though the database has no tables to put in its place.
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
    // Connect reports the failure in one message box and then throws EAbort, so the caller only
    // sees the abort.
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    const std::string& text = boxes->Shown[0].Text;
    // rfind at position 0 checks that the text begins with the fixed heading and CRLF; the next
    // line requires the engine's detail after it.
    EXPECT_EQ(text.rfind("Error: Cannot connect with selected dbExpress adapter\r\n", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Error: Cannot connect with selected dbExpress adapter\r\n").size());
    // The file name repeats the password text, so this holds only if that text is kept out of the
    // box everywhere, the echoed path included.
    EXPECT_EQ(text.find("Secr3tPath"), std::string::npos) << text;
    EXPECT_FALSE(reader.Connection().Connected());
    // Disconnect after a failed connect must not throw.
    reader.Disconnect();
}

// Names of the folders the embedded engine was handed through a link of ours.
std::vector<std::string> LinkFolders() {
    std::vector<std::string> names;
    // Only the prefix is matched, so folders left by earlier runs are listed as well. Callers
    // compare the lists from before and after, so those folders cancel out.
    for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
        if (entry.path().filename().string().rfind("plintor-db-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

TEST(FirebirdDb, DatabasePathsWithQuotesAndBlanksOpen) {
    TTempDir dir;
    const auto linksBefore = LinkFolders();
    // Each folder name holds a double quote, an apostrophe, a blank or a tab. The reader has to
    // open the file under such a path without showing any box.
    for (const std::string folder :
         {"no\"blank", "\"leading", "it's \"both\" here", "blank only", "tab\there"}) {
        // A fresh plain.fdb is created each round because the rename moved the previous one into
        // its folder. Creating it under a plain name keeps the odd path away from database
        // creation.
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
        // A box here would mean the reader reported a problem although the read succeeded.
        EXPECT_TRUE(boxes->Shown.empty()) << folder;
    }
    // A relative path that starts with a quote, from the working folder.
    CreateFirebirdDatabase(dir.File("plain.fdb"), "create table R (ID integer);");
    std::filesystem::create_directory(dir.File("\"q"));
    std::filesystem::rename(dir.File("plain.fdb"), dir.File("\"q/r.fdb"));
    // The working folder is process-wide state, so it is saved first and set back right after the
    // block.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    {
        TInterbaseReader reader;
        // The quote follows "Database=" rather than starting the piece, so it stays a literal
        // character of the relative path, which is resolved from the working folder.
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
    // The file is missing inside the quoted folder. The one box must not show the link folder's
    // name, and no link folder may be left behind afterwards.
    TScopedScriptedDialogs boxes;
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + missing + ";UserName=SYSDBA");
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_EQ(boxes->Shown[0].Text.find("plintor-db-"), std::string::npos) << boxes->Shown[0].Text;
    EXPECT_EQ(LinkFolders(), linksBefore) << "a link folder was left behind";
}

// Relative database paths are taken from the folder given to SetBaseFolder, which here is not the
// working folder.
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
        // With no HostName the value only gains the leading ':'. The base folder is not put in
        // front of a host:path, an inet URL or a host/port:path form.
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

// VendorLib is changed after SetConnectionString, so the reader takes it from the connection at
// Connect time. The one box names the library that failed to load.
TEST(FirebirdDb, MissingClientLibraryFailsTheConnect) {
    TScopedScriptedDialogs boxes;
    TInterbaseReader reader;
    reader.SetConnectionString("Database=/nowhere.fdb");
    reader.Connection().VendorLib = "libno-such-client.so.9";
    EXPECT_THROW(reader.Connect(), EAbort);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_NE(boxes->Shown[0].Text.find("libno-such-client.so.9"), std::string::npos);
}

// More tables than ParallelTableCount make the reader read on a second connection. Column counts
// cycle from one to five, and each column's scale is its index modulo 3. For t=2 the columns are
// C0 to C2 with scales 0, 1 and 2, and the key C2 must come back with scale -2.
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
    // The first round reads every table. The second stops after three tables and disconnects while
    // the second connection may still be busy, and Disconnect has to stop it.
    for (int stopAfter : {tables, 3}) {
        TInterbaseReader reader;
        reader.SetConnectionString("Database=" + dir.File("large.fdb"));
        reader.Connect();
        std::vector<std::string> names;
        reader.GetTableNames(names);
        // The fixed-width names starting at T100 keep sorted order equal to creation order, so
        // index t predicts the columns of names[t].
        ASSERT_EQ(names.size(), size_t(tables));
        for (int t = 0; t < stopAfter; ++t) {
            TFieldList fields, keys;
            reader.GetFields(names[size_t(t)], fields);
            reader.GetKeyFields(names[size_t(t)], keys);
            const int columns = t % 5 + 1;
            ASSERT_EQ(fields.size(), size_t(columns)) << names[size_t(t)];
            for (int c = 0; c < columns; ++c) {
                EXPECT_EQ(fields[size_t(c)]->FieldName(), "C" + std::to_string(c));
                // Fields report the declared scale and keys report it negated, as with T_TYPES.
                EXPECT_EQ(fields[size_t(c)]->Scale(), c % 3);
            }
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0]->FieldName(), "C" + std::to_string(columns - 1));
            EXPECT_EQ(keys[0]->Scale(), -((columns - 1) % 3));
        }
        // Disconnecting midway stops the second connection too.
        reader.Disconnect();
    }
    // Read at once, on one connection, the same entries as on two.
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + dir.File("large.fdb"));
    reader.Connect();
    // A fresh reader on one connection must give the same entries for every table as the
    // two-connection reads above.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), size_t(tables));
    reader.Disconnect();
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
    // The procedure spares the helper's own connection through current_connection, so a caller
    // with one reader open gets 1.
    TInterbaseReader admin;
    admin.SetConnectionString("Database=" + database);
    admin.Connect();
    TSQLQuery q(admin.Connection());
    q.SQL = "select ENDED from END_OTHER_ATTACHMENTS";
    q.Open();
    // The procedure suspends once, giving one row; an empty result counts as zero.
    const int ended = q.Eof() ? 0 : q.FieldAsInteger("ENDED");
    q.Close();
    admin.Disconnect();
    return ended;
}

// Each case names what was read and whether the connection or only the statement failed. A lost
// connection comes from ending the reader's attachment; a failed statement comes from a table name
// too long for a string literal.
TEST(FirebirdDb, FailedReadsSayWhatWasReadAndWhetherTheConnectionOrTheStatementFailed) {
    TTempDir dir;
    const std::string database = dir.File("failures.fdb");
    CreateFirebirdDatabase(database,
                           std::string("create table CUSTOMER (ID integer not null primary key);") +
                               kEndOtherAttachments);
    // A name too long for a string literal of the statement fails the statement alone.
    const std::string tooLong(70000, 'N');
    // The expected texts are prefixes, and the engine's own message follows them.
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
        {TRead::AllColumns, "CUSTOMER", true, "Cannot read the columns of the schema: " + lost},
        {TRead::Columns, tooLong, false,
         "Cannot read the columns of table \"" + tooLong + "\": " + failed},
        {TRead::KeyColumns, tooLong, false,
         "Cannot read the primary key of table \"" + tooLong + "\": " + failed},
    };
    for (const auto& c : cases) {
        // Only the first 60 characters go into the trace, since the long-name texts run past
        // 70000.
        SCOPED_TRACE(c.Expected.substr(0, 60));
        TScopedScriptedDialogs boxes;
        TInterbaseReader reader;
        // The password is given so that the checks below can look for it in the message.
        reader.SetConnectionString("Database=" + database + ";UserName=SYSDBA;Password=Fb-pw-9");
        reader.Connect();
        // Ending the attachment after Connect leaves the reader holding a dead connection; the
        // long-name cases keep their connection alive.
        if (c.ConnectionLost) {
            ASSERT_EQ(EndOtherAttachments(database), 1);
        }
        try {
            Read(reader, c.Read, c.Table);
            ADD_FAILURE() << "the read did not fail";
        } catch (const EDatabaseError& e) {
            // The dynamic type tells a lost connection from a failed statement; both are caught as
            // EDatabaseError.
            EXPECT_EQ(dynamic_cast<const EConnectionLost*>(&e) != nullptr, c.ConnectionLost);
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message().substr(0, 200);
            EXPECT_GT(e.Message().size(), c.Expected.size()) << "the engine's own message follows";
            // The message must not repeat the password.
            EXPECT_EQ(e.Message().find("Fb-pw-9"), std::string::npos);
        }
        // Closing a lost connection neither fails nor ends the process.
        reader.Disconnect();
        EXPECT_FALSE(reader.Connection().Connected());
        // Read failures reach the caller as exceptions and show no box, unlike a failed Connect.
        EXPECT_TRUE(boxes->Shown.empty()) << "a failed read shows no box of its own";
    }
    // The database is still there for a new connection.
    TInterbaseReader again;
    // A fresh reader opens the file and lists the table, showing that ending the attachments did
    // not damage the database.
    again.SetConnectionString("Database=" + database);
    again.Connect();
    std::vector<std::string> names;
    again.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"CUSTOMER"});
    again.Disconnect();
}

// The attachments are ended after the table list is read. By then the second connection may
// already have read some tables' columns.
TEST(FirebirdDb, LargeSchemaReadOnTwoConnectionsBothLost) {
    TTempDir dir;
    std::string ddl;
    // ParallelTableCount plus eight tables again bring the second connection into play.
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
    // At least the reader's main connection was ended; the second one may or may not have been
    // open.
    for (const auto& name : names) {
        for (bool keys : {false, true}) {
            TFieldList fields;
            try {
                if (keys)
                    reader.GetKeyFields(name, fields);
                else
                    reader.GetFields(name, fields);
                // A delivered read holds the table's single column.
                EXPECT_EQ(fields.size(), 1u) << name;
            } catch (const EConnectionLost& e) {
                const std::string expected =
                    std::string(keys ? "Cannot read the primary key" : "Cannot read the columns") +
                    " of table \"" + name + "\": The connection to the database was lost: ";
                // A lost-connection message begins with the kind of read and the quoted table
                // name.
                EXPECT_EQ(e.Message().rfind(expected, 0), 0u) << e.Message();
            }
        }
    }
    // A table the list does not hold is read on the main connection, which is gone in any case.
    TFieldList fields;
    // A name outside the list goes to the main connection, which was ended above.
    EXPECT_THROW(reader.GetFields("NOT_LISTED", fields), EConnectionLost);
    reader.Disconnect();
}

// A schema with every detail a template can see. The primary keys are named so that the names of
// their indexes are known; PERIOD's key and the foreign key onto it run against the column order.
const char* const kDetailsSchema = R"(
create domain D_STATUS as varchar(10) default 'new' not null;
create table CUSTOMER (
  ID integer generated by default as identity not null,
  NAME varchar(60) default 'it''s' not null,
  CREDIT numeric(15,2) default 0,
  CREATED timestamp default CURRENT_TIMESTAMP,
  NOTE varchar(20) default null,
  STATUS D_STATUS,
  PLAIN_STATUS D_STATUS default null,
  REFERRER_ID integer,
  constraint PK_CUSTOMER primary key (ID),
  constraint FK_CUSTOMER_REFERRER foreign key (REFERRER_ID) references CUSTOMER (ID)
    on delete set null
);
create index IX_CUSTOMER_NAME on CUSTOMER computed by (upper(NAME));
comment on table CUSTOMER is 'Kunden ''Stammdaten'' – Müller & Søn';
comment on column CUSTOMER.NAME is 'Name, „so“ or ''so'' – größer';
create table PERIOD (MONTH_NO smallint not null, YEAR_NO smallint not null,
  constraint PK_PERIOD primary key (YEAR_NO, MONTH_NO));
create table INVOICE (
  ID bigint generated by default as identity not null constraint PK_INVOICE primary key,
  MONTH_NO smallint,
  YEAR_NO smallint,
  NUMBER_NO integer,
  CUSTOMER_ID integer not null,
  PAYER_ID integer,
  constraint FK_INVOICE_PERIOD foreign key (YEAR_NO, MONTH_NO) references PERIOD (YEAR_NO, MONTH_NO)
    on update cascade,
  constraint FK_INVOICE_PAYER foreign key (PAYER_ID) references CUSTOMER (ID)
    on update set default on delete no action,
  constraint FK_INVOICE_CUSTOMER foreign key (CUSTOMER_ID) references CUSTOMER (ID)
    on delete cascade
);
create unique index UQ_INVOICE_NUMBER on INVOICE (YEAR_NO, NUMBER_NO);
create table "audit" ("customer" integer,
  constraint "fk_audit" foreign key ("customer") references CUSTOMER (ID));
create table MATRIX (ID integer, CELLS integer[2, 3]);
create table KINDS (
  K_SMALLINT smallint, K_INTEGER integer, K_INT int, K_BIGINT bigint,
  K_NUMERIC numeric(15,2), K_DECIMAL decimal(9,3), K_NUMERIC_WHOLE numeric(4), K_BIG_DECIMAL decimal(18,4),
  K_FLOAT float, K_REAL real, K_DOUBLE double precision,
  K_BOOLEAN boolean,
  K_CHAR char(2), K_CHAR_ONE char, K_VARCHAR varchar(40), K_NCHAR nchar(3),
  K_NVARCHAR national character varying(5), K_DOMAIN D_STATUS,
  K_TEXT blob sub_type text, K_BLOB blob, K_BLOB_OWN blob sub_type -1,
  K_OCTETS char(16) character set octets, K_VAROCTETS varchar(8) character set octets,
  K_TEXT_OCTETS blob sub_type text character set octets,
  K_DATE date, K_TIME time, K_TIMESTAMP timestamp,
  K_ARRAY integer[3],
  K_COMPUTED computed by (K_SMALLINT + 1)
);
create view V_CUSTOMER (ID, NAME, STATUS) as select ID, NAME, STATUS from CUSTOMER;
comment on view V_CUSTOMER is 'Die Kunden';
)";

// The database is created in UTF8 so the multibyte comments keep their characters, and the model
// is read once for every test of the suite.
class FirebirdDetailsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        // A comment longer than a string of the system tables can be.
        std::string longComment;
        // Each "ä" is two bytes in UTF-8, so the stored comment runs 100 characters past
        // MaxMetadataText. The cut test expects exactly MaxMetadataText characters back.
        for (int i = 0; i < TInterbaseReader::MaxMetadataText + 100; ++i)
            longComment += "ä";
        CreateFirebirdDatabase(Dir->File("details.fdb"),
                               std::string(kDetailsSchema) + "comment on column MATRIX.ID is '" +
                                   longComment + "';\n",
                               "UTF8");
        TInterbaseReader reader;
        reader.SetConnectionString("Database=" + Dir->File("details.fdb") + ";UserName=SYSDBA");
        reader.Connect();
        // The model is allocated here and freed in TearDownTestSuite, like the directory.
        Model = new TDBInfo;
        // Five queries whatever the number of tables: the identity probe, the column details,
        // the comments, the foreign keys and the indexes.
        ReadModel(reader, *Model);
        reader.Disconnect();
    }
    static void TearDownTestSuite() {
        delete Model;
        Model = nullptr;
        delete Dir;
        Dir = nullptr;
    }

    static TTempDir* Dir;
    static TDBInfo* Model;
};
TTempDir* FirebirdDetailsTest::Dir = nullptr;
TDBInfo* FirebirdDetailsTest::Model = nullptr;

// Each pair is a template expression and the JSON text it must yield against the shared model.
TEST_F(FirebirdDetailsTest, WhatATemplateSeesOfTheSchema) {
    const std::pair<std::string, std::string> cases[] = {
        // Defaults as the database states them, the domain's where the column has none; an
        // explicit NULL is no default.
        {"array_column($DB->Fields('CUSTOMER'), 'DEFAULT', 'NAME')",
         R"({"ID":null,"NAME":"'it''s'","CREDIT":"0","CREATED":"CURRENT_TIMESTAMP","NOTE":null,)"
         R"("STATUS":"'new'","PLAIN_STATUS":null,"REFERRER_ID":null})"},
        {"array_column($DB->Fields('INVOICE'), 'AUTO_INCREMENT', 'NAME')",
         R"({"ID":true,"MONTH_NO":false,"YEAR_NO":false,"NUMBER_NO":false,"CUSTOMER_ID":false,)"
         R"("PAYER_ID":false})"},
        {"$DB->KeyFields('CUSTOMER')[0]['AUTO_INCREMENT']", "true"},
        {"$DB->TableComment('CUSTOMER')", R"("Kunden 'Stammdaten' – Müller & Søn")"},
        {"array_column($DB->Fields('CUSTOMER'), 'COMMENT', 'NAME')",
         R"({"ID":"","NAME":"Name, „so“ or 'so' – größer","CREDIT":"","CREATED":"","NOTE":"",)"
         R"("STATUS":"","PLAIN_STATUS":"","REFERRER_ID":""})"},
        {"$DB->TableComment('INVOICE')", R"("")"},
        // A column without any detail.
        {"$DB->Fields('PERIOD')[0]",
         R"({"NAME":"MONTH_NO","TYPE":"SHORT","LENGTH":2,"PRECISION":0,"SCALE":0,"NOT NULL":true,)"
         R"("DEFAULT":null,"AUTO_INCREMENT":false,"COMMENT":"","ENUM":[],"UNSIGNED":false,)"
         R"("KIND":"integer"})"},
        // A view has no defaults of its own, not even its domains'.
        {"array($DB->IsView('V_CUSTOMER'), $DB->IsView('CUSTOMER'), "
         "$DB->TableComment('V_CUSTOMER'))",
         R"([true,false,"Die Kunden"])"},
        {"array_map(function ($f) { return array($f['NAME'], $f['KIND'], $f['DEFAULT']); }, "
         "$DB->Fields('V_CUSTOMER'))",
         R"([["ID","integer",null],["NAME","string",null],["STATUS","string",null]])"},
        {"$DB->ForeignKeys('INVOICE')",
         R"([{"NAME":"FK_INVOICE_CUSTOMER","COLUMNS":["CUSTOMER_ID"],"REF_TABLE":"CUSTOMER",)"
         R"("REF_COLUMNS":["ID"],"ON_UPDATE":"NO ACTION","ON_DELETE":"CASCADE"},)"
         R"({"NAME":"FK_INVOICE_PAYER","COLUMNS":["PAYER_ID"],"REF_TABLE":"CUSTOMER",)"
         R"("REF_COLUMNS":["ID"],"ON_UPDATE":"SET DEFAULT","ON_DELETE":"NO ACTION"},)"
         R"({"NAME":"FK_INVOICE_PERIOD","COLUMNS":["YEAR_NO","MONTH_NO"],"REF_TABLE":"PERIOD",)"
         R"("REF_COLUMNS":["YEAR_NO","MONTH_NO"],"ON_UPDATE":"CASCADE","ON_DELETE":"NO ACTION"}])"},
        {"$DB->ForeignKeys('CUSTOMER')",
         R"([{"NAME":"FK_CUSTOMER_REFERRER","COLUMNS":["REFERRER_ID"],"REF_TABLE":"CUSTOMER",)"
         R"("REF_COLUMNS":["ID"],"ON_UPDATE":"NO ACTION","ON_DELETE":"SET NULL"}])"},
        // By referencing table ignoring case, then by name.
        {"array_map(function ($k) { return $k['TABLE'] . '.' . $k['NAME']; }, "
         "$DB->References('CUSTOMER'))",
         R"(["audit.fk_audit","CUSTOMER.FK_CUSTOMER_REFERRER","INVOICE.FK_INVOICE_CUSTOMER",)"
         R"("INVOICE.FK_INVOICE_PAYER"])"},
        {"$DB->References('KINDS')", "[]"},
        // The indexes that back the keys are indexes of the table too.
        {"$DB->Indexes('INVOICE')",
         R"([{"NAME":"FK_INVOICE_CUSTOMER","COLUMNS":["CUSTOMER_ID"],"UNIQUE":false,"PRIMARY":false},)"
         R"({"NAME":"FK_INVOICE_PAYER","COLUMNS":["PAYER_ID"],"UNIQUE":false,"PRIMARY":false},)"
         R"({"NAME":"FK_INVOICE_PERIOD","COLUMNS":["YEAR_NO","MONTH_NO"],"UNIQUE":false,)"
         R"("PRIMARY":false},)"
         R"({"NAME":"PK_INVOICE","COLUMNS":["ID"],"UNIQUE":true,"PRIMARY":true},)"
         R"({"NAME":"UQ_INVOICE_NUMBER","COLUMNS":["YEAR_NO","NUMBER_NO"],"UNIQUE":true,)"
         R"("PRIMARY":false}])"},
        {"$DB->Indexes('CUSTOMER')",
         R"([{"NAME":"FK_CUSTOMER_REFERRER","COLUMNS":["REFERRER_ID"],"UNIQUE":false,)"
         R"("PRIMARY":false},)"
         R"x({"NAME":"IX_CUSTOMER_NAME","COLUMNS":["(upper(NAME))"],"UNIQUE":false,"PRIMARY":false},)x"
         R"({"NAME":"PK_CUSTOMER","COLUMNS":["ID"],"UNIQUE":true,"PRIMARY":true}])"},
        {"$DB->Indexes('PERIOD')",
         R"([{"NAME":"PK_PERIOD","COLUMNS":["YEAR_NO","MONTH_NO"],"UNIQUE":true,"PRIMARY":true}])"},
        {"$DB->Indexes('V_CUSTOMER')", "[]"},
        // Every dimension's entry of an array column has the column's details.
        {"array_column($DB->Fields('MATRIX'), 'KIND', 'NAME')",
         R"({"ID":"integer","CELLS":"other"})"},
        {"array_column($DB->Fields('MATRIX'), 'KIND')", R"(["integer","other","other"])"},
    };
    // The expression is printed on failure so that a failing case can be identified.
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(TemplateSees(*Model, expression), expected) << expression;
}

TEST_F(FirebirdDetailsTest, KindsOfTheDeclarations) {
    // Firebird has no UUID, JSON or enumeration types.
    const std::pair<std::string, std::string> cases[] = {
        {"K_SMALLINT", "integer"},
        {"K_INTEGER", "integer"},
        {"K_INT", "integer"},
        {"K_BIGINT", "bigint"},
        {"K_NUMERIC", "decimal"},
        {"K_DECIMAL", "decimal"},
        {"K_NUMERIC_WHOLE", "decimal"},
        {"K_BIG_DECIMAL", "decimal"},
        {"K_FLOAT", "float"},
        {"K_REAL", "float"},
        {"K_DOUBLE", "float"},
        {"K_BOOLEAN", "bool"},
        {"K_CHAR", "string"},
        {"K_CHAR_ONE", "string"},
        {"K_VARCHAR", "string"},
        {"K_NCHAR", "string"},
        {"K_NVARCHAR", "string"},
        {"K_DOMAIN", "string"},
        {"K_TEXT", "text"},
        {"K_BLOB", "binary"},
        {"K_BLOB_OWN", "other"},
        {"K_OCTETS", "binary"},
        {"K_VAROCTETS", "binary"},
        {"K_TEXT_OCTETS", "binary"},
        {"K_DATE", "date"},
        {"K_TIME", "time"},
        {"K_TIMESTAMP", "timestamp"},
        {"K_ARRAY", "other"},
        {"K_COMPUTED", "bigint"},
    };
    std::string expected = "{";
    // The JSON object is built in case order, with a comma before each entry once something
    // follows the opening brace.
    for (const auto& [column, kind] : cases)
        expected += (expected.size() > 1 ? ",\"" : "\"") + column + "\":\"" + kind + "\"";
    expected += "}";
    // Deduplicating the encoded detail tuples leaves two of them: the empty details shared by most
    // columns, and K_DOMAIN's, which carries the domain's default.
    EXPECT_EQ(TemplateSees(*Model, "array_column($DB->Fields('KINDS'), 'KIND', 'NAME')"), expected);
    // Nothing else of these columns is set but the domain's default.
    EXPECT_EQ(TemplateSees(*Model, "array_values(array_unique(array_map(function ($f) { return "
                                   "json_encode(array($f['DEFAULT'], $f['AUTO_INCREMENT'], "
                                   "$f['COMMENT'], $f['ENUM'], $f['UNSIGNED'])); }, "
                                   "$DB->Fields('KINDS'))))"),
              R"(["[null,false,\"\",[],false]","[\"'new'\",false,\"\",[],false]"])");
}

TEST_F(FirebirdDetailsTest, ALongCommentIsCutAfterWholeCharacters) {
    std::string cut;
    for (int i = 0; i < TInterbaseReader::MaxMetadataText; ++i)
        cut += "ä";
    // The table is looked up by name, and the ASSERT stops the test if the model lacks it.
    const TTableInfo* matrix = nullptr;
    for (const auto& table : Model->Tables)
        if (table->TableName() == "MATRIX")
            matrix = table.get();
    ASSERT_NE(matrix, nullptr);
    // The comment is cut to MaxMetadataText whole two-byte characters, so no character is split in
    // half.
    EXPECT_EQ(matrix->Fields[0]->Details.Comment, cut);
}

// A separate reader compares the bulk read with table-by-table reads on the UTF8 database.
TEST_F(FirebirdDetailsTest, ColumnsReadAtOnceAsTableByTable) {
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + Dir->File("details.fdb") + ";UserName=SYSDBA");
    reader.Connect();
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), Model->Tables.size());
    reader.Disconnect();
}

// Firebird's own sample: domains, computed columns, arrays, views and composite keys.
TEST(FirebirdDb, TheEmployeeSampleReadAtOnceAsTableByTable) {
    TTempDir dir;
    CreateEmployeeDatabase(dir.File("employee.fdb"));
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + dir.File("employee.fdb") + ";UserName=SYSDBA");
    reader.Connect();
    // The eleven entries are the sample's tables and views.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), 11u);
    reader.Disconnect();
}

// The second connection has read the last tables' columns when the details are read; the
// reading costs the same five queries for forty tables as for one.
TEST(FirebirdDb, DetailsOfALargeSchemaReadOnTwoConnections) {
    TTempDir dir;
    const int tables = int(TInterbaseReader::ParallelTableCount) + 8;
    // Each table after the first has an identity, a default, a comment and a key onto the one
    // before it.
    std::string ddl = "create table T100 (ID integer not null constraint PK_T100 primary key);\n";
    // T100 has only its key, so this loop and the checks below start at t=1.
    for (int t = 1; t < tables; ++t) {
        const std::string name = "T" + std::to_string(100 + t);
        const std::string previous = "T" + std::to_string(99 + t);
        ddl += "create table " + name;
        ddl += " (ID integer generated by default as identity not null constraint PK_" + name;
        // Table t gets the default t on UP, so T105's UP defaults to "5". The reference names only
        // the previous table, so it points at that table's primary key.
        ddl += " primary key, UP integer default " + std::to_string(t);
        ddl += " constraint FK_" + name + " references " + previous + ");\n";
        ddl += "comment on table " + name + " is 'Table " + std::to_string(t) + "';\n";
    }
    CreateFirebirdDatabase(dir.File("large.fdb"), ddl);
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + dir.File("large.fdb"));
    reader.Connect();
    TDBInfo model;
    // ReadModel runs before the bulk check, while the second connection already holds the last
    // tables' columns.
    ReadModel(reader, model);
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), size_t(tables));
    reader.Disconnect();
    ASSERT_EQ(model.Tables.size(), size_t(tables));
    // The tables are in sorted order, which matches T100 onward, so table t is T(100+t) and its
    // key must reference T(99+t).
    for (int t = 1; t < tables; ++t) {
        const TTableInfo& table = *model.Tables[size_t(t)];
        SCOPED_TRACE(table.TableName());
        EXPECT_EQ(table.Comment, "Table " + std::to_string(t));
        ASSERT_EQ(table.Fields.size(), 2u);
        EXPECT_TRUE(table.Fields[0]->Details.AutoIncrement);
        EXPECT_EQ(table.Fields[1]->Details.Default, std::to_string(t));
        ASSERT_EQ(table.ForeignKeys.size(), 1u);
        EXPECT_EQ(table.ForeignKeys[0].RefTable, "T" + std::to_string(99 + t));
        // The two indexes are the primary key's and the one that backs the foreign key.
        EXPECT_EQ(table.Indexes.size(), 2u);
    }
}

TEST(FirebirdDb, FailedDetailsReadSaysWhatWasRead) {
    TTempDir dir;
    const std::string database = dir.File("failures.fdb");
    CreateFirebirdDatabase(database,
                           std::string("create table T (ID integer);") + kEndOtherAttachments);
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + database + ";UserName=SYSDBA;Password=Fb-pw-9");
    reader.Connect();
    TDBInfo model;
    // The model is read while the connection still works. Ending the attachment afterwards makes
    // GetSchemaDetails fail on its first query, the identity probe.
    ReadModel(reader, model);
    ASSERT_EQ(EndOtherAttachments(database), 1);
    const std::string expected = "Cannot read the identity columns of the schema: The connection "
                                 "to the database was lost: ";
    try {
        reader.GetSchemaDetails(model.Tables);
        ADD_FAILURE() << "the read did not fail";
    } catch (const EConnectionLost& e) {
        EXPECT_EQ(e.Message().rfind(expected, 0), 0u) << e.Message();
        EXPECT_EQ(e.Message().find("Fb-pw-9"), std::string::npos);
    }
    reader.Disconnect();
}

// The example database as scripts/example-db.sh makes it, and what its templates can use.
TEST(FirebirdDb, TheExampleShopDatabase) {
    TTempDir dir;
    // The schema comes from the example SQL file in the source tree.
    CreateFirebirdDatabase(dir.File("shop.fdb"), ReadTestFile(std::string(PLINTOR_TEST_SOURCE_DIR) +
                                                              "/examples/shop.sql"));
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + dir.File("shop.fdb") + ";UserName=SYSDBA");
    reader.Connect();
    TDBInfo model;
    ReadModel(reader, model);
    // Six entries: five tables and one view.
    EXPECT_EQ(ExpectBulkMatchesPerTable(reader), 6u);
    reader.Disconnect();
    // Each pair is a template expression and the JSON text it must yield, checking comments,
    // defaults, identity keys, foreign keys, references, unique indexes and the view flag.
    const std::pair<std::string, std::string> cases[] = {
        {"$DB->Tables()",
         R"(["AUDIT_LOG","CUSTOMER","ORDER_LINE","ORDERS","PRODUCT","V_ORDER_TOTALS"])"},
        {"$DB->TableComment('CUSTOMER')", R"("People and companies that order from the shop.")"},
        {"array_column($DB->Fields('CUSTOMER'), 'COMMENT', 'NAME')['EMAIL']",
         R"("Where invoices are sent; unique when given.")"},
        {"array_column($DB->Fields('PRODUCT'), 'COMMENT', 'NAME')['PRICE']",
         R"("Price per unit in euros, VAT included.")"},
        {"array_column($DB->Fields('CUSTOMER'), 'DEFAULT', 'NAME')",
         R"({"ID":null,"NAME":null,"EMAIL":null,"COUNTRY":"'DE'","CREATED":"current_timestamp",)"
         R"("NOTES":null})"},
        {"array_column($DB->Fields('PRODUCT'), 'DEFAULT', 'NAME')['STATUS']", R"("'active'")"},
        {"array_column($DB->Fields('ORDER_LINE'), 'DEFAULT', 'NAME')['QUANTITY']", R"("1")"},
        {"array($DB->KeyFields('CUSTOMER')[0]['AUTO_INCREMENT'], "
         "$DB->KeyFields('ORDERS')[0]['AUTO_INCREMENT'], "
         "$DB->KeyFields('ORDER_LINE')[0]['AUTO_INCREMENT'])",
         "[true,true,false]"},
        {"$DB->ForeignKeys('ORDER_LINE')",
         R"([{"NAME":"FK_ORDER_LINE_ORDER","COLUMNS":["ORDER_ID"],"REF_TABLE":"ORDERS",)"
         R"("REF_COLUMNS":["ID"],"ON_UPDATE":"NO ACTION","ON_DELETE":"CASCADE"},)"
         R"({"NAME":"FK_ORDER_LINE_PRODUCT","COLUMNS":["SKU"],"REF_TABLE":"PRODUCT",)"
         R"("REF_COLUMNS":["SKU"],"ON_UPDATE":"NO ACTION","ON_DELETE":"NO ACTION"}])"},
        {"array_map(function ($k) { return $k['TABLE'] . '.' . $k['NAME'] . ' ' . "
         "$k['ON_DELETE']; }, $DB->References('CUSTOMER'))",
         R"(["ORDERS.FK_ORDERS_CUSTOMER CASCADE"])"},
        {"array_map(function ($i) { return $i['NAME'] . ($i['UNIQUE'] ? ' unique' : ''); }, "
         "array_values(array_filter($DB->Indexes('CUSTOMER'), function ($i) { "
         "return !$i['PRIMARY']; })))",
         R"(["UQ_CUSTOMER_EMAIL unique"])"},
        {"$DB->IsView('V_ORDER_TOTALS')", "true"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(TemplateSees(model, expression), expected) << expression;
}

} // namespace
