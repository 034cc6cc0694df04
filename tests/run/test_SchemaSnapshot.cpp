// Schema snapshots and table filters: real schemas of every database saved and read back,
// hand-written and broken snapshots, and connected runs that read a snapshot or a filtered
// schema.
#include "model/SchemaSnapshotU.h"
#include "model/TableFilterU.h"
#include "adapters/AdaptersU.h"
#include "adapters/InterbaseAdapterU.h"
#include "adapters/MySQLAdapterU.h"
#include "adapters/PostgreSQLAdapterU.h"
#include "adapters/SQLiteAdapterU.h"
#include "base/ExceptionsU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "tests/support/FakeView.h"
#include "tests/support/Firebird.h"
#include "tests/support/MariaDB.h"
#include "tests/support/PostgreSQL.h"
#include "tests/support/SchemaModel.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The shipped skeleton, used both by GenerateModelCode and by the template runs below.
const std::string kSkeleton = std::string(PLINTOR_TEST_BIN_DIR) + "/template.php";

// Makes an SQLite database from statements given as bytes, so that names and texts that are no
// UTF-8 reach the file as they are (Python's own sqlite3 module takes text only).
void CreateSQLiteDatabase(const std::string& file, const std::string& script) {
    // Each byte becomes two lowercase hex digits, high half first: for example, the byte 0xE9
    // becomes "e9". The hex text travels as a command-line argument, and bytes.fromhex restores
    // the original bytes.
    static const char hex[] = "0123456789abcdef";
    std::string encoded;
    for (const char c : script) {
        encoded += hex[uint8_t(c) >> 4];
        encoded += hex[uint8_t(c) & 0xF];
    }
    // SearchPath lets RunProcess find python3 on the PATH.
    TProcessOptions options;
    options.SearchPath = true;
    // The script calls sqlite3_exec through ctypes with the raw bytes, so no text conversion
    // happens on the way. A failed open or a failing statement exits with a message, so the exit
    // status is not 0.
    const TProcessResult result =
        RunProcess("python3",
                   {"-c",
                    "import ctypes, ctypes.util, sys\n"
                    "lib = ctypes.CDLL(ctypes.util.find_library('sqlite3') or 'libsqlite3.so.0')\n"
                    "db = ctypes.c_void_p()\n"
                    "if lib.sqlite3_open(sys.argv[1].encode(), ctypes.byref(db)) != 0:\n"
                    "    sys.exit('cannot open ' + sys.argv[1])\n"
                    "error = ctypes.c_char_p()\n"
                    "rc = lib.sqlite3_exec(db, bytes.fromhex(sys.argv[2]), None, None, "
                    "ctypes.byref(error))\n"
                    "lib.sqlite3_close(db)\n"
                    "sys.exit(error.value.decode('utf-8', 'replace') if rc else 0)\n",
                    file, encoded},
                   options);
    // A failing script fails the test and shows SQLite's error text, which sys.exit wrote to
    // stderr.
    ASSERT_EQ(result.ExitStatus, 0) << result.Stderr;
}

// What a model holds that a snapshot must carry, to tell that a schema tests what it should.
std::set<std::string> FeaturesOf(const TDBInfo& model, const std::string& json) {
    // Each feature counts once, however many tables or fields have it. "comment" can come from a
    // table or from a field.
    std::set<std::string> features;
    // "bytes" can only be seen in the JSON text, where a name or text that is not UTF-8 is written
    // as a {"bytes": ...} object.
    if (json.find("\"bytes\": ") != std::string::npos)
        features.insert("bytes");
    for (const auto& table : model.Tables) {
        if (table->IsView)
            features.insert("view");
        if (!table->Comment.empty())
            features.insert("comment");
        if (!table->ForeignKeys.empty())
            features.insert("foreign key");
        if (!table->Indexes.empty())
            features.insert("index");
        for (const auto& field : table->Fields) {
            const TFieldDetails& d = field->Details;
            if (d.Default)
                features.insert("default");
            if (d.AutoIncrement)
                features.insert("identity");
            if (!d.Comment.empty())
                features.insert("comment");
            if (!d.EnumValues.empty())
                features.insert("enum");
            if (d.Unsigned)
                features.insert("unsigned");
        }
        // Firebird's key entries keep the raw type and a scale of their own.
        for (const auto& key : table->KeyFields)
            for (const auto& field : table->Fields)
                if (field->FieldName() == key->FieldName() &&
                    (field->FieldType() != key->FieldType() || field->Scale() != key->Scale()))
                    features.insert("own key entries");
    }
    return features;
}

