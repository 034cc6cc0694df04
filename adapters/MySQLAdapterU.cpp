#include "adapters/MySQLAdapterU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <climits>
#include <set>

namespace {

// The columns of one table (or its primary-key columns), from the server's own description.
const char* const kColumnsQuery =
    "select c.column_name as column_name, c.data_type as data_type, "
    "c.character_maximum_length as char_length, c.character_octet_length as octet_length, "
    "c.numeric_precision as num_precision, c.numeric_scale as num_scale, "
    "c.datetime_precision as time_precision, c.is_nullable as is_nullable "
    "from information_schema.columns c "
    "where c.table_schema = database() and c.table_name = :table "
    "order by c.ordinal_position";

const char* const kKeyColumnsQuery =
    "select c.column_name as column_name, c.data_type as data_type, "
    "c.character_maximum_length as char_length, c.character_octet_length as octet_length, "
    "c.numeric_precision as num_precision, c.numeric_scale as num_scale, "
    "c.datetime_precision as time_precision, c.is_nullable as is_nullable "
    "from information_schema.key_column_usage k "
    "join information_schema.columns c on c.table_schema = k.table_schema "
    "and c.table_name = k.table_name and c.column_name = k.column_name "
    "where k.table_schema = database() and k.table_name = :table "
    "and k.constraint_name = 'PRIMARY' "
    "order by k.ordinal_position";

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

void TMySQLReader::ReadColumns(const char* query, const std::string& tableName, TFieldList& list,
                               bool keys) {
    TSQLQuery q(*FConnection);
    q.SQL = query;
    q.ParamValues = {tableName};
    OpenColumnsQuery(q, tableName, keys);
    for (; !q.Eof(); q.Next()) {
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
        list.push_back(std::make_unique<TFieldInfo>(
            q.FieldAsString("column_name"), type, length,
            hasPrecision ? Clamp(q.FieldAsInt64("num_precision")) : 0,
            Clamp(q.FieldAsInt64("num_scale")), q.FieldAsString("is_nullable") == "NO"));
    }
    q.Close();
}

void TMySQLReader::GetFields(const std::string& tableName, TFieldList& fields) {
    ReadColumns(kColumnsQuery, tableName, fields, false);
}

void TMySQLReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    ReadColumns(kKeyColumnsQuery, tableName, keyFields, true);
}
