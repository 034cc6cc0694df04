// The PostgreSQL adapter: configures the connection for a PostgreSQL server (through SOCI's
// postgresql backend and libpq) and reads the tables of one schema, their columns and primary-key
// columns, and the schema's details (defaults, identity, comments, enums, views, foreign keys,
// indexes) from pg_catalog.
#pragma once

#include "adapters/dbExpressU.h"

class TPostgreSQLReader : public TdbExpressReader {
public:
    // HostName (host or host:port; empty: the local socket), Database, UserName, Password,
    // Schema (default "public"); every other item is handed to libpq as it is.
    void SetConnectionString(const std::string& connectionString) override;
    void GetFields(const std::string& tableName, TFieldList& fields) override;
    void GetKeyFields(const std::string& tableName, TFieldList& keyFields) override;
    // At most five queries whatever the number of tables: the relations' kinds and comments, the
    // columns' details, the labels of the enum types the columns use (left out when no column
    // has one), the foreign keys and the indexes. A foreign key to a table of another schema
    // names it "schema.table".
    void GetSchemaDetails(TTableList& tables) override;
    static std::string GetConnectionStringHelp();
    static std::string GetConnectionStringSample();

    // The prefix of the parameters handed on to libpq ("libpq:sslmode"), so that no item of the
    // connection string can take the place of one the adapter sets itself.
    static constexpr const char* PassedOnPrefix = "libpq:";

protected:
    // Two queries: all columns of the schema's relations, then all their primary-key columns.
    bool ReadAllColumns(TSchemaColumns& columns) override;

private:
    // keys: the primary-key columns are read, which a failure names.
    void ReadColumns(const std::string& query, const std::string& tableName, TFieldList& list, bool keys);
};