// The live schema through a snapshot and back: the same model code from the shipped skeleton,
// the same snapshot again, and a text Python's json module reads and writes back byte for byte.
void ExpectRoundTrip(IDBInfoReader& reader, const std::set<std::string>& features) {
    TDBInfo live;
    // The reader is disconnected before the snapshot is written, so everything after this works
    // only from the model held in memory.
    reader.Connect();
    ReadModel(reader, live);
    reader.Disconnect();
    const std::string json = SchemaToJson(live);
    // Comparing the features keeps each live schema honest: a schema that loses a construct fails
    // here, instead of silently testing less.
    EXPECT_EQ(FeaturesOf(live, json), features);

    TDBInfo back;
    // "live.json" only names the source in error messages; the text is read from memory.
    SchemaFromJson(json, "live.json", back);
    // Writing the model read back must give the same text again, byte for byte.
    EXPECT_EQ(SchemaToJson(back), json);
    // Both models get the same properties, so the generated code can differ only by schema.
    for (TDBInfo* model : {&live, &back})
        model->Properties = {"Author=Ann", "TABLE=x"};
    const std::string liveCode = live.GenerateModelCode(kSkeleton);
    EXPECT_EQ(back.GenerateModelCode(kSkeleton), liveCode);
    // The generated code must carry the foreign keys, so that the round trip covers them.
    EXPECT_NE(liveCode.find("$this->_foreign_keys"), std::string::npos);

    TTempDir dir;
    WriteTestFile(dir.File("live.json"), json);
    TProcessOptions options;
    options.SearchPath = true;
    // The text is loaded and written again with two-space indent, sorted keys, non-ASCII text kept
    // and a final newline. Only a writer that follows exactly those rules gives the same text.
    const TProcessResult python = RunProcess(
        "python3",
        {"-c",
         "import json, sys\n"
         "text = open(sys.argv[1], encoding='utf-8').read()\n"
         "again = json.dumps(json.loads(text), indent=2, sort_keys=True, ensure_ascii=False)\n"
         "sys.exit(0 if again + '\\n' == text else 'not the same text')\n",
         dir.File("live.json")},
        options);
    EXPECT_EQ(python.ExitStatus, 0) << python.Stderr;
}

TEST(SchemaSnapshotLive, Firebird) {
    TTempDir dir;
    // The database is created with the UTF8 character set, so all its metadata is Unicode.
    CreateFirebirdDatabase(dir.File("snap.fdb"), R"(
create domain D_STATUS as varchar(10) default 'new' not null;
create table CUSTOMER (
  ID integer generated by default as identity not null constraint PK_CUSTOMER primary key,
  NAME varchar(60) default 'it''s' not null,
  STATUS D_STATUS,
  CREDIT numeric(15,2) default 0,
  REFERRER_ID integer constraint FK_CUSTOMER_REFERRER references CUSTOMER (ID)
    on delete set null);
create unique index UQ_CUSTOMER_NAME on CUSTOMER (NAME);
create index IX_CUSTOMER_UPPER on CUSTOMER computed by (upper(NAME));
comment on table CUSTOMER is 'Kunden – Müller & Søn';
comment on column CUSTOMER.NAME is 'Name, „so“ or ''so''';
create table PRICE (AMOUNT numeric(9,2) not null constraint PK_PRICE primary key,
  BIG numeric(18,4));
create table ORDERS (ID bigint not null constraint PK_ORDERS primary key,
  CUSTOMER_ID integer not null, AMOUNT numeric(9,2),
  constraint FK_ORDERS_CUSTOMER foreign key (CUSTOMER_ID) references CUSTOMER (ID)
    on delete cascade,
  constraint FK_ORDERS_PRICE foreign key (AMOUNT) references PRICE (AMOUNT) on update cascade);
create view V_CUSTOMER (ID, NAME) as select ID, NAME from CUSTOMER;
)",
                           "UTF8");
    TInterbaseReader reader;
    reader.SetConnectionString("Database=" + dir.File("snap.fdb") + ";UserName=SYSDBA");
    // Firebird names no non-UTF-8 text: its metadata is Unicode.
    ExpectRoundTrip(reader, {"comment", "default", "foreign key", "identity", "index",
                             "own key entries", "view"});
}

TEST(SchemaSnapshotLive, MySQL) {
    // The test is skipped when no MariaDB server can be started, instead of failing.
    if (MariaDBPort() == 0)
        GTEST_SKIP() << "no MariaDB server could be started on this machine";
    // The database is dropped first, so a run after an earlier one starts from a clean schema.
    MariaDBExecute(R"(
        drop database if exists plintor_snapshot;
        create database plintor_snapshot character set utf8mb4;
        use plintor_snapshot;
        create table warehouse (region char(2) not null, id int not null,
          name varchar(40) not null, primary key (region, id)) comment 'Lager für ''alle''';
        create table item (
          id int unsigned not null auto_increment primary key comment 'Nummer – ä',
          wh_region char(2), wh_id int,
          status enum('new','it''s','ä') not null default 'new',
          price decimal(15,2) default 0,
          created timestamp not null default current_timestamp,
          unique key uq_item_status_price (status, price),
          constraint fk_item_home foreign key (wh_region, wh_id) references warehouse (region, id)
            on delete cascade on update cascade);
        create view item_view as select id, status from item;)");
    TMySQLReader reader;
    reader.SetConnectionString(MariaDBConnectionString("plintor_snapshot"));
    // MySQL keeps names and comments in UTF-8 only.
    ExpectRoundTrip(reader, {"comment", "default", "enum", "foreign key", "identity", "index",
                             "unsigned", "view"});
}

