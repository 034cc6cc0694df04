// The interface every database adapter implements. Adapters are shared owners: the last
// std::shared_ptr<IDBInfoReader> to go destroys the adapter with its connection.
#pragma once

#include "model/ModelU.h"

#include <memory>
#include <string>
#include <vector>

class IDBInfoReader {
public:
    virtual ~IDBInfoReader() = default;
    // Opens the connection; returns only when it is open. A failure shows one error box and
    // throws EAbort.
    virtual void Connect() = 0;
    // Replaces the list's content with the names of the tables and views, sorted ignoring case.
    virtual void GetTableNames(std::vector<std::string>& names) = 0;
    // Appends one new entry per column of the table, in column order.
    virtual void GetFields(const std::string& tableName, TFieldList& fields) = 0;
    // Appends one new entry per primary-key column of the table.
    virtual void GetKeyFields(const std::string& tableName, TFieldList& keyFields) = 0;
    // Fills Fields and KeyFields of every table of the list (entries the caller made, their lists
    // empty) in a few queries over the whole schema, with the entries GetFields and GetKeyFields
    // give table by table, in the same order. A table the database does not have keeps empty
    // lists. Returns false, having read nothing, when the adapter has no such reading: the caller
    // then reads table by table. A failure throws EDatabaseError saying what was read ("Cannot
    // read the columns of the schema: ..."); the lists may then be partly filled.
    virtual bool GetAllFields(TTableList& tables) {
        (void)tables;
        return false;
    }
    // Adds to the tables already read what the model holds beyond columns and primary keys:
    // each column's details (found by name among the table's Fields), each table's view flag
    // and comment, its foreign keys and its indexes. Reads the whole schema in a few queries;
    // what the database has for tables not in the list is passed over. An adapter that reads
    // none of it leaves the model as it is.
    virtual void GetSchemaDetails(TTableList& tables) { (void)tables; }
    // Closes the connection; harmless when it is not open.
    virtual void Disconnect() = 0;
    // Configures the connection from the connection string; called once, before Connect.
    virtual void SetConnectionString(const std::string& connectionString) = 0;
    // The folder a relative database file is taken from (the project file's folder); empty for
    // the working folder. Called before SetConnectionString; adapters of servers ignore it.
    virtual void SetBaseFolder(const std::string& folder) { (void)folder; }
};

using IDBInfoReaderRef = std::shared_ptr<IDBInfoReader>;
