#include "adapters/PostgreSQLAdapterU.h"

#include "adapters/SchemaDetailsU.h"
#include "base/SysUtilsU.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace {

// One row per column. The type named is the array's element type for an array; the sizes come
// from the type a domain is declared over, and a domain's NOT NULL counts as the column's.
const std::string kColumnSelect =
    "select cast(a.attname as text) as column_name, "
    "cast(case when bn.nspname = 'pg_catalog' then format_type(bt.oid, null) "
    "else bt.typname end as text) as type_name, "
    "cast(case when e.oid is null then 0 else 1 end as integer) as is_array, "
    "cast(format_type(case when t.typtype = 'd' then t.typbasetype else t.oid end, null) "
    "as text) as size_type, "
    "cast(case when t.typtype = 'd' then t.typtypmod else a.atttypmod end as integer) "
    "as size_mod, "
    "cast(t.typlen as integer) as type_length, "
    "cast(a.attnotnull or (t.typtype = 'd' and t.typnotnull) as integer) as not_null ";

// The table or view of that name in the schema; both names are bound values.
const std::string kRelation =
    "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
    "and n.nspname = :schema and c.relname = :name "
    "and c.relkind in ('r', 'p', 'v', 'm', 'f') ";

// An array's element type is the one whose array type it is (int2vector and the like name an
// element type too, but are no arrays of it).
const std::string kColumnTypes =
    "join pg_type t on t.oid = a.atttypid "
    "left join pg_type e on t.typtype <> 'd' and e.oid = t.typelem and e.typarray = t.oid "
    "join pg_type bt on bt.oid = coalesce(e.oid, t.oid) "
    "join pg_namespace bn on bn.oid = bt.typnamespace ";

const std::string kColumnsQuery =
    kColumnSelect + kRelation +
    "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped " +
    kColumnTypes + "order by a.attnum";

// In the order of the key (indkey), which may differ from the order of the columns.
const std::string kKeyColumnsQuery =
    kColumnSelect + kRelation +
    "join pg_index i on i.indrelid = c.oid and i.indisprimary "
    "cross join generate_series(0, i.indnkeyatts - 1) as k(n) "
    "join pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[k.n] " +
    kColumnTypes + "order by k.n";

// The relations of the schema, as GetTableNames lists them; the schema is a bound value.
const std::string kSchemaRelations =
    "pg_class c join pg_namespace n on n.oid = c.relnamespace and n.nspname = :schema "
    "and c.relkind in ('r', 'p', 'v', 'm', 'f') ";

// The two statements above for every relation of the schema at once, each row naming its
// relation. A name is matched exactly, as relname = :name matches it. Sorted by position
// alone: each relation's rows keep their order among the others.
const std::string kRelationName = ", cast(c.relname as text) as table_name ";

const std::string kAllColumnsQuery =
    kColumnSelect + kRelationName + "from " + kSchemaRelations +
    "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped " +
    kColumnTypes + "order by a.attnum";

const std::string kAllKeyColumnsQuery =
    kColumnSelect + kRelationName + "from " + kSchemaRelations +
    "join pg_index i on i.indrelid = c.oid and i.indisprimary "
    "cross join generate_series(0, i.indnkeyatts - 1) as k(n) "
    "join pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[k.n] " +
    kColumnTypes + "order by k.n";

// Comments live in pg_description under the catalog of the object they describe.
const std::string kClassComment = "d.classoid = cast('pg_class' as regclass) ";

const std::string kRelationsDetailsQuery =
    "select cast(c.relname as text) as table_name, cast(c.relkind as text) as relation_kind, "
    "cast(d.description as text) as comment from " +
    kSchemaRelations + "left join pg_description d on d.objoid = c.oid and " + kClassComment +
    "and d.objsubid = 0";

// Every column of the schema with the types of the domains over domains it is declared with,
// down to the type that is no domain. The first length a domain gives counts, as the first
// default does; a column of a domain type has no length of its own. The defaults are text of
// the catalog's collation, which both terms of the recursion must state alike.
const std::string kColumnTypeChain =
    "with recursive column_type(table_id, column_number, type_id, type_mod, type_default) as ("
    "select a.attrelid, a.attnum, a.atttypid, a.atttypmod, cast(null as text) collate \"C\" "
    "from " +
    kSchemaRelations +
    "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
    "union all "
    "select ct.table_id, ct.column_number, t.typbasetype, "
    "case when ct.type_mod >= 0 then ct.type_mod else t.typtypmod end, "
    "coalesce(ct.type_default, t.typdefault) collate \"C\" "
    "from column_type ct join pg_type t on t.oid = ct.type_id and t.typtype = 'd') ";