TEST(SchemaSnapshotLive, PostgreSQL) {
    if (PostgreSQLPort() == 0)
        GTEST_SKIP() << "no PostgreSQL server could be started on this machine";
    // SQL_ASCII keeps whatever bytes it is given: a name and a comment in Latin-1.
    PostgreSQLExecute("drop database if exists plintor_snapshot with (force)", "postgres");
    // template0 is needed because the SQL_ASCII encoding differs from the default template's
    // encoding.
    PostgreSQLExecute("create database plintor_snapshot owner plintor encoding 'SQL_ASCII' "
                      "locale 'C' template template0",
                      "postgres");
    PostgreSQLExecute("create type mood as enum ('sad', 'it''s ok', 'happy');"
                      "create domain short_code as varchar(8) default 'n/a';"
                      "create table depot (id integer generated always as identity primary key,"
                      "  code short_code not null, name varchar(60) not null default 'it''s new',"
                      "  mood mood default 'happy', weight numeric(9,3));"
                      "comment on table depot is 'Where goods wait';"
                      "comment on column depot.name is 'Shown on the label: caf\xE9';"
                      "create unique index depot_code on depot (code);"
                      "create index depot_lower_name on depot (lower(name));"
                      "create table \"caf\xE9\" (id bigserial primary key,"
                      "  depot_id integer constraint fk_cafe_depot references depot"
                      "  on delete set null);"
                      "create view depot_names as select id, name from depot;"
                      "create materialized view depot_count as select count(*) as n from depot;",
                      "plintor_snapshot");
    TPostgreSQLReader reader;
    reader.SetConnectionString(PostgreSQLConnectionString("plintor_snapshot"));
    // "bytes" comes from the names and comments given as single bytes above, which are no UTF-8.
    ExpectRoundTrip(reader, {"bytes", "comment", "default", "enum", "foreign key", "identity",
                             "index", "view"});
}

TEST(SchemaSnapshotLive, SQLite) {
    TTempDir dir;
    // A raw string cannot hold "\x" escapes, so the script is split into raw pieces, with each
    // non-UTF-8 byte written as an ordinary escaped string between them.
    CreateSQLiteDatabase(dir.File("snap.sqlite"), R"(
create table CUSTOMER (ID INTEGER PRIMARY KEY, NAME varchar(60) not null default 'it''s',
  STATUS text default 'new', EMAIL varchar(80));
create unique index UQ_CUSTOMER_EMAIL on CUSTOMER (EMAIL);
create table "caf)"
                                                  "\xE9"
                                                  R"(" ("n)"
                                                  "\xE4"
                                                  R"(me" varchar(10) default ')"
                                                  "\xFF"
                                                  R"(',
  CUSTOMER_ID integer references CUSTOMER (ID) on delete cascade, primary key ("n)"
                                                  "\xE4"
                                                  R"(me"));
create index IX_CAFE on "caf)"
                                                  "\xE9"
                                                  R"(" (lower("n)"
                                                  "\xE4"
                                                  R"(me"));
create view V_CUSTOMER as select ID, NAME from CUSTOMER;
)");
    TSQLiteReader reader;
    reader.SetConnectionString("Database=" + dir.File("snap.sqlite"));
    // The expected set has no "comment" because the script sets none.
    ExpectRoundTrip(reader, {"bytes", "default", "foreign key", "identity", "index", "view"});
}

