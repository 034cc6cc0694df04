#include "adapters/SQLiteAdapterU.h"

#include "adapters/SchemaDetailsU.h"
#include "base/SysUtilsU.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// pragma_table_xinfo also lists generated columns, which are columns of the table like any
// other; hidden 1 marks the hidden columns of virtual tables, which are not. Only the main
// database is read, as the list of tables is.
const char* const kColumnsQuery =
    "select cast(name as text) as column_name, cast(type as text) as declared_type, "
    "cast(\"notnull\" as integer) as not_null from pragma_table_xinfo(:table, 'main') "
    "where hidden <> 1 order by cid";

// pk is the column's position in the primary key (0 when it is not in the key), so a rowid
// table without a declared key has no rows here.
const char* const kKeyColumnsQuery =
    "select cast(name as text) as column_name, cast(type as text) as declared_type, "
    "cast(\"notnull\" as integer) as not_null from pragma_table_xinfo(:table, 'main') "
    "where pk > 0 order by pk";

// The columns of every table and view at once. The rows GetFields reads (hidden <> 1, by cid)
// and those GetKeyFields reads (pk > 0, by pk) are told apart from hidden and pk. Every table is
// joined, SQLite's own included, as GetFields reads any table it is asked for.
const char* const kAllColumnsQuery =
    "select cast(m.name as text) as table_name, cast(p.name as text) as column_name, "
    "cast(p.type as text) as declared_type, cast(p.\"notnull\" as integer) as not_null, "
    "cast(p.hidden as integer) as hidden, cast(p.pk as integer) as key_position "
    "from main.sqlite_master m join pragma_table_xinfo(m.name, 'main') p "
    "where m.type in ('table', 'view') order by p.cid";

// The details of the whole schema cost three queries whatever the number of tables: each joins
// a table-valued pragma against the schema table, so SQLite runs the pragma once per table
// inside one statement. SQLite's own tables are left out as the list of tables leaves them out.

// Indexes with their key columns in index order (key 0 marks the row locator SQLite appends).
// An expression has no name: its text comes from the index's CREATE statement, fetched only
// for those rows. origin 'pk' is the index that backs the primary key; a rowid alias key has
// none.
const char* const kIndexesQuery =
    "select cast(m.name as text) as table_name, cast(l.name as text) as index_name, "
    "cast(l.\"unique\" as integer) as is_unique, cast(l.origin as text) as origin, "
    "cast(x.seqno as integer) as position, cast(x.name as text) as column_name, "
    "cast(s.sql as text) as index_sql "
    "from main.sqlite_master m "
    "join pragma_index_list(m.name, 'main') l "
    "join pragma_index_xinfo(l.name, 'main') x "
    "left join main.sqlite_master s on x.name is null and s.type = 'index' and s.name = l.name "
    "where m.type = 'table' and m.name not like 'sqlite\\_%' escape '\\' and x.key = 1 "
    "order by m.name, l.name, x.seqno";

// dflt_value is the default's text as declared, NULL when there is none; pk tells the key
// columns apart for the rowid alias.
const char* const kColumnDetailsQuery =
    "select cast(m.name as text) as table_name, cast(m.type = 'view' as integer) as is_view, "
    "cast(m.type = 'table' and m.sql like 'CREATE VIRTUAL %' as integer) as is_virtual, "
    "cast(p.name as text) as column_name, cast(p.type as text) as declared_type, "
    "cast(p.dflt_value as text) as default_value, cast(p.pk as integer) as key_position "
    "from main.sqlite_master m join pragma_table_xinfo(m.name, 'main') p "
    "where m.type in ('table', 'view') and m.name not like 'sqlite\\_%' escape '\\' "
    "and p.hidden <> 1";

