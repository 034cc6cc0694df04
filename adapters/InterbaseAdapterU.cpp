#include "adapters/InterbaseAdapterU.h"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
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
    if (names.size() < ParallelTableCount || std::thread::hardware_concurrency() < 2)
        return;
    FPrefetch = std::make_unique<TPrefetch>();
    FPrefetch->Names = names;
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
    TdbExpressReader::Disconnect();
}

void TInterbaseReader::GetFields(const std::string& tableName, TFieldList& fields) {
    if (FPrefetch && FPrefetch->Take(tableName, fields, false))
        return;
    ReadFields(*FConnection, FieldsQuery, tableName, fields, false);
}

void TInterbaseReader::GetKeyFields(const std::string& tableName, TFieldList& keyFields) {
    if (FPrefetch && FPrefetch->Take(tableName, keyFields, true))
        return;
    ReadFields(*FConnection, KeyFieldsQuery, tableName, keyFields, true);
}
