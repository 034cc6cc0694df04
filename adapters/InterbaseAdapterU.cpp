#include "adapters/InterbaseAdapterU.h"

#include "adapters/SchemaDetailsU.h"
#include "base/SysUtilsU.h"

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Both statements share their head; the texts are sent exactly as stored, blanks included.
#define PLINTOR_COLUMNS_QUERY_HEAD                                                                 \
    "select t.RDB$TYPE_NAME FIELD_TYPE, f.rdb$field_name FIELD_NAME, f.rdb$null_flag NOT_NULL, "   \
    "fs.rdb$field_type TYPE_NUMBER, fs.rdb$field_length FIELD_LENGTH, fs.rdb$field_scale "         \
    "FIELD_SCALE, fs.rdb$field_precision FIELD_PRECISION, fs.rdb$field_sub_type FIELD_SUB_TYPE "   \
    "from rdb$relation_fields f left join rdb$fields fs on fs.rdb$field_name = f.rdb$field_source " \
    "left join rdb$field_dimensions d on d.rdb$field_name = fs.rdb$field_name left join "          \
    "rdb$character_sets cr on fs.rdb$character_set_id = cr.rdb$character_set_id left join "       \
    "rdb$collations co on ((f.rdb$collation_id = co.rdb$collation_id) and "                        \
    "(fs.rdb$character_set_id = co.rdb$character_set_id)) left join rdb$types t on t.RDB$TYPE = "  \
    "fs.rdb$field_type where t.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' and f.rdb$relation_name = "       \
    "'%TABLE_NAME%'"

const char* const TInterbaseReader::FieldsQuery =
    PLINTOR_COLUMNS_QUERY_HEAD " order by f.rdb$field_position, d.rdb$dimension";

const char* const TInterbaseReader::KeyFieldsQuery =
    PLINTOR_COLUMNS_QUERY_HEAD "  and  f.RDB$FIELD_NAME in (select i.RDB$FIELD_NAME  from    "
    "rdb$relation_constraints r, rdb$index_segments i     where   "
    "r.rdb$relation_name=f.rdb$relation_name and     r.rdb$constraint_type='PRIMARY KEY' and     "
    "r.rdb$index_name=i.rdb$index_name)order by f.rdb$field_position, d.rdb$dimension";

#undef PLINTOR_COLUMNS_QUERY_HEAD

namespace {

// The names of the type codes, which the statements above join for each column.
const char* const TypeNamesQuery =
    "select t.RDB$TYPE TYPE_NUMBER, t.RDB$TYPE_NAME FIELD_TYPE from rdb$types t "
    "where t.RDB$FIELD_NAME = 'RDB$FIELD_TYPE'";

// The rows of the column statement for every relation at once, system ones included (GetFields
// reads any relation it is asked for), without the joins that add nothing: a character set and
// a collation are found by unique keys and no column of theirs is read. The type's name is
// joined in C++. Sorted by position alone: each relation's rows keep their order among the
// others.
const char* const AllColumnsQuery =
    "select f.rdb$relation_name TABLE_NAME, f.rdb$field_name FIELD_NAME, f.rdb$null_flag "
    "NOT_NULL, fs.rdb$field_type TYPE_NUMBER, fs.rdb$field_length FIELD_LENGTH, "
    "fs.rdb$field_scale FIELD_SCALE, fs.rdb$field_precision FIELD_PRECISION from "
    "rdb$relation_fields f left join rdb$fields fs on fs.rdb$field_name = f.rdb$field_source "
    "left join rdb$field_dimensions d on d.rdb$field_name = fs.rdb$field_name "
    "order by f.rdb$field_position, d.rdb$dimension";

// The columns of each relation's primary key, the condition the key statement adds.
const char* const AllKeyColumnsQuery =
    "select r.rdb$relation_name TABLE_NAME, i.rdb$field_name FIELD_NAME from "
    "rdb$relation_constraints r join rdb$index_segments i on i.rdb$index_name = r.rdb$index_name "
    "where r.rdb$constraint_type = 'PRIMARY KEY'";

// The entry of a column row: the type mapped for columns, raw for key columns.
std::unique_ptr<TFieldInfo> FieldEntry(const std::string& typeName, std::string fieldName,
                                       int length, int precision, int scale, bool notNull,
                                       bool keys) {
    std::string type = typeName;
    if (typeName == "VARYING")
        type = "VARCHAR";
    else if (!keys && typeName == "TEXT")
        type = "CHAR";
    else if (!keys && typeName == "LONG")
        type = "INT32";
    else if (!keys && typeName == "INT64" && precision > 0)
        type = "DECIMAL";
    return std::make_unique<TFieldInfo>(std::move(fieldName), type, length, precision,
                                        keys ? scale : std::abs(scale), notNull);
}

// A CHAR value without the blanks that pad it: what the engine compares when it compares it.
std::string WithoutPadding(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    return text.substr(0, end);
}

} // namespace

