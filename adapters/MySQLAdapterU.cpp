#include "adapters/MySQLAdapterU.h"

#include "adapters/SchemaDetailsU.h"
#include "base/SysUtilsU.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace {

// The columns of one table (or its primary-key columns), from the server's own description.
// The statements share their columns; those reading the whole database add the table's name.
#define PLINTOR_COLUMNS_SELECT                                                                     \
    "select c.column_name as column_name, c.data_type as data_type, "                             \
    "c.character_maximum_length as char_length, c.character_octet_length as octet_length, "       \
    "c.numeric_precision as num_precision, c.numeric_scale as num_scale, "                        \
    "c.datetime_precision as time_precision, c.is_nullable as is_nullable "

#define PLINTOR_KEY_COLUMNS_FROM                                                                   \
    "from information_schema.key_column_usage k "                                                 \
    "join information_schema.columns c on c.table_schema = k.table_schema "                       \
    "and c.table_name = k.table_name and c.column_name = k.column_name "                          \
    "where k.table_schema = database() "

const char* const kColumnsQuery =
    PLINTOR_COLUMNS_SELECT "from information_schema.columns c "
    "where c.table_schema = database() and c.table_name = :table "
    "order by c.ordinal_position";

const char* const kKeyColumnsQuery =
    PLINTOR_COLUMNS_SELECT PLINTOR_KEY_COLUMNS_FROM "and k.table_name = :table "
    "and k.constraint_name = 'PRIMARY' "
    "order by k.ordinal_position";

// The server finds the table of a name exactly as the file system does (lower_case_table_names
// 0 is case-sensitive), and gives table_name as stored: rows are matched to the tables by their
// exact names. Sorted by position alone: each table's rows keep their order among the others.
const char* const kAllColumnsQuery =
    PLINTOR_COLUMNS_SELECT ", c.table_name as table_name from information_schema.columns c "
    "where c.table_schema = database() order by c.ordinal_position";

// The key's table is the one the rows belong to: the join matches names ignoring case, so with
// tables "t1" and "T1" a key column of one finds the column of that name in both, as it does
// when one table's key is read. The limit keeps the server from merging the columns into the
// join, where it would scan them all once per key column: held apart, they are read once and
// get an index on the names joined.
const char* const kAllKeyColumnsQuery =
    PLINTOR_COLUMNS_SELECT ", k.table_name as table_name "
    "from information_schema.key_column_usage k join (select table_name, column_name, data_type, "
    "character_maximum_length, character_octet_length, numeric_precision, numeric_scale, "
    "datetime_precision, is_nullable from information_schema.columns "
    "where table_schema = database() limit 18446744073709551615) c "
    "on c.table_name = k.table_name and c.column_name = k.column_name "
    "where k.table_schema = database() and k.constraint_name = 'PRIMARY' "
    "order by k.ordinal_position";

#undef PLINTOR_COLUMNS_SELECT
#undef PLINTOR_KEY_COLUMNS_FROM

bool IsCharacterType(const std::string& type) {
    static const std::set<std::string> types{"CHAR",     "VARCHAR",  "TINYTEXT", "TEXT",
                                             "MEDIUMTEXT", "LONGTEXT", "ENUM",     "SET"};
    return types.count(type) > 0;
}

bool IsBinaryType(const std::string& type) {
    static const std::set<std::string> types{"BINARY", "VARBINARY",  "TINYBLOB",
                                             "BLOB",   "MEDIUMBLOB", "LONGBLOB"};
    return types.count(type) > 0;
}

int32_t Clamp(long long value) {
    return int32_t(std::min<long long>(std::max<long long>(value, INT32_MIN), INT32_MAX));
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = AsciiUpper(c);
    return text;
}

// The tables and views of the schema. The server's version rides along: it tells MariaDB from
// MySQL, which state defaults differently and keep different tables of checks.
const char* const kTablesQuery =
    "select t.table_name as table_name, t.table_type as table_type, "
    "t.table_comment as table_comment, version() as server_version "
    "from information_schema.tables t where t.table_schema = database()";

const char* const kColumnDetailsQuery =
    "select c.table_name as table_name, c.column_name as column_name, "
    "c.data_type as data_type, c.column_type as column_type, "
    "c.column_default as column_default, c.extra as extra, c.column_comment as column_comment "
    "from information_schema.columns c where c.table_schema = database()";

// Read on MariaDB only: MySQL's table of checks names no table, and MySQL has a JSON type of
// its own.
const char* const kChecksQuery =
    "select k.table_name as table_name, k.check_clause as check_clause "
    "from information_schema.check_constraints k where k.constraint_schema = database()";