// A key's parent table and columns are kept as the declaration wrote them, in whatever letter
// case; they are looked up the way SQLite looks names up (ASCII case ignored) so the model gets
// the names the tables and columns really have. A key without parent columns refers to the
// parent's primary key, whose columns come in key order. SQLite numbers a table's keys from
// the last declared to the first, hence id descending.
const char* const kForeignKeysQuery =
    "select cast(m.name as text) as table_name, cast(f.id as integer) as key_id, "
    "cast(coalesce(r.name, f.\"table\") as text) as ref_table, "
    "cast(f.\"from\" as text) as column_name, "
    "cast(coalesce(c.name, f.\"to\", '') as text) as ref_column, "
    "cast(f.on_update as text) as on_update, cast(f.on_delete as text) as on_delete "
    "from main.sqlite_master m "
    "join pragma_foreign_key_list(m.name, 'main') f "
    "left join main.sqlite_master r on r.type = 'table' and r.name = f.\"table\" collate nocase "
    "left join pragma_table_xinfo(r.name, 'main') c on case when f.\"to\" is null "
    "then c.pk = f.seq + 1 else c.name = f.\"to\" collate nocase end "
    "where m.type = 'table' and m.name not like 'sqlite\\_%' escape '\\' "
    "order by m.name, f.id desc, f.seq";

int32_t ReadNumber(const std::string& text) {
    const std::string trimmed = TrimBlanks(text);
    if (trimmed.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(trimmed.c_str(), &end, 10);
    if (end == trimmed.c_str() || *end != '\0')
        return 0;
    if (errno == ERANGE)
        return value < 0 ? INT32_MIN : INT32_MAX;
    return int32_t(std::min<long long>(std::max<long long>(value, INT32_MIN), INT32_MAX));
}

} // namespace

std::string TSQLiteReader::GetConnectionStringHelp() {
    return "Database=PATH_TO_THE_DATABASE_FILE (relative to the project file's folder)";
}

std::string TSQLiteReader::GetConnectionStringSample() {
    return "Database=shop.sqlite";
}

void TSQLiteReader::SetConnectionString(const std::string& connectionString) {
    const TConnectionString cs(connectionString);
    FConnection->ConnectionName = "DUMMY";
    FConnection->DriverName = "SQLite";
    FConnection->LibraryName = "libsoci_sqlite3.so.4.0";
    FConnection->VendorLib = "libsqlite3.so.0";
    FConnection->GetDriverFunc = "factory_sqlite3";
    // SQLite has no servers or aliases, so every relative name is a file beside the project
    // (LocalDatabaseFile would hand on a bare name that is no file there). A name that stays
    // relative gets "./": SQLite would take ":memory:" or "file:..." for a new database.
    std::string database = cs.Value("Database");
    if (!database.empty() && database[0] != '/')
        database = (FBaseFolder.empty() ? std::string(".") : FBaseFolder) + "/" + database;
    SetParam("Database", database);
    SetParam("Drivername", "SQLite");
}

TSQLiteReader::TDeclaredType TSQLiteReader::SplitDeclaredType(const std::string& declared) {
    TDeclaredType result;
    const size_t open = declared.find('(');
    std::string name;
    bool blank = false;
    for (char c : declared.substr(0, open)) {
        if (static_cast<unsigned char>(c) < 33) {
            blank = !name.empty();
            continue;
        }
        if (blank)
            name += ' ';
        blank = false;
        name += AsciiUpper(c);
    }
    result.Name = name;
    if (open == std::string::npos)
        return result;
    const size_t close = declared.find(')', open);
    const std::string inside = declared.substr(
        open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    const size_t comma = inside.find(',');
    const int32_t first = ReadNumber(inside.substr(0, comma));
    result.Length = first;
    if (comma != std::string::npos) {
        result.Precision = first;
        result.Scale = ReadNumber(inside.substr(comma + 1));
    } else if (name == "NUMERIC" || name == "DECIMAL") {
        result.Precision = first;
    }
    return result;
}

void TSQLiteReader::ReadColumns(const char* query, const std::string& tableName, TFieldList& list,
                                bool keys) {
    TSQLQuery q(*FConnection);
    q.SQL = query;
    q.ParamValues = {tableName};
    OpenColumnsQuery(q, tableName, keys);
    for (; !q.Eof(); q.Next()) {
        const TDeclaredType type = SplitDeclaredType(q.FieldAsString("declared_type"));
        list.push_back(std::make_unique<TFieldInfo>(q.FieldAsString("column_name"), type.Name,
                                                    type.Length, type.Precision, type.Scale,
                                                    q.FieldAsInteger("not_null") != 0));
    }
    q.Close();
}

void TSQLiteReader::GetFields(const std::string& tableName, TFieldList& fields) {
    if (!TakeReadColumns(tableName, fields, false))
        ReadColumns(kColumnsQuery, tableName, fields, false);
}

void TSQLiteReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    if (!TakeReadColumns(tableName, keyFields, true))
        ReadColumns(kKeyColumnsQuery, tableName, keyFields, true);
}

namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

} // namespace

bool TSQLiteReader::ReadAllColumns(TSchemaColumns& columns) {
    // The pragma finds a table by its name ignoring ASCII case, so rows are matched that way;
    // names the caller spelt in two ways get the same entries each.
    struct TWanted {
        TTableColumns* Entry;
        std::vector<std::pair<int32_t, std::unique_ptr<TFieldInfo>>> Keys;
    };
    std::unordered_map<std::string, std::vector<TWanted>> wanted;
    wanted.reserve(columns.size());
    for (auto& [name, entry] : columns)
        wanted[LowerAscii(name)].push_back({&entry, {}});

    TSQLQuery q(*FConnection);
    q.SQL = kAllColumnsQuery;
    OpenSchemaQuery(q, "columns");
    for (; !q.Eof(); q.Next()) {
        const auto it = wanted.find(LowerAscii(q.FieldAsString("table_name")));
        if (it == wanted.end())
            continue;
        const std::string name = q.FieldAsString("column_name");
        const TDeclaredType type = SplitDeclaredType(q.FieldAsString("declared_type"));
        const bool notNull = q.FieldAsInteger("not_null") != 0;
        const bool listed = q.FieldAsInteger("hidden") != 1;
        const int32_t keyPosition = q.FieldAsInteger("key_position");
        for (TWanted& table : it->second) {
            if (listed)
                table.Entry->Fields.push_back(std::make_unique<TFieldInfo>(
                    name, type.Name, type.Length, type.Precision, type.Scale, notNull));
            if (keyPosition > 0)
                table.Keys.emplace_back(keyPosition,
                                        std::make_unique<TFieldInfo>(name, type.Name, type.Length,
                                                                     type.Precision, type.Scale,
                                                                     notNull));
        }
    }
    q.Close();
    // Each key position occurs once in a table.
    for (auto& [name, tables] : wanted) {
        for (TWanted& table : tables) {
            std::sort(table.Keys.begin(), table.Keys.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& key : table.Keys)
                table.Entry->KeyFields.push_back(std::move(key.second));
        }
    }
    return true;
}