// The format itself, on a small model: keys sorted, two spaces, the bytes object, a final
// newline.
TEST(SchemaSnapshot, WritesTheDocumentedFormat) {
    TDBInfo model;
    // The table name is no UTF-8, so it must be written as a {"bytes": ...} object.
    auto table = std::make_unique<TTableInfo>("caf\xE9");
    table->Comment = "line\nbreak \"quoted\" \x01";
    // In the expected output below these values appear as name "ID", type "LONG", length 4,
    // precision 0, scale -2 and not_null true.
    table->Fields.push_back(std::make_unique<TFieldInfo>("ID", "LONG", 4, 0, -2, true));
    // A default in valid UTF-8 is written as text, not as an escape.
    table->Fields[0]->Details.Default = "'\xC3\xA4'";
    table->Fields[0]->Details.EnumValues = {"a", "b"};
    table->Fields[0]->Details.Kind = "integer";
    // The expected output shows kCascade as "on_update" and kNoAction as "on_delete", which gives
    // the order of the two actions in this entry.
    table->ForeignKeys.push_back({"", {"ID"}, "T", {"ID"}, kCascade, kNoAction});
    table->Indexes.push_back({"PK", {"ID"}, true, true});
    model.Tables.push_back(std::move(table));
    // Keys are sorted at every level, indented by two spaces, an empty array is written as [], and
    // the text ends with a newline.
    EXPECT_EQ(SchemaToJson(model), R"({
  "format": "plintor-schema",
  "tables": [
    {
      "comment": "line\nbreak \"quoted\" \u0001",
      "fields": [
        {
          "auto_increment": false,
          "comment": "",
          "default": "'ä'",
          "enum": [
            "a",
            "b"
          ],
          "kind": "integer",
          "length": 4,
          "name": "ID",
          "not_null": true,
          "precision": 0,
          "scale": -2,
          "type": "LONG",
          "unsigned": false
        }
      ],
      "foreign_keys": [
        {
          "columns": [
            "ID"
          ],
          "name": "",
          "on_delete": "NO ACTION",
          "on_update": "CASCADE",
          "ref_columns": [
            "ID"
          ],
          "ref_table": "T"
        }
      ],
      "indexes": [
        {
          "columns": [
            "ID"
          ],
          "name": "PK",
          "primary": true,
          "unique": true
        }
      ],
      "key_fields": [],
      "name": {
        "bytes": "Y2Fm6Q=="
      },
      "view": false
    }
  ],
  "version": 1
}
)");
    // Even an empty model writes format, version and an empty tables array.
    EXPECT_EQ(SchemaToJson(TDBInfo()),
              "{\n  \"format\": \"plintor-schema\",\n  \"tables\": [],\n  \"version\": 1\n}\n");
}

// A snapshot written by hand: any key order and white space, CR LF, a byte order mark,
// escapes, optional keys left out.
TEST(SchemaSnapshot, ReadsHandWrittenSnapshots) {
    // The text has a byte order mark, CR LF line ends, tabs, keys in any order, every escape, a
    // surrogate pair, and leaves out optional keys.
    const std::string text =
        "\xEF\xBB\xBF{ \"tables\" : [ {\"fields\":[{\"not_null\":false,\"scale\":2,\r\n"
        "\t\"precision\":15,\"length\":15,\"type\":\"NUMERIC\",\"name\":\"PRICE\"}],\r\n"
        "  \"name\": \"caf\\u00e9 \\ud83d\\ude00 \\\"\\/\\\\\\b\\f\\n\\r\\t\"},\r\n"
        "  {\"name\": {\"bytes\": \"/w==\"}, \"view\": true, \"fields\": [],\r\n"
        "   \"key_fields\": [{\"name\":\"K\",\"type\":\"LONG\",\"length\":4,\"precision\":0,"
        "\"scale\":-1,\"not_null\":true,\"default\":null,\"enum\":[{\"bytes\":\"\"}]}],\r\n"
        "   \"foreign_keys\": [{\"name\":\"\",\"columns\":[\"K\"],\"ref_table\":\"X\","
        "\"ref_columns\":[\"Y\"]}],\r\n"
        "   \"indexes\": [{\"columns\":[],\"name\":\"I\"}]}],\r\n"
        " \"version\": 1, \"format\": \"plintor-schema\" }\r\n";
    TDBInfo model;
    SchemaFromJson(text, "hand.json", model);
    ASSERT_EQ(model.Tables.size(), 2u);
    const TTableInfo& first = *model.Tables[0];
    EXPECT_EQ(first.TableName(), "caf\xC3\xA9 \xF0\x9F\x98\x80 \"/\\\b\f\n\r\t");
    EXPECT_FALSE(first.IsView);
    // A table without "comment" gets an empty one.
    EXPECT_EQ(first.Comment, "");
    ASSERT_EQ(first.Fields.size(), 1u);
    const TFieldInfo& price = *first.Fields[0];
    EXPECT_EQ(price.FieldName(), "PRICE");
    EXPECT_EQ(price.FieldType(), "NUMERIC");
    EXPECT_EQ(price.FieldLength(), 15);
    EXPECT_EQ(price.Precision(), 15);
    EXPECT_EQ(price.Scale(), 2);
    EXPECT_FALSE(price.NotNull());
    // A field without "default" has no default; an explicit null reads the same way.
    EXPECT_FALSE(price.Details.Default);
    EXPECT_EQ(price.Details.Kind, "");
    EXPECT_TRUE(first.KeyFields.empty());
    EXPECT_TRUE(first.ForeignKeys.empty());
    EXPECT_TRUE(first.Indexes.empty());

    const TTableInfo& second = *model.Tables[1];
    // The name was given as {"bytes": ...}, so it comes back as a raw byte.
    EXPECT_EQ(second.TableName(), "\xFF");
    EXPECT_TRUE(second.IsView);
    ASSERT_EQ(second.KeyFields.size(), 1u);
    EXPECT_EQ(second.KeyFields[0]->Scale(), -1);
    // An enum entry given as empty bytes is one empty string, not a missing entry.
    EXPECT_EQ(second.KeyFields[0]->Details.EnumValues, std::vector<std::string>{""});
    ASSERT_EQ(second.ForeignKeys.size(), 1u);
    // Missing actions of a foreign key read as "NO ACTION".
    EXPECT_EQ(second.ForeignKeys[0].OnUpdate, "NO ACTION");
    EXPECT_EQ(second.ForeignKeys[0].OnDelete, "NO ACTION");
    ASSERT_EQ(second.Indexes.size(), 1u);
    // An index without "unique" or "primary" is neither.
    EXPECT_FALSE(second.Indexes[0].Unique);
    EXPECT_FALSE(second.Indexes[0].Primary);

    // Read back from its own writing, the model stays what it was.
    TDBInfo again;
    // Writing and reading the model again must give the same text, so the defaults filled in above
    // are stable.
    SchemaFromJson(SchemaToJson(model), "again.json", again);
    EXPECT_EQ(SchemaToJson(again), SchemaToJson(model));
}

