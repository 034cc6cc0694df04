#include "adapters/SQLiteAdapterU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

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
    ReadColumns(kColumnsQuery, tableName, fields, false);
}

void TSQLiteReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    ReadColumns(kKeyColumnsQuery, tableName, keyFields, true);
}
