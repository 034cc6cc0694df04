// The SQLite adapter: opens a database file read-only and reads columns and primary-key columns
// through SQLite's table-valued pragma functions, the table name passed as a bound value.
#pragma once

#include "adapters/dbExpressU.h"

#include <cstdint>

class TSQLiteReader : public TdbExpressReader {
public:
    void SetConnectionString(const std::string& connectionString) override;
    void GetFields(const std::string& tableName, TFieldList& fields) override;
    void GetKeyFields(const std::string& tableName, TFieldList& keyFields) override;
    static std::string GetConnectionStringHelp();
    static std::string GetConnectionStringSample();

    // A declared column type split into its name (upper case, blanks between words reduced to
    // one) and its size: "VARCHAR(30)" gives VARCHAR and length 30, "NUMERIC(15,2)" NUMERIC with
    // length and precision 15 and scale 2; "" stays "".
    struct TDeclaredType {
        std::string Name;
        int32_t Length = 0;
        int32_t Precision = 0;
        int32_t Scale = 0;
    };
    static TDeclaredType SplitDeclaredType(const std::string& declared);

private:
    // keys: the primary-key columns are read, which a failure names.
    void ReadColumns(const char* query, const std::string& tableName, TFieldList& list, bool keys);
};