// A snapshot around one table's text: {"format": ..., "version": 1, "tables": [TABLE]}.
std::string WithTable(const std::string& table) {
    // The prefix is 54 characters long, so the table's text starts at column 55, and the columns
    // in the cases below count from that start.
    return "{\"format\": \"plintor-schema\", \"version\": 1, \"tables\": [" + table + "]}";
}

// The closing brace is left out, so that a case can add more keys to the field.
const std::string kField =
    R"({"name": "ID", "type": "INTEGER", "length": 4, "precision": 0, "scale": 0, "not_null": true)";

TEST(SchemaSnapshot, RefusesBrokenSnapshotsSayingWhere) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "line 1, column 1: unexpected end of the text"},
        {"{\"format\": \"plintor-schema\", \"version\": 1, \"tables\": [",
         "line 1, column 55: unexpected end of the text"},
        {"{\"format\": \"plintor-", "line 1, column 21: unexpected end of the text"},
        {"{\"format\": \"plintor-schema\", \"version\": 1, \"tables\": [{\"name\": tru",
         "line 1, column 67: unexpected end of the text"},
        {WithTable("{\"name\": tru}"), "line 1, column 64: expected a value, found \"tru\""},
        {"[]", "line 1, column 1: a schema snapshot is a JSON object, "
               "{\"format\": \"plintor-schema\", ...}"},
        {"{\"format\": \"other\", \"version\": 1, \"tables\": []}",
         "line 1, column 12: \"format\" must be \"plintor-schema\""},
        {"{\"version\": 1, \"tables\": []}", "line 1, column 1: missing key \"format\""},
        {"{\"format\": \"plintor-schema\",\n \"version\": 2, \"tables\": []}",
         "line 2, column 13: unsupported version 2: this Plintor reads version 1"},
        {"{\"format\": \"plintor-schema\", \"version\": \"1\", \"tables\": []}",
         "line 1, column 41: \"version\" must be a number"},
        {WithTable("{\"name\": \"a\\qb\", \"fields\": []}"),
         "line 1, column 66: invalid escape \"\\q\""},
        {WithTable("{\"name\": \"a\\u12\", \"fields\": []}"),
         "line 1, column 66: invalid escape: \"\\u\" needs four hex digits"},
        {WithTable("{\"name\": \"\\ud800\", \"fields\": []}"),
         "line 1, column 65: invalid escape: a lone surrogate is no character; write text of "
         "other bytes as {\"bytes\": \"<base64>\"}"},
        {WithTable("{\"name\": \"a\nb\", \"fields\": []}"),
         "line 1, column 66: control character 0x0A in a string: write it as an escape"},
        {WithTable("{\"name\": \"caf\xE9\", \"fields\": []}"),
         "line 1, column 68: invalid UTF-8 in a string: write text of other bytes as "
         "{\"bytes\": \"<base64>\"}"},
        {WithTable("{\"name\": {\"bytes\": \"abc\"}, \"fields\": []}"),
         "line 1, column 74: \"bytes\" must be a string in base64"},
        {WithTable("{\"name\": \"T\", \"fields\": [" + kField + ", \"lenght\": 4}]}"),
         "line 1, column 173: unknown key \"lenght\""},
        {WithTable("{\"name\": \"T\", \"fields\": [{\"name\": \"ID\", \"type\": \"INTEGER\", "
                   "\"length\": \"4\", \"precision\": 0, \"scale\": 0, \"not_null\": true}]}"),
         "line 1, column 124: \"length\" must be a number"},
        {WithTable("{\"name\": \"T\", \"fields\": [{\"name\": \"ID\", \"type\": \"INTEGER\", "
                   "\"length\": 4.5, \"precision\": 0, \"scale\": 0, \"not_null\": true}]}"),
         "line 1, column 124: \"length\" must be a whole number"},
        {WithTable("{\"name\": \"T\", \"fields\": [{\"name\": \"ID\", \"type\": \"INTEGER\", "
                   "\"length\": 2147483648, \"precision\": 0, \"scale\": 0, \"not_null\": true}]}"),
         "line 1, column 124: \"length\" must be between -2147483648 and 2147483647"},
        {WithTable("{\"name\": \"T\", \"fields\": [{\"name\": \"ID\", \"type\": \"INTEGER\", "
                   "\"length\": 4, \"precision\": 0, \"scale\": 0, \"not_null\": 1}]}"),
         "line 1, column 167: \"not_null\" must be true or false"},
        {WithTable("{\"name\": \"T\", \"fields\": [{\"name\": \"ID\", \"length\": 4, "
                   "\"precision\": 0, \"scale\": 0, \"not_null\": true}]}"),
         "line 1, column 80: missing key \"type\""},
        {WithTable("{\"name\": \"T\", \"fields\": [" + kField + ", \"default\": 0}]}"),
         "line 1, column 184: \"default\" must be a string or null"},
        {WithTable("{\"name\": \"T\", \"fields\": [" + kField + ", \"enum\": [\"a\", 1]}]}"),
         "line 1, column 187: each entry of \"enum\" must be a string"},
        {WithTable("{\"name\": \"T\", \"fields\": 5}"),
         "line 1, column 79: \"fields\" must be an array"},
        {WithTable("\"T\""), "line 1, column 55: each entry of \"tables\" must be an object"},
        {WithTable("{\"name\": \"T\", \"name\": \"U\", \"fields\": []}"),
         "line 1, column 69: duplicate key \"name\""},
        {WithTable(
             "{\"name\": \"T\", \"fields\": [], \"foreign_keys\": [{\"name\": \"F\", "
             "\"columns\": [\"A\", \"B\"], \"ref_table\": \"U\", \"ref_columns\": [\"A\"]}]}"),
         "line 1, column 170: \"ref_columns\" must have as many entries as \"columns\""},
        {WithTable("{\"name\": \"T\", \"fields\": [], \"foreign_keys\": [{\"name\": \"F\", "
                   "\"columns\": [], \"ref_table\": \"U\", \"ref_columns\": [], "
                   "\"on_delete\": \"CASCASE\"}]}"),
         "line 1, column 179: \"on_delete\" must be one of \"NO ACTION\", \"RESTRICT\", "
         "\"CASCADE\", \"SET NULL\" and \"SET DEFAULT\""},
        {WithTable("{\"name\": \"T\", \"fields\": [],}"),
         "line 1, column 82: expected a key in double quotes, found \"}\""},
        {WithTable("{\"name\" \"T\"}"),
         "line 1, column 63: expected \":\" after the key, found \"\"\""},
        {WithTable("{\"name\": \"T\" \"fields\": []}"),
         "line 1, column 68: expected \",\" or \"}\", found \"\"\""},
        {WithTable("{\"name\": \"T\", \"fields\": [01]}"),
         "line 1, column 80: invalid number \"01\": no leading zeros"},
        {WithTable("{\"name\": \"T\", \"fields\": []}") + " x",
         "line 1, column 85: expected the end of the text, found \"x\""},
        {"{\"format\": \"plintor-schema\",\n  \"version\": 1,\n  \"tables\": [{\"name\": \"äö\", "
         "\"fields\": {}}]}",
         "line 3, column 39: \"fields\" must be an array"},
        {std::string(100, '['), "line 1, column 65: nesting deeper than 64 levels"},
    };
    // Every case must fail with the path and position in the message.
    for (const auto& [text, where] : cases) {
        TDBInfo model;
        // The model starts with a table named KEPT. After a failed read it must still hold only
        // that table.
        model.Tables.push_back(std::make_unique<TTableInfo>("KEPT"));
        try {
            // The path given here is the one the message must name.
            SchemaFromJson(text, "/tmp/s.json", model);
            ADD_FAILURE() << "read: " << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot read the schema snapshot \"/tmp/s.json\": " + where)
                << text;
        }
        // A snapshot is read whole or not at all.
        ASSERT_EQ(model.Tables.size(), 1u) << text;
    }
}

