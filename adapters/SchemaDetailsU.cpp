/*
 * Finds the model's tables and columns by name, maps SQL type names to portable kinds, and opens
 * schema queries so that their errors carry context. TSchemaIndex is filled once from the table
 * list and then holds raw pointers into it, so that list must outlive the index and keep its
 * tables and fields in place.
 */
#include "adapters/SchemaDetailsU.h"

#include <unordered_map>

TSchemaIndex::TSchemaIndex(TTableList& tables) {
    // Reserving one bucket per table up front avoids rehashing while the tables are added.
    FTables.reserve(tables.size());
    for (auto& table : tables) {
        // operator[] creates the entry, so a table name listed twice shares one entry. Table then
        // points to the later table, and the column map holds both tables' columns.
        TEntry& entry = FTables[table->TableName()];
        entry.Table = table.get();
        entry.Fields.reserve(table->Fields.size());
        for (auto& field : table->Fields)
            entry.Fields.emplace(field->FieldName(), field.get());
    }
}

TTableInfo* TSchemaIndex::Table(const std::string& name) const {
    const auto it = FTables.find(name);
    return it == FTables.end() ? nullptr : it->second.Table;
}

TFieldInfo* TSchemaIndex::Field(const std::string& table, const std::string& column) const {
    const auto it = FTables.find(table);
    // An unknown table answers nullptr before any column lookup.
    if (it == FTables.end())
        return nullptr;
    const auto field = it->second.Fields.find(column);
    return field == it->second.Fields.end() ? nullptr : field->second;
}

std::string KindOfSqlType(std::string_view name, bool hasLength) {
    // Character types whose length is optional: with one they are bounded strings.
    static const std::unordered_map<std::string_view, const char*> kinds{
        {"TINYINT", "integer"},
        {"SMALLINT", "integer"},
        {"MEDIUMINT", "integer"},
        {"INT", "integer"},
        {"INTEGER", "integer"},
        {"INT2", "integer"},
        {"INT4", "integer"},
        {"SMALLSERIAL", "integer"},
        {"SERIAL", "integer"},
        {"SERIAL2", "integer"},
        {"SERIAL4", "integer"},
        {"YEAR", "integer"},
        {"BIGINT", "bigint"},
        {"INT8", "bigint"},
        {"BIGSERIAL", "bigint"},
        {"SERIAL8", "bigint"},
        {"UNSIGNED BIG INT", "bigint"},
        {"DECIMAL", "decimal"},
        {"DEC", "decimal"},
        {"NUMERIC", "decimal"},
        {"REAL", "float"},
        {"FLOAT", "float"},
        {"FLOAT4", "float"},
        {"FLOAT8", "float"},
        {"DOUBLE", "float"},
        {"DOUBLE PRECISION", "float"},
        {"BOOLEAN", "bool"},
        {"BOOL", "bool"},
        {"CHAR", "string"},
        {"CHARACTER", "string"},
        {"NCHAR", "string"},
        {"NATIONAL CHARACTER", "string"},
        {"NATIVE CHARACTER", "string"},
        {"BPCHAR", "string"},
        {"VARCHAR", nullptr},
        {"CHARACTER VARYING", nullptr},
        {"VARYING CHARACTER", nullptr},
        {"NVARCHAR", nullptr},
        {"NATIONAL CHARACTER VARYING", nullptr},
        {"VARCHAR2", nullptr},
        {"TEXT", "text"},
        {"TINYTEXT", "text"},
        {"MEDIUMTEXT", "text"},
        {"LONGTEXT", "text"},
        {"CLOB", "text"},
        {"CITEXT", "text"},
        {"BLOB", "binary"},
        {"TINYBLOB", "binary"},
        {"MEDIUMBLOB", "binary"},
        {"LONGBLOB", "binary"},
        {"BINARY", "binary"},
        {"VARBINARY", "binary"},
        {"BYTEA", "binary"},
        {"DATE", "date"},
        {"TIME", "time"},
        {"TIMETZ", "time"},
        {"TIME WITH TIME ZONE", "time"},
        {"TIME WITHOUT TIME ZONE", "time"},
        {"TIMESTAMP", "timestamp"},
        {"DATETIME", "timestamp"},
        {"TIMESTAMPTZ", "timestamp"},
        {"TIMESTAMP WITH TIME ZONE", "timestamp"},
        {"TIMESTAMP WITHOUT TIME ZONE", "timestamp"},
        {"UUID", "uuid"},
        {"JSON", "json"},
        {"JSONB", "json"},
        {"ENUM", "enum"},
        {"SET", "enum"},
    };
    // The lookup is exact. The caller must pass the name already in upper case with single blanks:
    // "varchar" finds nothing and gives "other".
    const auto it = kinds.find(name);
    if (it == kinds.end())
        return "other";
    // A null kind marks the VARCHAR family. VARCHAR(40), with hasLength true, gives "string"; a
    // bare VARCHAR gives "text".
    if (!it->second)
        return hasLength ? "string" : "text";
    return it->second;
}

void OpenSchemaQuery(TSQLQuery& query, const std::string& what) {
    try {
        query.Open();
    } catch (const EDatabaseError&) {
        // The context goes ahead of the database's message, for example "Cannot read the primary
        // keys of the schema: …" when what is "primary keys".
        RethrowWithContext("Cannot read the " + what + " of the schema");
    }
}