std::string TInterbaseReader::GetConnectionStringHelp() {
    return "HostName=HOSTNAME;Database=FULL_FILE_PATH_OR_ALIAS;UserName=DB_USERNAME;"
           "Password=DB_PASSWORD;SQLDialect=DIALECT_CAN_BE_1_OR_3";
}

std::string TInterbaseReader::GetConnectionStringSample() {
    return "HostName=LOCALHOST;Database=C:\\DBIB\\VARDELLO.IB;UserName=sysdba;Password=plumbfern;"
           "SQLDialect=3";
}

void TInterbaseReader::SetConnectionString(const std::string& connectionString) {
    const TConnectionString cs(connectionString);
    FConnection->ConnectionName = "DUMMY";
    FConnection->DriverName = "Interbase";
    FConnection->LibraryName = "libsoci_firebird.so.4.0";
    FConnection->VendorLib = "libfbclient.so.2";
    FConnection->GetDriverFunc = "factory_firebird";
    // Without a host the database is a file opened here, so a relative one belongs to the project.
    const std::string host = cs.Value("HostName");
    const std::string database = cs.Value("Database");
    SetParam("Database", host + ":" + (host.empty() ? LocalDatabaseFile(database) : database));
    SetParam("user_name", cs.Value("Username"));
    SetParam("password", cs.Value("Password"));
    SetParam("SQLDialect", cs.Value("SQLDialect"));
    SetParam("Drivername", "Interbase");
}

void TInterbaseReader::ReadFields(TSQLConnection& connection, const char* query,
                                  const std::string& tableName, TFieldList& list, bool keys) {
    // The name stands inside a quoted string of the statement: its quotes are doubled.
    std::string quoted;
    for (char c : tableName) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    std::string sql = query;
    const std::string placeholder = "%TABLE_NAME%";
    sql.replace(sql.find(placeholder), placeholder.size(), quoted);

    // The query object lives on the stack: released on every path.
    TSQLQuery q(connection);
    q.SQL = sql;
    OpenColumnsQuery(q, tableName, keys);
    for (; !q.Eof(); q.Next())
        list.push_back(FieldEntry(TrimBlanks(q.FieldAsString("FIELD_TYPE")),
                                  TrimBlanks(q.FieldAsString("FIELD_NAME")),
                                  q.FieldAsInteger("FIELD_LENGTH"),
                                  q.FieldAsInteger("FIELD_PRECISION"),
                                  q.FieldAsInteger("FIELD_SCALE"), q.FieldAsInteger("NOT_NULL") == 1,
                                  keys));
    q.Close();
}

// The second connection's work: tables claimed from the end of the list, read ahead.
struct TInterbaseReader::TPrefetch {
    enum TState { tsFree, tsOurs, tsReading, tsDone };
    struct TTable {
        TState State = tsFree;
        TFieldList Fields;
        TFieldList KeyFields;
        std::exception_ptr FieldsError;
        std::exception_ptr KeyFieldsError;
    };
    std::mutex Mutex;
    std::condition_variable Changed;
    std::map<std::string, size_t> Index;
    std::vector<std::string> Names;
    std::vector<TTable> Tables;
    bool Stop = false;
    std::thread Worker;

