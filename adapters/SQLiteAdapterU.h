// The SQLite adapter: opens a database file read-only and reads columns and primary-key columns
// through SQLite's table-valued pragma functions, the table name passed as a bound value; the
// rest of the schema (defaults, rowid aliases, views, foreign keys, indexes) in three queries
// that join those functions against the schema table.
#pragma once

#include "adapters/dbExpressU.h"

#include <cstdint>
#include <string>
#include <vector>

class TSQLiteReader : public TdbExpressReader {
public:
    void SetConnectionString(const std::string& connectionString) override;
    void GetFields(const std::string& tableName, TFieldList& fields) override;
    void GetKeyFields(const std::string& tableName, TFieldList& keyFields) override;
    // SQLite has no comments and no enum types: those stay empty. Foreign keys have no names.
    void GetSchemaDetails(TTableList& tables) override;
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

    // The indexed terms of a CREATE INDEX statement, in order, each as written but without a
    // trailing ASC or DESC and COLLATE clause: "lower(NAME) collate nocase desc" gives
    // "lower(NAME)". Empty when the statement has no list of terms.
    static std::vector<std::string> IndexedTerms(const std::string& createIndex);

protected:
    // One query: the pragma of GetFields joined against the schema table, so SQLite runs it per
    // table inside the one statement.
    bool ReadAllColumns(TSchemaColumns& columns) override;

private:
    // keys: the primary-key columns are read, which a failure names.
    void ReadColumns(const char* query, const std::string& tableName, TFieldList& list, bool keys);
};