// A column's own default as the server writes it. A default refers to no column, so no
// relation is named: naming it would have the server open every table of the schema.
const std::string kOwnDefault = "pg_get_expr(ad.adbin, 0)";

// A serial column: its default uses a sequence the column owns (an identity column's sequence
// is owned in another way, and its default is no expression of the column). Asked only of the
// defaults that call nextval, as only those can make the column a serial one.
const std::string kOwnsItsSequence =
    "case when a.attgenerated = '' and left(" + kOwnDefault + ", 8) = 'nextval(' then "
    "exists (select 1 from pg_depend owned "
    "join pg_class s on s.oid = owned.objid and s.relkind = 'S' "
    "join pg_depend used on used.classid = cast('pg_attrdef' as regclass) "
    "and used.objid = ad.oid and used.refclassid = cast('pg_class' as regclass) "
    "and used.refobjid = s.oid "
    "where owned.classid = cast('pg_class' as regclass) "
    "and owned.refclassid = cast('pg_class' as regclass) and owned.refobjid = a.attrelid "
    "and owned.refobjsubid = a.attnum and owned.deptype = 'a') else false end";

// The expression of a generated column sits where a default would: it is no default.
const std::string kColumnDetailsQuery =
    kColumnTypeChain +
    "select cast(c.relname as text) as table_name, cast(a.attname as text) as column_name, "
    "cast(case when a.attgenerated = '' then " +
    kOwnDefault +
    " end as text) "
    "as own_default, "
    "ct.type_default as type_default, "
    "cast(a.attgenerated as text) as generated, "
    "cast(a.attidentity as text) as identity, "
    "cast(" +
    kOwnsItsSequence +
    " as integer) as owns_its_sequence, "
    "cast(d.description as text) as comment, "
    "cast(t.typname as text) as type_name, "
    "cast(tn.nspname = 'pg_catalog' as integer) as catalog_type, "
    "cast(t.typtype as text) as type_type, "
    "cast(t.typcategory as text) as type_category, "
    "cast(ct.type_mod as integer) as type_mod, "
    "cast(t.oid as bigint) as type_id "
    "from column_type ct "
    "join pg_type t on t.oid = ct.type_id and t.typtype <> 'd' "
    "join pg_namespace tn on tn.oid = t.typnamespace "
    "join pg_class c on c.oid = ct.table_id "
    "join pg_attribute a on a.attrelid = ct.table_id and a.attnum = ct.column_number "
    "left join pg_attrdef ad on ad.adrelid = a.attrelid and ad.adnum = a.attnum "
    "left join pg_description d on d.objoid = c.oid and " +
    kClassComment + "and d.objsubid = a.attnum";

// Only of the enum types the schema's columns use, themselves or under domains.
const std::string kEnumLabelsQuery =
    "with recursive column_type(type_id) as ("
    "select a.atttypid from " +
    kSchemaRelations +
    "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
    "union "
    "select t.typbasetype from column_type ct "
    "join pg_type t on t.oid = ct.type_id and t.typtype = 'd') "
    "select cast(e.enumtypid as bigint) as type_id, cast(e.enumlabel as text) as label "
    "from pg_enum e where e.enumtypid in (select type_id from column_type) "
    "order by e.enumtypid, e.enumsortorder";

// One row per column of a key, in the key's order. A key that points at a partitioned table
// has a hidden companion per partition on the same table, with the key as its parent: only
// the key itself counts. The key a partition inherits is its own (its parent is on another
// table).
const std::string kForeignKeysQuery =
    "select cast(k.oid as bigint) as key_id, cast(k.conname as text) as key_name, "
    "cast(c.relname as text) as table_name, cast(rc.relname as text) as ref_table, "
    "cast(case when rn.oid = n.oid then '' else rn.nspname end as text) as ref_schema, "
    "cast(a.attname as text) as column_name, cast(ra.attname as text) as ref_column, "
    "cast(k.confupdtype as text) as on_update, cast(k.confdeltype as text) as on_delete from " +
    kSchemaRelations +
    "join pg_constraint k on k.conrelid = c.oid and k.contype = 'f' "
    "join pg_class rc on rc.oid = k.confrelid "
    "join pg_namespace rn on rn.oid = rc.relnamespace "
    "cross join lateral unnest(k.conkey, k.confkey) with ordinality "
    "as kc(column_number, ref_column_number, position) "
    "join pg_attribute a on a.attrelid = k.conrelid and a.attnum = kc.column_number "
    "join pg_attribute ra on ra.attrelid = k.confrelid and ra.attnum = kc.ref_column_number "
    "where not exists (select 1 from pg_constraint p "
    "where p.oid = k.conparentid and p.conrelid = k.conrelid) "
    "order by k.oid, kc.position";

