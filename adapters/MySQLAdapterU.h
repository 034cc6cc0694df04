// The MySQL adapter: configures the connection for a MySQL or MariaDB server and reads columns
// and primary-key columns from the server's information_schema.
#pragma once

#include "adapters/dbExpressU.h"

class TMySQLReader : public TdbExpressReader {
public:
    void SetConnectionString(const std::string& connectionString) override;
    void GetFields(const std::string& tableName, TFieldList& fields) override;
    void GetKeyFields(const std::string& tableName, TFieldList& keyFields) override;

private:
    // keys: the primary-key columns are read, which a failure names.
    void ReadColumns(const char* query, const std::string& tableName, TFieldList& list, bool keys);
};