// One row per column of a key, in the key's order; the referenced column of the same position
// is on the same row. MariaDB shows the referential constraints, with the actions, only to an
// account that holds a privilege beyond SELECT on the table (as the SQL standard has it), but
// the key columns to any reader: an account that may only read gets the keys, and their actions
// as NO ACTION.
const char* const kForeignKeysQuery =
    "select k.table_name as table_name, k.constraint_name as constraint_name, "
    "k.column_name as column_name, k.table_schema as table_schema, "
    "k.referenced_table_schema as ref_schema, "
    "k.referenced_table_name as ref_table, k.referenced_column_name as ref_column, "
    "r.update_rule as update_rule, r.delete_rule as delete_rule "
    "from information_schema.key_column_usage k "
    "left join information_schema.referential_constraints r "
    "on r.constraint_schema = database() and r.constraint_schema = k.constraint_schema "
    "and r.table_name = k.table_name and r.constraint_name = k.constraint_name "
    "where k.table_schema = database() and k.referenced_table_name is not null "
    "order by k.table_name, k.constraint_name, k.ordinal_position";

// MySQL 8.0.13 and later index expressions; their rows have no column name. MariaDB has no
// expression indexes (an index over a virtual column names the column).
std::string IndexesQuery(bool expressions) {
    return std::string("select s.table_name as table_name, s.index_name as index_name, "
                       "s.non_unique as non_unique, s.column_name as column_name") +
           (expressions ? ", s.expression as expression" : "") +
           " from information_schema.statistics s where s.table_schema = database() "
           "order by s.table_name, s.index_name, s.seq_in_index";
}

struct TServer {
    bool MariaDB = false;
    bool IndexExpressions = false;
};

// version() is "10.11.6-MariaDB-0+deb12u1" on MariaDB, "8.0.36" on MySQL.
TServer ServerOf(const std::string& version) {
    TServer server;
    server.MariaDB = version.find("MariaDB") != std::string::npos;
    int major = 0, minor = 0, patch = 0;
    std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch);
    server.IndexExpressions =
        !server.MariaDB && (major > 8 || (major == 8 && (minor > 0 || patch >= 13)));
    return server;
}

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

bool StartsWith(const std::string& text, const char* head) {
    return text.rfind(head, 0) == 0;
}

// The server writes a string in single quotes with a quote doubled and a backslash ahead of a
// backslash, NUL, CR or LF (the others MySQL's string syntax knows are read too).
char Unescaped(char c) {
    switch (c) {
    case '0':
        return '\0';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'b':
        return '\b';
    case 'Z':
        return '\x1a';
    default:
        return c;
    }
}