// One row per key column of an index, in the index's order (the columns an index only
// INCLUDEs follow them, and are left out). A column is named as stored, unquoted; an
// expression as the server writes it.
const std::string kIndexesQuery =
    "select cast(i.indexrelid as bigint) as index_id, cast(ic.relname as text) as index_name, "
    "cast(c.relname as text) as table_name, "
    "cast(i.indisunique as integer) as is_unique, cast(i.indisprimary as integer) as is_primary, "
    "cast(case when i.indkey[k.n - 1] = 0 then pg_get_indexdef(i.indexrelid, k.n, true) "
    "else a.attname end as text) as column_name from " +
    kSchemaRelations +
    "join pg_index i on i.indrelid = c.oid "
    "join pg_class ic on ic.oid = i.indexrelid "
    "cross join generate_series(1, i.indnkeyatts) as k(n) "
    "left join pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[k.n - 1] "
    "order by i.indexrelid, k.n";

std::string Lower(std::string text) {
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = AsciiUpper(c);
    return text;
}

// The SQL standard's long names, as format_type gives them, by the short names in common use.
std::string ShortTypeName(const std::string& name) {
    static const std::pair<const char*, const char*> names[] = {
        {"CHARACTER VARYING", "VARCHAR"},
        {"CHARACTER", "CHAR"},
        {"TIMESTAMP WITHOUT TIME ZONE", "TIMESTAMP"},
        {"TIMESTAMP WITH TIME ZONE", "TIMESTAMPTZ"},
        {"TIME WITHOUT TIME ZONE", "TIME"},
        {"TIME WITH TIME ZONE", "TIMETZ"},
        {"BIT VARYING", "VARBIT"},
    };
    for (const auto& [standard, shortName] : names)
        if (name == standard)
            return shortName;
    return name;
}

// A default that is NULL cast to some type: an explicit DEFAULT NULL, which the server keeps
// when the null must be cast ("NULL::character varying", "NULL::integer[]").
bool IsNullDefault(const std::string& expression) {
    if (expression.compare(0, 4, "NULL") != 0)
        return false;
    size_t at = 4;
    while (at < expression.size()) {
        if (expression.compare(at, 2, "::") != 0)
            return false;
        at += 2;
        // A type name, possibly of several words, quoted, qualified, sized or an array; an
        // operator or a second operand ends the cast, and with it the plain NULL.
        const size_t end = expression.find("::", at);
        const std::string type =
            expression.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (type.empty() || type.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   "0123456789_ \".[](),") != std::string::npos)
            return false;
        at = end == std::string::npos ? expression.size() : end;
    }
    return true;
}

// The portable kind of a column's type (a domain's base type already taken). typeType and
// typeCategory are pg_type's typtype and typcategory.
std::string KindOfPostgreSQLType(const std::string& typeName, bool catalogType,
                                 const std::string& typeType, const std::string& typeCategory,
                                 bool hasLength) {
    if (typeType == "e")
        return "enum";
    // Arrays, composite types, ranges and pseudo-types.
    if (typeType != "b" || typeCategory == "A")
        return "other";
    if (!catalogType)
        // An extension's type (citext, for one) by its name, if that is a common SQL name.
        return KindOfSqlType(Upper(typeName), hasLength);
    // The server's own names; every other built-in type (interval, money, inet, xml, bit, the
    // one-byte "char", ...) is of no portable kind.
    static const std::unordered_map<std::string, const char*> kinds{
        {"int2", "integer"},        {"int4", "integer"},
        {"int8", "bigint"},         {"numeric", "decimal"},
        {"float4", "float"},        {"float8", "float"},
        {"bool", "bool"},           {"bpchar", "string"},
        {"varchar", nullptr},       {"text", "text"},
        {"bytea", "binary"},        {"date", "date"},
        {"time", "time"},           {"timetz", "time"},
        {"timestamp", "timestamp"}, {"timestamptz", "timestamp"},
        {"uuid", "uuid"},           {"json", "json"},
        {"jsonb", "json"},
    };
    const auto it = kinds.find(typeName);
    if (it == kinds.end())
        return "other";
    if (!it->second)
        return hasLength ? "string" : "text";
    return it->second;
}

// confupdtype and confdeltype.
const char* ReferentialAction(const std::string& code) {
    if (code == "r")
        return kRestrict;
    if (code == "c")
        return kCascade;
    if (code == "n")
        return kSetNull;
    if (code == "d")
        return kSetDefault;
    return kNoAction;
}

} // namespace