// Matching is case-insensitive only for A to Z. "?" and a bracket match one character, "[!" or
// "[^" negates a set, and a "[" without a "]" is an ordinary character.
TEST(TableFilter, PatternsAndFilters) {
    struct Case {
        const char* Pattern;
        const char* Name;
        bool Matches;
    } patterns[] = {
        {"*", "", true},
        {"*", "ANY", true},
        {"ORDER*", "order_line", true},
        {"order*", "ORDERS", true},
        {"ORDER*", "BORDER", false},
        {"*_LOG", "AUDIT_LOG", true},
        {"*_LOG", "AUDIT_LOGS", false},
        {"T?", "T1", true},
        {"T?", "T12", false},
        {"T?", "T", false},
        {"T?X", "T\xC3\xA4X", true}, // "?" is one character, not one byte
        {"T[0-4]", "t3", true},
        {"T[0-4]", "T5", false},
        {"T[!0-4]", "T5", true},
        {"T[^0-4]", "T3", false},
        {"[a-c]*", "Beta", true},
        {"[]x]", "]", true},
        {"[*]", "*", true},
        {"[*]", "a", false},
        {"a[", "A[", true}, // without its "]", "[" is itself
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c", "abcabx", false},
        {"\xC3\x84*", "\xC3\x84pfel", true},
        {"\xC3\x84*", "\xC3\xA4pfel", false}, // only A to Z ignore their case
        {"caf?", "caf\xE9", true},            // a byte that is no UTF-8 is a character too
    };
    // Each case names its pattern and name, so a failure shows which one broke.
    for (const auto& c : patterns)
        EXPECT_EQ(MatchesTablePattern(c.Pattern, c.Name), c.Matches) << c.Pattern << " " << c.Name;

    // A filter is a comma-separated list in which spaces around entries and empty entries are
    // ignored. Entries starting with "!" exclude, and with no include patterns every name is
    // included. A lone "!" excludes nothing: "!*2" passes everything except names ending in 2, and
    // "A*,B*,!*2" passes A1 and B1.
    struct FilterCase {
        const char* Text;
        const char* Passing; // of A1, A2, B1, B2, C
    } filters[] = {
        {"", "A1 A2 B1 B2 C"},
        {"a*", "A1 A2"},
        {" a* , b1 ,,", "A1 A2 B1"},
        {"!*2", "A1 B1 C"},
        {"A*,B*,!*2", "A1 B1"},
        {"!", "A1 A2 B1 B2 C"},
        {"X*", ""},
    };
    for (const auto& f : filters) {
        const TTableFilter filter(f.Text);
        std::string passing;
        for (const char* name : {"A1", "A2", "B1", "B2", "C"})
            if (filter.Passes(name))
                passing += (passing.empty() ? "" : " ") + std::string(name);
        EXPECT_EQ(passing, f.Passing) << f.Text;
    }

    // --tables replaces the include patterns, --exclude-tables the exclude patterns.
    struct ComposeCase {
        const char* Filter;
        std::optional<std::string> Includes, Excludes;
        const char* Composed;
    } composed[] = {
        {"", "A*,B", std::nullopt, "A*,B"},
        {"", std::nullopt, "X*", "!X*"},
        {"A*,!X*", "B", std::nullopt, "B,!X*"},
        {"A*,!X*", std::nullopt, "Y*, Z", "A*,!Y*,!Z"},
        {"A*,!X*", "", "", ""},
        {"!X*,A*", "C", "D", "C,!D"},
    };
    for (const auto& c : composed)
        EXPECT_EQ(ComposeTableFilter(c.Filter, c.Includes, c.Excludes), c.Composed) << c.Filter;
}

