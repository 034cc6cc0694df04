#include "adapters/InterbaseAdapterU.h"

#include <cstdlib>

const char* const TInterbaseReader::FieldsQuery =
    "select t.RDB$TYPE_NAME FIELD_TYPE, f.rdb$field_name FIELD_NAME, f.rdb$null_flag NOT_NULL, "
    "fs.rdb$field_type TYPE_NUMBER, fs.rdb$field_length FIELD_LENGTH, fs.rdb$field_scale "
    "FIELD_SCALE, fs.rdb$field_precision FIELD_PRECISION, fs.rdb$field_sub_type FIELD_SUB_TYPE "
    "from rdb$relation_fields f left join rdb$fields fs on fs.rdb$field_name = f.rdb$field_source "
    "left join rdb$field_dimensions d on d.rdb$field_name = fs.rdb$field_name left join "
    "rdb$character_sets cr on fs.rdb$character_set_id = cr.rdb$character_set_id left join "
    "rdb$collations co on ((f.rdb$collation_id = co.rdb$collation_id) and "
    "(fs.rdb$character_set_id = co.rdb$character_set_id)) left join rdb$types t on t.RDB$TYPE = "
    "fs.rdb$field_type where t.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' and f.rdb$relation_name = "
    "'%TABLE_NAME%' order by f.rdb$field_position, d.rdb$dimension";

const char* const TInterbaseReader::KeyFieldsQuery =
    "select t.RDB$TYPE_NAME FIELD_TYPE, f.rdb$field_name FIELD_NAME, f.rdb$null_flag NOT_NULL, "
    "fs.rdb$field_type TYPE_NUMBER, fs.rdb$field_length FIELD_LENGTH, fs.rdb$field_scale "
    "FIELD_SCALE, fs.rdb$field_precision FIELD_PRECISION, fs.rdb$field_sub_type FIELD_SUB_TYPE "
    "from rdb$relation_fields f left join rdb$fields fs on fs.rdb$field_name = f.rdb$field_source "
    "left join rdb$field_dimensions d on d.rdb$field_name = fs.rdb$field_name left join "
    "rdb$character_sets cr on fs.rdb$character_set_id = cr.rdb$character_set_id left join "
    "rdb$collations co on ((f.rdb$collation_id = co.rdb$collation_id) and "
    "(fs.rdb$character_set_id = co.rdb$character_set_id)) left join rdb$types t on t.RDB$TYPE = "
    "fs.rdb$field_type where t.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' and f.rdb$relation_name = "
    "'%TABLE_NAME%'  and  f.RDB$FIELD_NAME in (select i.RDB$FIELD_NAME  from    "
    "rdb$relation_constraints r, rdb$index_segments i     where   "
    "r.rdb$relation_name=f.rdb$relation_name and     r.rdb$constraint_type='PRIMARY KEY' and     "
    "r.rdb$index_name=i.rdb$index_name)order by f.rdb$field_position, d.rdb$dimension";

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
    SetParam("Database", cs.Value("HostName") + ":" + cs.Value("Database"));
    SetParam("user_name", cs.Value("Username"));
    SetParam("password", cs.Value("Password"));
    SetParam("SQLDialect", cs.Value("SQLDialect"));
    SetParam("Drivername", "Interbase");
}

void TInterbaseReader::ReadFields(const char* query, const std::string& tableName,
                                  TFieldList& list, bool keys) {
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
    TSQLQuery q(*FConnection);
    q.SQL = sql;
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const std::string typeName = TrimBlanks(q.FieldAsString("FIELD_TYPE"));
        const int precision = q.FieldAsInteger("FIELD_PRECISION");
        std::string type = typeName;
        if (typeName == "VARYING")
            type = "VARCHAR";
        else if (!keys && typeName == "TEXT")
            type = "CHAR";
        else if (!keys && typeName == "LONG")
            type = "INT32";
        else if (!keys && typeName == "INT64" && precision > 0)
            type = "DECIMAL";
        const int scale = q.FieldAsInteger("FIELD_SCALE");
        list.push_back(std::make_unique<TFieldInfo>(
            TrimBlanks(q.FieldAsString("FIELD_NAME")), type, q.FieldAsInteger("FIELD_LENGTH"),
            precision, keys ? scale : std::abs(scale), q.FieldAsInteger("NOT_NULL") == 1));
    }
    q.Close();
}

void TInterbaseReader::GetFields(const std::string& tableName, TFieldList& fields) {
    ReadFields(FieldsQuery, tableName, fields, false);
}

void TInterbaseReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    ReadFields(KeyFieldsQuery, tableName, keyFields, true);
}