namespace {

// A piece of SQL text: a bare word (keyword, identifier or number), a quoted name or string,
// one of "(", ")" and ",", or another character.
struct TToken {
    size_t Begin, End;
    char Kind; // 'w' word, 'q' quoted, '(' ')' ',' themselves, 'o' other
};

bool IsWordChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// Blanks and comments are left out. SQLite stored the text, so it parses; a quote or comment
// left open still ends at the end of the text.
std::vector<TToken> Tokenize(const std::string& sql) {
    std::vector<TToken> tokens;
    const size_t n = sql.size();
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(sql[i]);
        const size_t begin = i;
        if (c <= ' ') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            i = std::min(sql.find('\n', i), n);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            // A doubled quote stands for itself and does not end the token.
            for (++i; i < n; ++i) {
                if (sql[i] != char(c))
                    continue;
                if (i + 1 < n && sql[i + 1] == char(c)) {
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            tokens.push_back({begin, i, 'q'});
        } else if (c == '[') {
            i = std::min(sql.find(']', i), n - 1) + 1;
            tokens.push_back({begin, i, 'q'});
        } else if (IsWordChar(c)) {
            while (i < n && IsWordChar(static_cast<unsigned char>(sql[i])))
                ++i;
            tokens.push_back({begin, i, 'w'});
        } else {
            ++i;
            tokens.push_back({begin, i, c == '(' || c == ')' || c == ',' ? char(c) : 'o'});
        }
    }
    return tokens;
}

// The text of the tokens [first, last) without a trailing ASC/DESC and then COLLATE clause,
// which order and compare the index's entries but are not part of the expression. A term is
// never cut down to nothing.
std::string TermText(const std::string& sql, const std::vector<TToken>& tokens, size_t first,
                     size_t last) {
    const auto isWord = [&](size_t k, std::string_view word) {
        return tokens[k].Kind == 'w' &&
               SameAscii(
                   std::string_view(sql).substr(tokens[k].Begin, tokens[k].End - tokens[k].Begin),
                   word);
    };
    if (last - first > 1 && (isWord(last - 1, "ASC") || isWord(last - 1, "DESC")))
        --last;
    if (last - first > 2 && isWord(last - 2, "COLLATE"))
        last -= 2;
    if (last == first)
        return "";
    return sql.substr(tokens[first].Begin, tokens[last - 1].End - tokens[first].Begin);
}

// The portable kind of a declared type. SQLite keeps the declaration as written, so the kind
// is that of the declared name; MySQL's UNSIGNED and ZEROFILL written after it, as schemas
// brought over from MySQL have them, are attributes and not part of the name.
std::string KindOfDeclaredType(const std::string& declared, bool& isUnsigned) {
    const TSQLiteReader::TDeclaredType type = TSQLiteReader::SplitDeclaredType(declared);
    std::string name = type.Name;
    bool saidUnsigned = false;
    for (;;) {
        const size_t blank = name.rfind(' ');
        if (blank == std::string::npos)
            break;
        const std::string last = name.substr(blank + 1);
        if (last != "UNSIGNED" && last != "SIGNED" && last != "ZEROFILL")
            break;
        saidUnsigned = saidUnsigned || last == "UNSIGNED";
        name.erase(blank);
    }
    // SQLite's own name for a 64-bit integer says it at the front.
    saidUnsigned = saidUnsigned || name.rfind("UNSIGNED ", 0) == 0;
    const std::string kind = KindOfSqlType(name, type.Length > 0);
    isUnsigned = saidUnsigned &&
                 (kind == "integer" || kind == "bigint" || kind == "decimal" || kind == "float");
    return kind;
}

// SQLite names the actions in the model's own words; anything else is read as no action.
std::string ReferentialAction(const std::string& action) {
    for (const char* known : {kNoAction, kRestrict, kCascade, kSetNull, kSetDefault})
        if (action == known)
            return known;
    return kNoAction;
}

// Appends the indexes to their tables; returns the tables whose primary key has an index.
std::unordered_set<const TTableInfo*> ReadIndexes(TSQLConnection& connection,
                                                  const TSchemaIndex& schema) {
    std::unordered_set<const TTableInfo*> keyIndexed;
    TSQLQuery q(connection);
    q.SQL = kIndexesQuery;
    OpenSchemaQuery(q, "indexes");
    std::string tableName, indexName;
    TIndexInfo* index = nullptr;
    bool started = false;
    std::vector<std::string> terms;
    bool termsRead = false;
    for (; !q.Eof(); q.Next()) {
        std::string rowTable = q.FieldAsString("table_name");
        std::string rowIndex = q.FieldAsString("index_name");
        if (!started || rowTable != tableName || rowIndex != indexName) {
            started = true;
            tableName = std::move(rowTable);
            indexName = std::move(rowIndex);
            index = nullptr;
            termsRead = false;
            // The previous index of the same table is complete: pushing a new one may move it.
            if (TTableInfo* table = schema.Table(tableName)) {
                index = &table->Indexes.emplace_back();
                index->Name = indexName;
                index->Unique = q.FieldAsInteger("is_unique") != 0;
                index->Primary = q.FieldAsString("origin") == "pk";
                if (index->Primary)
                    keyIndexed.insert(table);
            }
        }
        if (!index)
            continue;
        if (!q.FieldIsNull("column_name")) {
            index->Columns.push_back(q.FieldAsString("column_name"));
            continue;
        }
        if (!termsRead) {
            terms = TSQLiteReader::IndexedTerms(q.FieldAsString("index_sql"));
            termsRead = true;
        }
        const int position = q.FieldAsInteger("position");
        index->Columns.push_back(position >= 0 && size_t(position) < terms.size() ? terms[position]
                                                                                  : std::string());
    }
    q.Close();
    return keyIndexed;
}

void ReadColumnDetails(TSQLConnection& connection, const TSchemaIndex& schema,
                       const std::unordered_set<const TTableInfo*>& keyIndexed) {
    // A rowid table whose primary key is one column declared exactly INTEGER makes that column
    // the rowid. "INTEGER PRIMARY KEY DESC" is the exception SQLite keeps for old files: that
    // key, like every other primary key, gets an index of its own, which is what tells them
    // apart. WITHOUT ROWID tables always have one too.
    struct TKeyColumns {
        int Count = 0;
        TFieldInfo* Integer = nullptr;
        bool Virtual = false;
    };
    std::unordered_map<const TTableInfo*, TKeyColumns> keys;
    TSQLQuery q(connection);
    q.SQL = kColumnDetailsQuery;
    OpenSchemaQuery(q, "column details");
    for (; !q.Eof(); q.Next()) {
        const std::string tableName = q.FieldAsString("table_name");
        TTableInfo* table = schema.Table(tableName);
        if (!table)
            continue;
        table->IsView = q.FieldAsInteger("is_view") != 0;
        TFieldInfo* field = schema.Field(tableName, q.FieldAsString("column_name"));
        const std::string declared = q.FieldAsString("declared_type");
        if (q.FieldAsInteger("key_position") > 0) {
            TKeyColumns& key = keys[table];
            ++key.Count;
            key.Virtual = q.FieldAsInteger("is_virtual") != 0;
            if (field && SameAscii(declared, "INTEGER"))
                key.Integer = field;
        }
        if (!field)
            continue;
        TFieldDetails& details = field->Details;
        // An explicit DEFAULT NULL is no default, as in every other database.
        if (!q.FieldIsNull("default_value")) {
            std::string value = q.FieldAsString("default_value");
            if (!SameAscii(value, "NULL"))
                details.Default = std::move(value);
        }
        details.Kind = KindOfDeclaredType(declared, details.Unsigned);
    }
    q.Close();
    for (const auto& [table, key] : keys)
        if (key.Count == 1 && key.Integer && !key.Virtual && !keyIndexed.count(table))
            key.Integer->Details.AutoIncrement = true;
}

void ReadForeignKeys(TSQLConnection& connection, const TSchemaIndex& schema) {
    TSQLQuery q(connection);
    q.SQL = kForeignKeysQuery;
    OpenSchemaQuery(q, "foreign keys");
    std::string tableName;
    int keyId = 0;
    bool started = false;
    TForeignKeyInfo* key = nullptr;
    for (; !q.Eof(); q.Next()) {
        std::string rowTable = q.FieldAsString("table_name");
        const int rowKey = q.FieldAsInteger("key_id");
        if (!started || rowTable != tableName || rowKey != keyId) {
            started = true;
            tableName = std::move(rowTable);
            keyId = rowKey;
            key = nullptr;
            if (TTableInfo* table = schema.Table(tableName)) {
                // SQLite keeps no constraint names: the name stays empty.
                key = &table->ForeignKeys.emplace_back();
                key->RefTable = q.FieldAsString("ref_table");
                key->OnUpdate = ReferentialAction(q.FieldAsString("on_update"));
                key->OnDelete = ReferentialAction(q.FieldAsString("on_delete"));
            }
        }
        if (!key)
            continue;
        key->Columns.push_back(q.FieldAsString("column_name"));
        key->RefColumns.push_back(q.FieldAsString("ref_column"));
    }
    q.Close();
}

} // namespace