std::string TPostgreSQLReader::GetConnectionStringHelp() {
    return "HostName=HOST[:PORT];Database=DATABASE;UserName=USER;Password=PASSWORD;"
           "Schema=SCHEMA (default public); other libpq parameters such as sslmode=require are "
           "passed on";
}

std::string TPostgreSQLReader::GetConnectionStringSample() {
    return "HostName=localhost:5432;Database=shop;UserName=plintor;Password=secret;Schema=public";
}

void TPostgreSQLReader::SetConnectionString(const std::string& connectionString) {
    const TConnectionString cs(connectionString);
    FConnection->ConnectionName = "DUMMY";
    FConnection->DriverName = "PostgreSQL";
    FConnection->LibraryName = "libsoci_postgresql.so.4.0";
    FConnection->VendorLib = "libpq.so.5";
    FConnection->GetDriverFunc = "factory_postgresql";
    SetParam("HostName", cs.Value("HostName"));
    SetParam("Database", cs.Value("Database"));
    SetParam("user_name", cs.Value("UserName"));
    SetParam("password", cs.Value("Password"));
    const std::string schema = cs.Value("Schema");
    SetParam("Schema", schema.empty() ? std::string("public") : schema);
    // The first item of a name counts, as for the names above.
    static const std::set<std::string> own{"hostname", "database", "username", "password",
                                           "schema"};
    std::set<std::string> seen;
    for (const auto& item : cs.Items()) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        const std::string name = Lower(item.substr(0, eq));
        if (own.count(name) || !seen.insert(name).second)
            continue;
        SetParam(PassedOnPrefix + name, item.substr(eq + 1));
    }
}

namespace {

// The entry of the current row of a columns statement.
std::unique_ptr<TFieldInfo> ColumnEntry(const TSQLQuery& q) {
    std::string type = ShortTypeName(Upper(q.FieldAsString("type_name")));
    if (q.FieldAsInteger("is_array") != 0)
        type += "[]";
    const std::string sizeType = ShortTypeName(Upper(q.FieldAsString("size_type")));
    const int modifier = q.FieldAsInteger("size_mod");
    int32_t length = 0, precision = 0, scale = 0;
    if (sizeType == "VARCHAR" || sizeType == "CHAR") {
        // The modifier holds the length in characters plus the 4 bytes of a length word.
        length = modifier >= 4 ? modifier - 4 : 0;
    } else {
        // A fixed size in bytes; -1 (varying) and -2 (a C string) have none.
        length = std::max(q.FieldAsInteger("type_length"), 0);
        if (sizeType == "NUMERIC" && modifier >= 4) {
            // The precision in the high 16 bits, the scale (-1000..1000) in the low 11.
            precision = ((modifier - 4) >> 16) & 0xffff;
            scale = (((modifier - 4) & 0x7ff) ^ 1024) - 1024;
        }
    }
    return std::make_unique<TFieldInfo>(q.FieldAsString("column_name"), type, length,
                                        precision, scale, q.FieldAsInteger("not_null") != 0);
}

} // namespace

void TPostgreSQLReader::ReadColumns(const std::string& query, const std::string& tableName,
                                    TFieldList& list, bool keys) {
    TSQLQuery q(*FConnection);
    q.SQL = query;
    // In the order of the markers: :schema, then :name.
    q.ParamValues = {FConnection->Param("Schema"), tableName};
    OpenColumnsQuery(q, tableName, keys);
    for (; !q.Eof(); q.Next())
        list.push_back(ColumnEntry(q));
    q.Close();
}

void TPostgreSQLReader::GetFields(const std::string& tableName, TFieldList& fields) {
    if (!TakeReadColumns(tableName, fields, false))
        ReadColumns(kColumnsQuery, tableName, fields, false);
}

void TPostgreSQLReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    if (!TakeReadColumns(tableName, keyFields, true))
        ReadColumns(kKeyColumnsQuery, tableName, keyFields, true);
}

bool TPostgreSQLReader::ReadAllColumns(TSchemaColumns& columns) {
    TSQLQuery q(*FConnection);
    q.ParamValues = {FConnection->Param("Schema")};
    ReadColumnsAndKeys(q, kAllColumnsQuery, kAllKeyColumnsQuery, ColumnEntry, columns);
    return true;
}

