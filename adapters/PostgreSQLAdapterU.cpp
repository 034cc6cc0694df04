#include "adapters/PostgreSQLAdapterU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <set>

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

void TPostgreSQLReader::ReadColumns(const std::string& query, const std::string& tableName,
                                    TFieldList& list, bool keys) {
    TSQLQuery q(*FConnection);
    q.SQL = query;
    // In the order of the markers: :schema, then :name.
    q.ParamValues = {FConnection->Param("Schema"), tableName};
    OpenColumnsQuery(q, tableName, keys);
    for (; !q.Eof(); q.Next()) {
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
        list.push_back(std::make_unique<TFieldInfo>(q.FieldAsString("column_name"), type, length,
                                                    precision, scale,
                                                    q.FieldAsInteger("not_null") != 0));
    }
    q.Close();
}

void TPostgreSQLReader::GetFields(const std::string& tableName, TFieldList& fields) {
    ReadColumns(kColumnsQuery, tableName, fields, false);
}

void TPostgreSQLReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    ReadColumns(kKeyColumnsQuery, tableName, keyFields, true);
}
