// The Interbase adapter: reads columns and primary-key columns from the RDB$ system tables, and
// the details of the whole schema (defaults, identity, comments, views, foreign keys, indexes).
#pragma once

#include "adapters/dbExpressU.h"

#include <memory>

class TInterbaseReader : public TdbExpressReader {
public:
    TInterbaseReader();
    ~TInterbaseReader() override;
    void SetConnectionString(const std::string& connectionString) override;
    void GetTableNames(std::vector<std::string>& names) override;
    // Stops the second connection, then closes.
    void Disconnect() override;

    // Schemas with at least this many tables are read on two connections when they are read
    // table by table: the first GetFields or GetKeyFields after GetTableNames starts a second
    // connection that reads the last tables' columns meanwhile, so both processor cores work.
    // The entries are the same either way. GetAllFields needs no second connection.
    static constexpr size_t ParallelTableCount = 32;
    void GetFields(const std::string& tableName, TFieldList& fields) override;
    void GetKeyFields(const std::string& tableName, TFieldList& keyFields) override;
    // Five queries on the main connection, whatever the number of tables; the second connection
    // is stopped first, its work being done by then. Texts the system tables keep as BLOBs
    // (defaults, comments, index expressions) are cut after MaxMetadataText characters.
    void GetSchemaDetails(TTableList& tables) override;

    // The longest string of metadata characters Firebird returns: three bytes a character in
    // 32765 bytes.
    static constexpr int MaxMetadataText = 10921;

    static std::string GetConnectionStringHelp();
    static std::string GetConnectionStringSample();

    // The two statements as they are sent, with "%TABLE_NAME%" in place of the table name.
    static const char* const FieldsQuery;
    static const char* const KeyFieldsQuery;

protected:
    // Three queries whatever the number of tables: the names of the type codes, every column of
    // every relation, and the primary keys' columns. The key entries are made from the column
    // rows, as the key statement is the column statement with one more condition.
    bool ReadAllColumns(TSchemaColumns& columns) override;

private:
    static void ReadFields(TSQLConnection& connection, const char* query,
                           const std::string& tableName, TFieldList& list, bool keys);
    // Starts the second connection when the listed tables call for one and none ran yet.
    void StartPrefetch();
    void StopPrefetch();

    struct TPrefetch;
    std::unique_ptr<TPrefetch> FPrefetch;
    // The tables listed last, while a second connection is yet to read them; empty otherwise.
    std::vector<std::string> FPrefetchNames;
};
