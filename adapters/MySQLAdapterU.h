// The MySQL adapter: configures the connection for a MySQL or MariaDB server and reads columns,
// primary-key columns and the rest of the schema from the server's information_schema.
#pragma once

#include "adapters/dbExpressU.h"

class TMySQLReader : public TdbExpressReader {
public:
    void SetConnectionString(const std::string& connectionString) override;
    void GetFields(const std::string& tableName, TFieldList& fields) override;
    void GetKeyFields(const std::string& tableName, TFieldList& keyFields) override;
    // Five statements at most, whatever the number of tables: the tables, the columns, the
    // checks (on MariaDB, when a table has a LONGTEXT column), the foreign keys and the indexes.
    // A failure throws the statement's EDatabaseError, saying what was being read; what was
    // filled before it stays in the model.
    void GetSchemaDetails(TTableList& tables) override;

protected:
    // Two statements: all columns of the database, then all primary-key columns.
    bool ReadAllColumns(TSchemaColumns& columns) override;

private:
    // keys: the primary-key columns are read, which a failure names.
    void ReadColumns(const char* query, const std::string& tableName, TFieldList& list, bool keys);
};