// The SQLite adapter, counting the tables whose columns it reads.
int ColumnReads = 0;
// Counts each table or view whose columns are read, so a test can check that the filter spares the
// reading.
class TCountingSQLiteReader : public TSQLiteReader {
public:
    // The count goes up before the base reader runs, so a table whose read fails is counted too.
    void GetFields(const std::string& tableName, TFieldList& fields) override {
        ++ColumnReads;
        TSQLiteReader::GetFields(tableName, fields);
    }
};

// The static local registers the standard adapters and the counting one only once per process, and
// remembers the index of the counting one, which is the last registered.
int CountingIndex() {
    static const int index = [] {
        RegisterStandardAdapters();
        TAdapters::RegisterAdapter(AdapterClass<TCountingSQLiteReader>("TCountingSQLiteReader"));
        return TAdapters::Count() - 1;
    }();
    return index;
}

class FilteredRunTest : public ::testing::Test {
protected:
    // The database is built once for the whole suite: tables T000 to T499, with T001.REF pointing
    // at T000, and the view V_T. The statements run in one transaction.
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        // A large schema: the filter must spare the run reading the tables it leaves out.
        std::string script = "begin; create table T000 (ID integer primary key);"
                             "create table T001 (ID integer, REF integer references T000 (ID));";
        for (int i = 2; i < 500; ++i) {
            // "T%03d" with i below 500 gives four characters plus the closing NUL, which fits in
            // 8.
            char name[8];
            std::snprintf(name, sizeof name, "T%03d", i);
            script += std::string("create table ") + name + " (ID integer);";
        }
        script += "create view V_T as select ID from T000; commit;";
        CreateSQLiteDatabase(Dir->File("many.sqlite"), script);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }

    // Members are built in declaration order, so View and PHP exist before Run is built from them.
    FilteredRunTest() : Run(View, PHP) {
        PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        Run.SkeletonFileName = kSkeleton;
        View.NoDB = false;
        // Selects the counting reader, so ColumnReads records how many tables the run reads.
        View.AdapterIndex = CountingIndex();
        // Every test reads the same database file, in the suite's folder, which is also the
        // project folder.
        View.Connection = "Database=" + Dir->File("many.sqlite");
        View.ProjectDir = Dir->Path();
        // The template prints the number of tables, the first three names, and the number of
        // references to T000, separated by colons.
        View.Template = "<?= count($DB->Tables()) ?>:<?= implode(',', array_slice($DB->Tables(), "
                        "0, 3)) ?>:<?= count($DB->References('T000')) ?>";
    }

    static TTempDir* Dir;
    TFakeView View;
    TPHPEngine PHP;
    TTemplateRun Run;
    TScopedScriptedDialogs Boxes;
};
TTempDir* FilteredRunTest::Dir = nullptr;