std::vector<std::string> TSQLiteReader::IndexedTerms(const std::string& createIndex) {
    // The first parenthesis outside quotes opens the list: the names before it (index, table)
    // hold none unless quoted.
    const std::vector<TToken> tokens = Tokenize(createIndex);
    std::vector<std::string> terms;
    size_t open = 0;
    while (open < tokens.size() && tokens[open].Kind != '(')
        ++open;
    int depth = 0;
    size_t first = open + 1;
    for (size_t k = first; k < tokens.size(); ++k) {
        const char kind = tokens[k].Kind;
        if (kind == '(') {
            ++depth;
        } else if (kind == ')' && depth > 0) {
            --depth;
        } else if (depth == 0 && (kind == ',' || kind == ')')) {
            terms.push_back(TermText(createIndex, tokens, first, k));
            if (kind == ')')
                break;
            first = k + 1;
        }
    }
    return terms;
}

void TSQLiteReader::GetSchemaDetails(TTableList& tables) {
    const TSchemaIndex schema(tables);
    // The indexes first: which primary keys have one decides the rowid aliases.
    const auto keyIndexed = ReadIndexes(*FConnection, schema);
    ReadColumnDetails(*FConnection, schema, keyIndexed);
    ReadForeignKeys(*FConnection, schema);
}