    // The thread owns its connection: it is closed and freed as the thread ends, on every path,
    // and a close that fails (the connection is gone) ends nothing else.
    void Run(std::unique_ptr<TSQLConnection> own) {
        try {
            own->Open();
        } catch (...) {
            return; // the main connection reads everything then
        }
        for (size_t i = Names.size(); i-- > 0;) {
            {
                std::lock_guard<std::mutex> lock(Mutex);
                if (Stop || Tables[i].State != tsFree)
                    break; // the main connection has reached the tables read here
                Tables[i].State = tsReading;
            }
            TFieldList fields, keys;
            // Each read keeps its own error, so that each call is told what it was reading.
            std::exception_ptr fieldsError, keysError;
            try {
                ReadFields(*own, FieldsQuery, Names[i], fields, false);
            } catch (...) {
                fieldsError = std::current_exception();
            }
            try {
                ReadFields(*own, KeyFieldsQuery, Names[i], keys, true);
            } catch (...) {
                keysError = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(Mutex);
                Tables[i].Fields = std::move(fields);
                Tables[i].KeyFields = std::move(keys);
                Tables[i].FieldsError = fieldsError;
                Tables[i].KeyFieldsError = keysError;
                Tables[i].State = tsDone;
            }
            Changed.notify_all();
        }
    }

    // The table's entries when the second connection read it; false when the caller reads it.
    bool Take(const std::string& name, TFieldList& list, bool keys) {
        std::unique_lock<std::mutex> lock(Mutex);
        auto it = Index.find(name);
        if (it == Index.end())
            return false;
        TTable& t = Tables[it->second];
        if (t.State == tsFree)
            t.State = tsOurs;
        if (t.State == tsOurs)
            return false;
        Changed.wait(lock, [&] { return t.State == tsDone; });
        if (const std::exception_ptr error = keys ? t.KeyFieldsError : t.FieldsError)
            std::rethrow_exception(error);
        TFieldList& source = keys ? t.KeyFields : t.Fields;
        for (auto& entry : source)
            list.push_back(std::move(entry));
        source.clear();
        return true;
    }
};

TInterbaseReader::TInterbaseReader() = default;

TInterbaseReader::~TInterbaseReader() { StopPrefetch(); }

void TInterbaseReader::GetTableNames(std::vector<std::string>& names) {
    TdbExpressReader::GetTableNames(names);
    StopPrefetch();
    FPrefetchNames.clear();
    if (names.size() >= ParallelTableCount && std::thread::hardware_concurrency() >= 2)
        FPrefetchNames = names;
}

void TInterbaseReader::StartPrefetch() {
    if (FPrefetchNames.empty())
        return;
    FPrefetch = std::make_unique<TPrefetch>();
    FPrefetch->Names = std::move(FPrefetchNames);
    FPrefetchNames.clear();
    const std::vector<std::string>& names = FPrefetch->Names;
    FPrefetch->Tables.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        FPrefetch->Index.emplace(names[i], i);
    auto connection = std::make_unique<TSQLConnection>();
    connection->ConnectionName = FConnection->ConnectionName;
    connection->DriverName = FConnection->DriverName;
    connection->LibraryName = FConnection->LibraryName;
    connection->VendorLib = FConnection->VendorLib;
    connection->GetDriverFunc = FConnection->GetDriverFunc;
    connection->Params = FConnection->Params;
    FPrefetch->Worker = std::thread(&TPrefetch::Run, FPrefetch.get(), std::move(connection));
}

void TInterbaseReader::StopPrefetch() {
    if (!FPrefetch)
        return;
    {
        std::lock_guard<std::mutex> lock(FPrefetch->Mutex);
        FPrefetch->Stop = true;
    }
    if (FPrefetch->Worker.joinable())
        FPrefetch->Worker.join();
    FPrefetch.reset();
}

void TInterbaseReader::Disconnect() {
    StopPrefetch();
    FPrefetchNames.clear();
    TdbExpressReader::Disconnect();
}

void TInterbaseReader::GetFields(const std::string& tableName, TFieldList& fields) {
    if (TakeReadColumns(tableName, fields, false))
        return;
    StartPrefetch();
    if (FPrefetch && FPrefetch->Take(tableName, fields, false))
        return;
    ReadFields(*FConnection, FieldsQuery, tableName, fields, false);
}

void TInterbaseReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    if (TakeReadColumns(tableName, keyFields, true))
        return;
    StartPrefetch();
    if (FPrefetch && FPrefetch->Take(tableName, keyFields, true))
        return;
    ReadFields(*FConnection, KeyFieldsQuery, tableName, keyFields, true);
}

bool TInterbaseReader::ReadAllColumns(TSchemaColumns& columns) {
    // Nothing is left for a second connection to read ahead.
    StopPrefetch();
    FPrefetchNames.clear();

    // The statements compare a relation's name as a CHAR, so "NAME" finds the relation named so
    // and any name that differs from it by trailing blanks alone finds it too.
    struct TWanted {
        std::vector<TTableColumns*> Entries;
        std::unordered_set<std::string> KeyColumns;
    };
    std::unordered_map<std::string, TWanted> wanted;
    wanted.reserve(columns.size());
    for (auto& [name, entry] : columns)
        wanted[WithoutPadding(name)].Entries.push_back(&entry);

    TSQLQuery q(*FConnection);
    q.SQL = TypeNamesQuery;
    OpenSchemaQuery(q, "columns");
    // A code the list does not name gives no row, one it names twice two rows.
    std::unordered_multimap<int, std::string> typeNames;
    for (; !q.Eof(); q.Next())
        if (!q.FieldIsNull("TYPE_NUMBER"))
            typeNames.emplace(q.FieldAsInteger("TYPE_NUMBER"),
                              TrimBlanks(q.FieldAsString("FIELD_TYPE")));
    q.Close();

    q.SQL = AllKeyColumnsQuery;
    OpenSchemaQuery(q, "primary keys");
    for (; !q.Eof(); q.Next()) {
        const auto it = wanted.find(WithoutPadding(q.FieldAsString("TABLE_NAME")));
        if (it != wanted.end())
            it->second.KeyColumns.insert(WithoutPadding(q.FieldAsString("FIELD_NAME")));
    }
    q.Close();

    q.SQL = AllColumnsQuery;
    OpenSchemaQuery(q, "columns");
    for (; !q.Eof(); q.Next()) {
        const auto it = wanted.find(WithoutPadding(q.FieldAsString("TABLE_NAME")));
        if (it == wanted.end() || q.FieldIsNull("TYPE_NUMBER"))
            continue;
        const auto [first, last] = typeNames.equal_range(q.FieldAsInteger("TYPE_NUMBER"));
        if (first == last)
            continue;
        const std::string rawName = q.FieldAsString("FIELD_NAME");
        const std::string fieldName = TrimBlanks(rawName);
        const bool key = it->second.KeyColumns.count(WithoutPadding(rawName)) > 0;
        const int length = q.FieldAsInteger("FIELD_LENGTH");
        const int precision = q.FieldAsInteger("FIELD_PRECISION");
        const int scale = q.FieldAsInteger("FIELD_SCALE");
        const bool notNull = q.FieldAsInteger("NOT_NULL") == 1;
        for (auto type = first; type != last; ++type) {
            for (TTableColumns* entry : it->second.Entries) {
                entry->Fields.push_back(FieldEntry(type->second, fieldName, length, precision,
                                                   scale, notNull, false));
                if (key)
                    entry->KeyFields.push_back(FieldEntry(type->second, fieldName, length,
                                                          precision, scale, notNull, true));
            }
        }
    }
    q.Close();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The details of the whole schema

namespace {

// A BLOB SUB_TYPE TEXT of the system tables as a string: the SOCI backend reads no BLOB in a
// row of unknown shape. The substring keeps a long text from failing the whole query.
std::string MetadataText(const char* blob) {
    const std::string length = std::to_string(TInterbaseReader::MaxMetadataText);
    return std::string("cast(substring(") + blob + " from 1 for " + length + ") as varchar(" +
           length + ") character set unicode_fss)";
}

// Identity columns came with Firebird 3, and with them the column that marks them: an older
// engine is asked for none.
const char* const IdentityColumnQuery =
    "select count(*) FOUND from rdb$relation_fields where rdb$relation_name = "
    "'RDB$RELATION_FIELDS' and rdb$field_name = 'RDB$IDENTITY_TYPE'";

// A view column takes no default from its domain: the view itself has none.
std::string ColumnDetailsQuery(bool identity) {
    return "select f.rdb$relation_name TABLE_NAME, f.rdb$field_name FIELD_NAME, " +
           MetadataText("coalesce(f.rdb$default_source, case when r.rdb$view_blr is null then "
                        "fs.rdb$default_source end)") +
           " DEFAULT_SOURCE, " + (identity ? "f.rdb$identity_type" : "cast(null as smallint)") +
           " IDENTITY_TYPE, fs.rdb$field_type FIELD_TYPE, fs.rdb$field_sub_type FIELD_SUB_TYPE, "
           "fs.rdb$field_scale FIELD_SCALE, fs.rdb$character_set_id CHARACTER_SET_ID, "
           "fs.rdb$dimensions DIMENSIONS from rdb$relation_fields f join rdb$relations r on "
           "r.rdb$relation_name = f.rdb$relation_name join rdb$fields fs on fs.rdb$field_name = "
           "f.rdb$field_source where coalesce(r.rdb$system_flag, 0) = 0";
}

// Tables and their comments, then the columns that have one. A row holds a single long text,
// for a row of the engine is at most 64 KB; the first part repeats the table's name where the
// second has the column's, so both parts have the same types.
std::string CommentsQuery() {
    return "select 0 IS_COLUMN, r.rdb$relation_name TABLE_NAME, r.rdb$relation_name FIELD_NAME, "
           "case when r.rdb$view_blr is null then 0 else 1 end IS_VIEW, " +
           MetadataText("r.rdb$description") +
           " COMMENT_TEXT from rdb$relations r where coalesce(r.rdb$system_flag, 0) = 0 union all "
           "select 1, f.rdb$relation_name, f.rdb$field_name, 0, " +
           MetadataText("f.rdb$description") +
           " from rdb$relation_fields f join rdb$relations r on r.rdb$relation_name = "
           "f.rdb$relation_name where coalesce(r.rdb$system_flag, 0) = 0 and f.rdb$description "
           "is not null";
}

// A foreign key's columns pair with the referenced key's by their position in the two indexes
// that back the constraints.
const char* const ForeignKeysQuery =
    "select fk.rdb$relation_name TABLE_NAME, fk.rdb$constraint_name CONSTRAINT_NAME, "
    "rc.rdb$update_rule UPDATE_RULE, rc.rdb$delete_rule DELETE_RULE, uq.rdb$relation_name "
    "REF_TABLE, s.rdb$field_name FIELD_NAME, us.rdb$field_name REF_FIELD from "
    "rdb$relation_constraints fk join rdb$ref_constraints rc on rc.rdb$constraint_name = "
    "fk.rdb$constraint_name join rdb$relation_constraints uq on uq.rdb$constraint_name = "
    "rc.rdb$const_name_uq join rdb$index_segments s on s.rdb$index_name = fk.rdb$index_name join "
    "rdb$index_segments us on us.rdb$index_name = uq.rdb$index_name and us.rdb$field_position = "
    "s.rdb$field_position where fk.rdb$constraint_type = 'FOREIGN KEY' order by "
    "fk.rdb$relation_name, fk.rdb$constraint_name, s.rdb$field_position";

// An expression index has no segments: one row with its expression.
std::string IndexesQuery() {
    return "select i.rdb$relation_name TABLE_NAME, i.rdb$index_name INDEX_NAME, "
           "i.rdb$unique_flag UNIQUE_FLAG, " +
           MetadataText("i.rdb$expression_source") +
           " EXPRESSION_SOURCE, s.rdb$field_name FIELD_NAME, case when pk.rdb$constraint_name "
           "is null then 0 else 1 end IS_PRIMARY from rdb$indices i join rdb$relations r on "
           "r.rdb$relation_name = i.rdb$relation_name left join rdb$index_segments s on "
           "s.rdb$index_name = i.rdb$index_name left join rdb$relation_constraints pk on "
           "pk.rdb$index_name = i.rdb$index_name and pk.rdb$constraint_type = 'PRIMARY KEY' "
           "where coalesce(r.rdb$system_flag, 0) = 0 order by i.rdb$relation_name, "
           "i.rdb$index_name, s.rdb$field_position";
}

// RDB$ names are CHAR columns padded with blanks.
std::string NameField(const TSQLQuery& q, const char* name) {
    return TrimBlanks(q.FieldAsString(name));
}

// Removes a leading keyword, in any letter case, and the blanks after it; the text is kept
// when it does not start with the keyword as a word of its own.
bool StripKeyword(std::string& text, std::string_view keyword) {
    if (text.size() < keyword.size() ||
        !SameText(std::string_view(text).substr(0, keyword.size()), keyword))
        return false;
    if (text.size() > keyword.size()) {
        const unsigned char next = static_cast<unsigned char>(text[keyword.size()]);
        if (std::isalnum(next) || next == '_' || next == '$')
            return false;
    }
    text = TrimBlanks(text.substr(keyword.size()));
    return true;
}

// The engine keeps a default's clause as it was written ("DEFAULT 'new'"); an explicit NULL is
// no default, as a column without one.
std::optional<std::string> StatedDefault(const TSQLQuery& q) {
    if (q.FieldIsNull("DEFAULT_SOURCE"))
        return std::nullopt;
    std::string text = TrimBlanks(q.FieldAsString("DEFAULT_SOURCE"));
    StripKeyword(text, "DEFAULT");
    if (text.empty() || SameText(text, "NULL"))
        return std::nullopt;
    return text;
}

// The kind from the RDB$FIELDS codes of a column's domain. Integers with a NUMERIC or DECIMAL
// subtype, or a scale, are exact decimals; so are the scaled doubles of dialect 1 databases.
std::string FirebirdKind(int type, int subType, int scale, int characterSet, bool array) {
    const int octets = 1;
    if (array)
        return "other";
    switch (type) {
    case 7:  // SMALLINT
    case 8:  // INTEGER
    case 16: // BIGINT
    case 26: // INT128
        if (subType == 1 || subType == 2 || scale < 0)
            return "decimal";
        return type == 16 ? "bigint" : type == 26 ? "other" : "integer";
    case 10: // FLOAT
    case 11: // D_FLOAT
    case 27: // DOUBLE PRECISION
        return scale < 0 ? "decimal" : "float";
    case 23:
        return "bool";
    case 12:
        return "date";
    case 13:
    case 28: // TIME WITH TIME ZONE
        return "time";
    case 35:
    case 29: // TIMESTAMP WITH TIME ZONE
        return "timestamp";
    case 14: // CHAR
    case 37: // VARCHAR
    case 40: // CSTRING
        return characterSet == octets ? "binary" : "string";
    case 261: // BLOB
        if (subType == 1)
            return characterSet == octets ? "binary" : "text";
        return subType == 0 ? "binary" : "other";
    default: // DECFLOAT, QUAD, BLOB_ID
        return "other";
    }
}

// Firebird stores RESTRICT for a key declared without the action: it has no RESTRICT of its
// own, and acts as for NO ACTION.
std::string ReferentialAction(const std::string& rule) {
    for (const char* action : {kCascade, kSetNull, kSetDefault})
        if (rule == action)
            return action;
    return kNoAction;
}

// Older engines keep an expression index's source with its "COMPUTED BY"; Firebird 3 keeps the
// parenthesised expression alone, which is what a template gets either way.
std::string IndexExpression(const std::string& source) {
    std::string text = TrimBlanks(source);
    if (StripKeyword(text, "COMPUTED"))
        StripKeyword(text, "BY");
    return text;
}

// The column entries of one name after the first (the further dimensions of an array column)
// describe the same column.
void CopyDetailsToRepeatedColumns(TTableList& tables) {
    for (auto& table : tables) {
        std::unordered_map<std::string, const TFieldInfo*> first;
        for (auto& field : table->Fields) {
            const auto [it, added] = first.emplace(field->FieldName(), field.get());
            if (!added)
                field->Details = it->second->Details;
        }
    }
}

} // namespace

void TInterbaseReader::GetSchemaDetails(TTableList& tables) {
    // Every column was delivered by now: the second connection has nothing left to read.
    StopPrefetch();
    const TSchemaIndex index(tables);
    TSQLQuery q(*FConnection);

    q.SQL = IdentityColumnQuery;
    OpenSchemaQuery(q, "identity columns");
    const bool identity = !q.Eof() && q.FieldAsInteger("FOUND") > 0;
    q.Close();

    q.SQL = ColumnDetailsQuery(identity);
    OpenSchemaQuery(q, "column details");
    for (; !q.Eof(); q.Next()) {
        TFieldInfo* field = index.Field(NameField(q, "TABLE_NAME"), NameField(q, "FIELD_NAME"));
        if (!field)
            continue;
        TFieldDetails& details = field->Details;
        details.Default = StatedDefault(q);
        details.AutoIncrement = !q.FieldIsNull("IDENTITY_TYPE");
        details.Kind =
            FirebirdKind(q.FieldAsInteger("FIELD_TYPE"), q.FieldAsInteger("FIELD_SUB_TYPE"),
                         q.FieldAsInteger("FIELD_SCALE"), q.FieldAsInteger("CHARACTER_SET_ID"),
                         q.FieldAsInteger("DIMENSIONS") > 0);
    }
    q.Close();

    q.SQL = CommentsQuery();
    OpenSchemaQuery(q, "comments");
    for (; !q.Eof(); q.Next()) {
        const std::string tableName = NameField(q, "TABLE_NAME");
        if (q.FieldAsInteger("IS_COLUMN") == 0) {
            if (TTableInfo* table = index.Table(tableName)) {
                table->IsView = q.FieldAsInteger("IS_VIEW") != 0;
                table->Comment = q.FieldAsString("COMMENT_TEXT");
            }
        } else if (TFieldInfo* field = index.Field(tableName, NameField(q, "FIELD_NAME"))) {
            field->Details.Comment = q.FieldAsString("COMMENT_TEXT");
        }
    }
    q.Close();

    q.SQL = ForeignKeysQuery;
    OpenSchemaQuery(q, "foreign keys");
    // Rows come by table and constraint, in column order.
    TForeignKeyInfo* key = nullptr;
    std::string keyTable;
    for (; !q.Eof(); q.Next()) {
        const std::string tableName = NameField(q, "TABLE_NAME");
        TTableInfo* table = index.Table(tableName);
        if (!table)
            continue;
        const std::string name = NameField(q, "CONSTRAINT_NAME");
        if (!key || keyTable != tableName || key->Name != name) {
            TForeignKeyInfo added;
            added.Name = name;
            added.RefTable = NameField(q, "REF_TABLE");
            added.OnUpdate = ReferentialAction(NameField(q, "UPDATE_RULE"));
            added.OnDelete = ReferentialAction(NameField(q, "DELETE_RULE"));
            table->ForeignKeys.push_back(std::move(added));
            key = &table->ForeignKeys.back();
            keyTable = tableName;
        }
        key->Columns.push_back(NameField(q, "FIELD_NAME"));
        key->RefColumns.push_back(NameField(q, "REF_FIELD"));
    }
    q.Close();

    q.SQL = IndexesQuery();
    OpenSchemaQuery(q, "indexes");
    // Rows come by table and index, in segment order.
    TIndexInfo* entry = nullptr;
    std::string entryTable;
    for (; !q.Eof(); q.Next()) {
        const std::string tableName = NameField(q, "TABLE_NAME");
        TTableInfo* table = index.Table(tableName);
        if (!table)
            continue;
        const std::string name = NameField(q, "INDEX_NAME");
        if (!entry || entryTable != tableName || entry->Name != name) {
            TIndexInfo added;
            added.Name = name;
            added.Unique = q.FieldAsInteger("UNIQUE_FLAG") == 1;
            added.Primary = q.FieldAsInteger("IS_PRIMARY") == 1;
            if (!q.FieldIsNull("EXPRESSION_SOURCE"))
                added.Columns.push_back(IndexExpression(q.FieldAsString("EXPRESSION_SOURCE")));
            table->Indexes.push_back(std::move(added));
            entry = &table->Indexes.back();
            entryTable = tableName;
        }
        if (!q.FieldIsNull("FIELD_NAME"))
            entry->Columns.push_back(NameField(q, "FIELD_NAME"));
    }
    q.Close();

    CopyDetailsToRepeatedColumns(tables);
}