void TPostgreSQLReader::GetSchemaDetails(TTableList& tables) {
    const TSchemaIndex index(tables);
    const std::string schema = FConnection->Param("Schema");
    TSQLQuery q(*FConnection);
    // Every query binds the schema once.
    q.ParamValues = {schema};

    q.SQL = kRelationsDetailsQuery;
    OpenSchemaQuery(q, "tables");
    for (; !q.Eof(); q.Next()) {
        TTableInfo* table = index.Table(q.FieldAsString("table_name"));
        if (!table)
            continue;
        const std::string kind = q.FieldAsString("relation_kind");
        // A materialized view is a view to the code written for it: it cannot be written to.
        table->IsView = kind == "v" || kind == "m";
        table->Comment = q.FieldAsString("comment");
    }
    q.Close();

    // The enum type of each column, so that the labels, read after, find their columns.
    std::multimap<long long, TFieldInfo*> enumColumns;
    q.SQL = kColumnDetailsQuery;
    OpenSchemaQuery(q, "column details");
    for (; !q.Eof(); q.Next()) {
        TFieldInfo* field =
            index.Field(q.FieldAsString("table_name"), q.FieldAsString("column_name"));
        if (!field)
            continue;
        TFieldDetails& details = field->Details;
        const bool identity = !q.FieldAsString("identity").empty();
        const bool generated = !q.FieldAsString("generated").empty();
        // The column's own default wins over its domain's, an explicit DEFAULT NULL too.
        std::optional<std::string> stated;
        if (!q.FieldIsNull("own_default"))
            stated = q.FieldAsString("own_default");
        else if (!identity && !generated && !q.FieldIsNull("type_default"))
            stated = q.FieldAsString("type_default");
        if (stated && !IsNullDefault(*stated))
            details.Default = stated;
        details.AutoIncrement = identity || (q.FieldAsInteger("owns_its_sequence") != 0 && stated &&
                                             stated->compare(0, 8, "nextval(") == 0);
        details.Comment = q.FieldAsString("comment");
        details.Kind = KindOfPostgreSQLType(
            q.FieldAsString("type_name"), q.FieldAsInteger("catalog_type") != 0,
            q.FieldAsString("type_type"), q.FieldAsString("type_category"),
            q.FieldAsInteger("type_mod") >= 0);
        if (details.Kind == "enum")
            enumColumns.emplace(q.FieldAsInt64("type_id"), field);
    }
    q.Close();

    if (!enumColumns.empty()) {
        q.SQL = kEnumLabelsQuery;
        OpenSchemaQuery(q, "enum values");
        for (; !q.Eof(); q.Next()) {
            const auto [first, last] = enumColumns.equal_range(q.FieldAsInt64("type_id"));
            const std::string label = q.FieldAsString("label");
            for (auto it = first; it != last; ++it)
                it->second->Details.EnumValues.push_back(label);
        }
        q.Close();
    }

    // Rows come grouped by key, and by index below, in the key's column order.
    q.SQL = kForeignKeysQuery;
    OpenSchemaQuery(q, "foreign keys");
    while (!q.Eof()) {
        const long long id = q.FieldAsInt64("key_id");
        TTableInfo* table = index.Table(q.FieldAsString("table_name"));
        TForeignKeyInfo key;
        key.Name = q.FieldAsString("key_name");
        const std::string refSchema = q.FieldAsString("ref_schema");
        key.RefTable = refSchema.empty() ? q.FieldAsString("ref_table")
                                         : refSchema + "." + q.FieldAsString("ref_table");
        key.OnUpdate = ReferentialAction(q.FieldAsString("on_update"));
        key.OnDelete = ReferentialAction(q.FieldAsString("on_delete"));
        for (; !q.Eof() && q.FieldAsInt64("key_id") == id; q.Next()) {
            key.Columns.push_back(q.FieldAsString("column_name"));
            key.RefColumns.push_back(q.FieldAsString("ref_column"));
        }
        if (table)
            table->ForeignKeys.push_back(std::move(key));
    }
    q.Close();

    q.SQL = kIndexesQuery;
    OpenSchemaQuery(q, "indexes");
    while (!q.Eof()) {
        const long long id = q.FieldAsInt64("index_id");
        TTableInfo* table = index.Table(q.FieldAsString("table_name"));
        TIndexInfo info;
        info.Name = q.FieldAsString("index_name");
        info.Unique = q.FieldAsInteger("is_unique") != 0;
        info.Primary = q.FieldAsInteger("is_primary") != 0;
        for (; !q.Eof() && q.FieldAsInt64("index_id") == id; q.Next())
            info.Columns.push_back(q.FieldAsString("column_name"));
        if (table)
            table->Indexes.push_back(std::move(info));
    }
    q.Close();
}