// A string literal as MariaDB writes one.
std::string Quoted(const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
        switch (c) {
        case '\'':
            out += "''";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\0':
            out += "\\0";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out + '\'';
}

// The values of "enum('a','it''s')" or "set(...)", as COLUMN_TYPE writes them.
std::vector<std::string> EnumValues(const std::string& columnType) {
    std::vector<std::string> values;
    size_t i = columnType.find('(');
    if (i == std::string::npos)
        return values;
    ++i;
    const size_t size = columnType.size();
    while (i < size && columnType[i] == '\'') {
        std::string value;
        for (++i; i < size; ++i) {
            const char c = columnType[i];
            if (c == '\'') {
                if (i + 1 < size && columnType[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            if (c == '\\' && i + 1 < size)
                value += Unescaped(columnType[++i]);
            else
                value += c;
        }
        values.push_back(std::move(value));
        if (i >= size || columnType[i] != ',')
            break;
        ++i;
    }
    return values;
}

// The portable kind from DATA_TYPE and COLUMN_TYPE ("tinyint(1)", "int(10) unsigned"). MariaDB's
// JSON is a LONGTEXT to the columns table; its check turns it into "json" later.
std::string KindOf(const std::string& dataType, const std::string& columnType) {
    const std::string type = Upper(dataType);
    if (type == "TINYINT")
        // What BOOLEAN becomes.
        return StartsWith(columnType, "tinyint(1)") ? "bool" : "integer";
    if (type == "BIT")
        return StartsWith(columnType, "bit(1)") ? "bool" : "binary";
    // Character columns always have a length here.
    return KindOfSqlType(type, true);
}

bool IsNumericKind(const std::string& kind) {
    return kind == "integer" || kind == "bigint" || kind == "decimal" || kind == "float" ||
           kind == "bool";
}

// The default as templates see it, or none. MariaDB states it as SQL: string literals quoted,
// numbers bare, expressions as written ("current_timestamp()"). It states "NULL" both for an
// explicit DEFAULT NULL and for a nullable column without one, and SQL NULL for a NOT NULL column
// without one: all of them are no default. MySQL states a literal by its value, unquoted: it is
// quoted here as MariaDB would state it, so that a template sees the same on both.
std::optional<std::string> DefaultOf(const TSQLQuery& q, const TServer& server,
                                     const std::string& kind) {
    if (q.FieldIsNull("column_default"))
        return std::nullopt;
    const std::string value = q.FieldAsString("column_default");
    if (server.MariaDB)
        return value == "NULL" ? std::nullopt : std::optional<std::string>(value);
    const std::string extra = Upper(q.FieldAsString("extra"));
    if (Contains(extra, "DEFAULT_GENERATED") || IsNumericKind(kind) || StartsWith(value, "b'") ||
        (kind == "timestamp" && StartsWith(Upper(value), "CURRENT_TIMESTAMP")))
        return value;
    return Quoted(value);
}

// MariaDB's JSON column carries the check "json_valid(`name`)", a backquote in the name doubled.
std::string JsonCheckedColumn(const std::string& clause) {
    const std::string head = "json_valid(`", tail = "`)";
    if (clause.size() < head.size() + tail.size() || !StartsWith(clause, head.c_str()) ||
        clause.compare(clause.size() - tail.size(), tail.size(), tail) != 0)
        return std::string();
    const std::string quoted =
        clause.substr(head.size(), clause.size() - head.size() - tail.size());
    std::string name;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '`' && (i + 1 >= quoted.size() || quoted[++i] != '`'))
            return std::string();
        name += quoted[i];
    }
    return name;
}

// The entry of a key or an index in its table's list, added on its first row. The rows of one
// come together in their order, but those of names equal but for case may interleave: the
// server sorts them ignoring case.
template <typename T>
T& EntryOf(std::map<std::pair<TTableInfo*, std::string>, size_t>& entries, TTableInfo& table,
           std::vector<T>& list, const std::string& name) {
    const auto [it, added] = entries.emplace(std::make_pair(&table, name), list.size());
    if (added) {
        list.emplace_back();
        list.back().Name = name;
    }
    return list[it->second];
}

// The rules are written as the model's constants are; one the account may not see is none.
std::string ActionOf(const std::string& rule) {
    for (const char* action : {kNoAction, kRestrict, kCascade, kSetNull, kSetDefault})
        if (SameText(rule, action))
            return action;
    return kNoAction;
}

} // namespace

void TMySQLReader::SetConnectionString(const std::string& connectionString) {
    const TConnectionString cs(connectionString);
    FConnection->ConnectionName = "DUMMY";
    FConnection->DriverName = "MySQL";
    FConnection->LibraryName = "libsoci_mysql.so.4.0";
    FConnection->VendorLib = "libmariadb.so.3";
    FConnection->GetDriverFunc = "factory_mysql";
    SetParam("Database", cs.Value("Database"));
    SetParam("HostName", cs.Value("HostName"));
    SetParam("user_name", cs.Value("Username"));
    SetParam("password", cs.Value("Password"));
    SetParam("Drivername", "MySQL");
}

namespace {

// The entry of the current row of a columns statement.
std::unique_ptr<TFieldInfo> ColumnEntry(const TSQLQuery& q) {
    const std::string type = Upper(q.FieldAsString("data_type"));
    const bool hasPrecision = !q.FieldIsNull("num_precision");
    int32_t length;
    if (IsCharacterType(type))
        length = Clamp(q.FieldAsInt64("char_length"));
    else if (IsBinaryType(type))
        length = Clamp(q.FieldAsInt64("octet_length"));
    else if (hasPrecision)
        length = Clamp(q.FieldAsInt64("num_precision"));
    else
        length = Clamp(q.FieldAsInt64("time_precision"));
    return std::make_unique<TFieldInfo>(
        q.FieldAsString("column_name"), type, length,
        hasPrecision ? Clamp(q.FieldAsInt64("num_precision")) : 0,
        Clamp(q.FieldAsInt64("num_scale")), q.FieldAsString("is_nullable") == "NO");
}

} // namespace

void TMySQLReader::ReadColumns(const char* query, const std::string& tableName, TFieldList& list,
                               bool keys) {
    TSQLQuery q(*FConnection);
    q.SQL = query;
    q.ParamValues = {tableName};
    OpenColumnsQuery(q, tableName, keys);
    for (; !q.Eof(); q.Next())
        list.push_back(ColumnEntry(q));
    q.Close();
}

void TMySQLReader::GetFields(const std::string& tableName, TFieldList& fields) {
    if (!TakeReadColumns(tableName, fields, false))
        ReadColumns(kColumnsQuery, tableName, fields, false);
}

void TMySQLReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    if (!TakeReadColumns(tableName, keyFields, true))
        ReadColumns(kKeyColumnsQuery, tableName, keyFields, true);
}

bool TMySQLReader::ReadAllColumns(TSchemaColumns& columns) {
    TSQLQuery q(*FConnection);
    ReadColumnsAndKeys(q, kAllColumnsQuery, kAllKeyColumnsQuery, ColumnEntry, columns);
    return true;
}

