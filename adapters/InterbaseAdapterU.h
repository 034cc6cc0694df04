// The Interbase adapter: reads columns and primary-key columns from the RDB$ system tables.
#pragma once

#include "adapters/dbExpressU.h"

class TInterbaseReader : public TdbExpressReader {
public:
    void SetConnectionString(const std::string& connectionString) override;
    void GetFields(const std::string& tableName, TFieldList& fields) override;
    void GetKeyFields(const std::string& tableName, TFieldList& keyFields) override;

    static std::string GetConnectionStringHelp();
    static std::string GetConnectionStringSample();

    // The two statements as they are sent, with "%TABLE_NAME%" in place of the table name.
    static const char* const FieldsQuery;
    static const char* const KeyFieldsQuery;

private:
    void ReadFields(const char* query, const std::string& tableName, TFieldList& list, bool keys);
};
