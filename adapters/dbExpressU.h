// The SQL connection and queries under the adapters (opened through SOCI), the connection-string
// reader, and TdbExpressReader, which connects, disconnects and lists tables for every adapter.
#pragma once

#include "adapters/InfoReaderU.h"
#include "base/ExceptionsU.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A connection string: ";"-separated Name=Value items. Nothing is trimmed; an item that begins
// with a double quote runs to the next undoubled double quote ("" stands for one) and may hold
// ";"; a quote that is never closed runs to the end of the text. Names are looked up ignoring
// case and the first of several items of one name counts.
class TConnectionString {
public:
    explicit TConnectionString(const std::string& text);
    // The value of the first item of that name; "" when there is none.
    std::string Value(const std::string& name) const;
    const std::vector<std::string>& Items() const { return FItems; }

private:
    std::vector<std::string> FItems;
};

// Named parameters of a connection, in the order they were set.
using TConnectionParams = std::vector<std::pair<std::string, std::string>>;

// A database connection configured like a dbExpress connection. LibraryName names the SOCI
// backend library, VendorLib the database client library and GetDriverFunc the backend's entry.
class TSQLConnection {
public:
    TSQLConnection();
    ~TSQLConnection();

    std::string ConnectionName;
    std::string DriverName;
    std::string LibraryName;
    std::string VendorLib;
    std::string GetDriverFunc;
    TConnectionParams Params;
    bool LoginPrompt = true;

    // The value of a parameter ("" when not set), looked up ignoring case.
    std::string Param(const std::string& name) const;

    // Opens the connection. Throws EDatabaseError (the password never in its message).
    void Open();
    // Closes the connection; nothing happens when it is not open.
    void Close();
    bool Connected() const;
    // The names of the tables and views, system ones excluded, sorted ascending ignoring case.
    std::vector<std::string> GetTableNames();

    class TImpl;
    TImpl& Impl() { return *FImpl; }

private:
    std::unique_ptr<TImpl> FImpl;
};

// The connection itself failed while a statement ran (the server stopped, the attachment was
// shut down), as opposed to the statement: every later read on the connection fails as well.
class EConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Inside a catch block: rethrows the database error being handled, of the same kind, with what
// was being read ahead of its message, as SOCI's soci_error::add_context does on the way up.
[[noreturn]] void RethrowWithContext(const std::string& context);
// The context of a failed read of a table's columns, or of its primary-key columns (keys).
std::string ColumnsReadContext(const std::string& tableName, bool keys);

// A query on an open connection; rows are read one by one, fields found by name.
class TSQLQuery {
public:
    explicit TSQLQuery(TSQLConnection& connection);
    ~TSQLQuery();

    std::string SQL;
    // Values bound, in order, to the statement's ":name" markers; never spliced into the text.
    std::vector<std::string> ParamValues;

    // Reads all rows. Throws EConnectionLost ("The connection to the database was lost: ...")
    // when the connection failed, else EDatabaseError ("The statement failed: ..."), the
    // password masked in both.
    void Open();
    bool Eof() const;
    void Next();
    // Null reads as "" or 0.
    std::string FieldAsString(const std::string& name) const;
    int FieldAsInteger(const std::string& name) const;
    long long FieldAsInt64(const std::string& name) const;
    bool FieldIsNull(const std::string& name) const;
    void Close();

    class TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

// Opens the query that reads a table's columns (keys: its primary-key columns); a failure says
// which table and which read, ahead of the database's message.
void OpenColumnsQuery(TSQLQuery& query, const std::string& tableName, bool keys);

// Connects, disconnects and lists tables; the concrete adapters configure FConnection.
class TdbExpressReader : public TDBInfoReader {
public:
    TdbExpressReader();
    void Connect() override;
    void Disconnect() override;
    // A failure says "Cannot read the list of tables: " ahead of the query's error.
    void GetTableNames(std::vector<std::string>& names) override;

    TSQLConnection& Connection() { return *FConnection; }
    void SetBaseFolder(const std::string& folder) override { FBaseFolder = folder; }

    // Reads the columns of the whole schema through the adapter's ReadAllColumns, then hands
    // each table's entries out through GetFields and GetKeyFields, table by table in the list's
    // order, so that a class that extends those two still sees every table. False when the
    // adapter has no bulk reading.
    bool GetAllFields(TTableList& tables) override;

protected:
    // The entries of one table a bulk reading found.
    struct TTableColumns {
        TFieldList Fields;
        TFieldList KeyFields;
        // Set as GetAllFields hands the lists out.
        bool FieldsTaken = false;
        bool KeyFieldsTaken = false;
    };
    // By table name, exactly as the caller named the tables.
    using TSchemaColumns = std::unordered_map<std::string, TTableColumns>;

    // An adapter's bulk reading: `columns` holds an empty entry per table wanted; each is filled
    // with what GetFields and GetKeyFields would give for its name, and rows of other tables are
    // passed over. False, reading nothing, when the adapter has none. Throws EDatabaseError
    // saying what was read.
    virtual bool ReadAllColumns(TSchemaColumns& columns) {
        (void)columns;
        return false;
    }
    // ReadAllColumns of a server that answers in two queries, the columns and then the key
    // columns of all tables, each row naming its table in "table_name"; `entry` makes a row's
    // entry as the table-by-table reading makes it. The query carries the statements' parameters.
    using TColumnEntry = std::unique_ptr<TFieldInfo> (*)(const TSQLQuery& row);
    static void ReadColumnsAndKeys(TSQLQuery& query, const std::string& columnsSql,
                                   const std::string& keysSql, TColumnEntry entry,
                                   TSchemaColumns& columns);
    // For GetFields and GetKeyFields (keys): while GetAllFields hands entries out, moves the
    // table's entries into the list and returns true; false when the table is to be read (no
    // bulk reading under way, a table it did not read, or one asked for a second time).
    bool TakeReadColumns(const std::string& tableName, TFieldList& list, bool keys);

    // A database file as the connection is to open it: a relative path is taken from the base
    // folder when it names a file there or holds a "/" (a bare name may be a server alias).
    std::string LocalDatabaseFile(const std::string& database) const;

    // Sets a named parameter; an empty value leaves the parameter out.
    void SetParam(const std::string& name, const std::string& value);

    std::unique_ptr<TSQLConnection> FConnection;
    std::string FBaseFolder;

private:
    // The bulk reading being handed out; null outside GetAllFields.
    TSchemaColumns* FReadColumns = nullptr;
};

// Removes leading and trailing characters below code 33 (blanks and control characters).
std::string TrimBlanks(const std::string& text);