void TMySQLReader::GetSchemaDetails(TTableList& tables) {
    const TSchemaIndex index(tables);
    TSQLQuery q(*FConnection);

    q.SQL = kTablesQuery;
    OpenSchemaQuery(q, "tables");
    if (q.Eof())
        return; // no table left to describe: all were dropped since the list was read
    const TServer server = ServerOf(q.FieldAsString("server_version"));
    for (; !q.Eof(); q.Next()) {
        TTableInfo* table = index.Table(q.FieldAsString("table_name"));
        if (!table)
            continue;
        table->IsView = Contains(q.FieldAsString("table_type"), "VIEW");
        // A view's comment is "VIEW", or why the view cannot be used: neither is the user's.
        if (!table->IsView)
            table->Comment = q.FieldAsString("table_comment");
    }
    q.Close();

    // MariaDB's LONGTEXT columns of tables, of which its checks tell the JSON ones.
    std::set<TFieldInfo*> longTexts;
    q.SQL = kColumnDetailsQuery;
    OpenSchemaQuery(q, "column details");
    for (; !q.Eof(); q.Next()) {
        const std::string tableName = q.FieldAsString("table_name");
        TFieldInfo* field = index.Field(tableName, q.FieldAsString("column_name"));
        if (!field)
            continue;
        const bool view = index.Table(tableName)->IsView;
        const std::string dataType = q.FieldAsString("data_type");
        const std::string columnType = q.FieldAsString("column_type");
        TFieldDetails& details = field->Details;
        details.Kind = KindOf(dataType, columnType);
        // A view stores nothing: the defaults MariaDB shows for its columns are its tables' or
        // made up (0 for an expression, or for an AUTO_INCREMENT column), and none applies to
        // the view, which has none in the other databases either.
        if (!view)
            details.Default = DefaultOf(q, server, details.Kind);
        details.AutoIncrement = Contains(Upper(q.FieldAsString("extra")), "AUTO_INCREMENT");
        details.Comment = q.FieldAsString("column_comment");
        if (details.Kind == "enum")
            details.EnumValues = EnumValues(columnType);
        details.Unsigned = Contains(columnType, " unsigned");
        if (server.MariaDB && !view && details.Kind == "text" && SameText(dataType, "longtext"))
            longTexts.insert(field);
    }
    q.Close();

    if (!longTexts.empty()) {
        q.SQL = kChecksQuery;
        OpenSchemaQuery(q, "checks");
        for (; !q.Eof(); q.Next()) {
            const std::string column = JsonCheckedColumn(q.FieldAsString("check_clause"));
            TFieldInfo* field =
                column.empty() ? nullptr : index.Field(q.FieldAsString("table_name"), column);
            if (longTexts.count(field))
                field->Details.Kind = "json";
        }
        q.Close();
    }

    std::map<std::pair<TTableInfo*, std::string>, size_t> keys;
    q.SQL = kForeignKeysQuery;
    OpenSchemaQuery(q, "foreign keys");
    for (; !q.Eof(); q.Next()) {
        TTableInfo* table = index.Table(q.FieldAsString("table_name"));
        if (!table)
            continue;
        TForeignKeyInfo& key =
            EntryOf(keys, *table, table->ForeignKeys, q.FieldAsString("constraint_name"));
        if (key.Columns.empty()) {
            // A table of another database is named with its database: it is none of the model's
            // tables, even when one of them has its name.
            const std::string schema = q.FieldAsString("ref_schema");
            key.RefTable = (schema == q.FieldAsString("table_schema") ? "" : schema + ".") +
                           q.FieldAsString("ref_table");
            key.OnUpdate = ActionOf(q.FieldAsString("update_rule"));
            key.OnDelete = ActionOf(q.FieldAsString("delete_rule"));
        }
        key.Columns.push_back(q.FieldAsString("column_name"));
        key.RefColumns.push_back(q.FieldAsString("ref_column"));
    }
    q.Close();

    std::map<std::pair<TTableInfo*, std::string>, size_t> indexes;
    q.SQL = IndexesQuery(server.IndexExpressions);
    OpenSchemaQuery(q, "indexes");
    for (; !q.Eof(); q.Next()) {
        TTableInfo* table = index.Table(q.FieldAsString("table_name"));
        if (!table)
            continue;
        TIndexInfo& entry = EntryOf(indexes, *table, table->Indexes, q.FieldAsString("index_name"));
        entry.Primary = entry.Name == "PRIMARY";
        entry.Unique = q.FieldAsInt64("non_unique") == 0;
        entry.Columns.push_back(server.IndexExpressions && q.FieldIsNull("column_name")
                                    ? q.FieldAsString("expression")
                                    : q.FieldAsString("column_name"));
    }
    q.Close();
}