// The warning shown when the filter leaves no table.
const char* const kNoTable = "Warning: the table filter leaves no table";

// 501 is the 500 tables plus the view. Without views 500 are shown, but 501 are still read.
// "t00[0-4]" matches case-insensitively, giving 5, and "T0*,!T0[1-9]*" leaves T000 to T009, giving
// 10.
TEST_F(FilteredRunTest, FilteredTablesAreNeitherReadNorSeen) {
    struct Case {
        const char* Filter;
        bool NoViews;
        const char* Output;
        int Reads;
    } cases[] = {
        {"", false, "501:T000,T001,T002:1", 501},
        {"", true, "500:T000,T001,T002:1", 501},
        {"t00[0-4]", false, "5:T000,T001,T002:1", 5},
        {"T0*,!T0[1-9]*", false, "10:T000,T001,T002:1", 10},
        // A key from a table left out is no reference.
        {"T000", false, "1:T000:0", 1},
        {"*,!T001", false, "500:T000,T002,T003:0", 500},
        {"v_*", false, "1:V_T:0", 1},
        {"v_*", true, "0::0", 1},
        {"NONE*", false, "0::0", 0},
    };
    for (const auto& c : cases) {
        View.Filter = c.Filter;
        View.WithoutViews = c.NoViews;
        // The count is reset before each run, so Reads counts that run alone.
        ColumnReads = 0;
        Run.ExecTemplate();
        EXPECT_EQ(View.Output, c.Output) << c.Filter;
        EXPECT_EQ(ColumnReads, c.Reads) << c.Filter;
        const bool warned =
            std::find(View.Messages.begin(), View.Messages.end(), kNoTable) != View.Messages.end();
        // The warning must come exactly when the output starts with "0:", that is, when the filter
        // leaves no table.
        EXPECT_EQ(warned, std::string(c.Output).rfind("0:", 0) == 0) << c.Filter;
        EXPECT_FALSE(Run.LastRunFatal()) << c.Filter;
    }
}

// With a snapshot no adapter is made: the selected index names none.
TEST_F(FilteredRunTest, ASnapshotTakesThePlaceOfTheDatabase) {
    // T000, T001 and T002 plus V_T make the 4 tables in the output.
    View.Filter = "T00[0-2],V_*";
    Run.ExecTemplate();
    ASSERT_EQ(View.Output, "4:T000,T001,T002:1");
    const std::string live = View.GenCode;
    // The snapshot is written from the model that the filtered run left in View.Model.
    WriteTestFile(Dir->File("many.json"), SchemaToJson(*View.Model));

    View.Filter.clear();
    // No adapter has index 99, so the run can only succeed by reading the snapshot.
    View.AdapterIndex = 99;
    // A relative SchemaPath is looked up in the project folder.
    View.SchemaPath = "many.json"; // from the project's folder
    ColumnReads = 0;
    Run.ExecTemplate();
    EXPECT_EQ(View.Output, "4:T000,T001,T002:1");
    EXPECT_EQ(View.GenCode, live);
    // No column was read, which shows that the database was never opened.
    EXPECT_EQ(ColumnReads, 0);

    // The filter applies to a snapshot too. A key into a table left out stays a key of the
    // table that has it, as a key into another schema does.
    View.Filter = "T001";
    View.WithoutViews = true;
    Run.ExecTemplate();
    EXPECT_EQ(View.Output, "1:T001:1");

    // An empty schema is no fault of the filter.
    WriteTestFile(Dir->File("empty.json"),
                  "{\"format\": \"plintor-schema\", \"version\": 1, \"tables\": []}");
    // The snapshot has no tables, so the no-table warning must not be shown.
    View.SchemaPath = "empty.json";
    Run.ExecTemplate();
    EXPECT_EQ(View.Output, "0::0");
    EXPECT_EQ(std::find(View.Messages.begin(), View.Messages.end(), kNoTable), View.Messages.end());

    WriteTestFile(Dir->File("broken.json"),
                  "{\n  \"format\": \"plintor-schema\",\n  \"version\": 1,\n");
    // An absolute path is used as given, and the message repeats it.
    View.SchemaPath = Dir->File("broken.json");
    // Output is set beforehand, so the check below can show that the run cleared it.
    View.Output = "kept";
    try {
        Run.ExecTemplate();
        FAIL() << "ran from a broken snapshot";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot read the schema snapshot \"" + Dir->File("broken.json") +
                                   "\": line 4, column 1: unexpected end of the text");
    }
    // The run stopped before the engine: the output was cleared, no new one came.
    EXPECT_EQ(View.Output, "");
}

} // namespace
