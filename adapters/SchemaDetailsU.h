// What the adapters share while they read a whole schema's details at once: finding the model's
// tables and columns by name, the portable kind of SQL type names, and error context.
#pragma once

#include "adapters/dbExpressU.h"
#include "model/ModelU.h"

#include <string>
#include <string_view>
#include <unordered_map>

// The model's tables and columns by their exact names. Rows a bulk query returns for tables or
// columns that are not in the model (tables created since the list was read, other schemas) find
// nothing and are passed over.
class TSchemaIndex {
public:
    explicit TSchemaIndex(TTableList& tables);
    // nullptr when the model has no table of that name.
    TTableInfo* Table(const std::string& name) const;
    // nullptr when the model has no such table or column.
    TFieldInfo* Field(const std::string& table, const std::string& column) const;

private:
    struct TEntry {
        TTableInfo* Table;
        std::unordered_map<std::string, TFieldInfo*> Fields;
    };
    std::unordered_map<std::string, TEntry> FTables;
};

// The portable kind of a type declared by its SQL name: upper case, words separated by one
// blank, without the parenthesised part ("INTEGER", "DOUBLE PRECISION", "CHARACTER VARYING").
// hasLength tells whether the declaration gave a length: VARCHAR(40) is a "string", a VARCHAR
// without one "text". A name outside the common SQL set is "other"; adapters map the names of
// their own database before they ask here.
std::string KindOfSqlType(std::string_view name, bool hasLength);

// Opens a query of the schema-wide detail reading; a failure says "Cannot read the <what> of
// the schema" ahead of the database's message.
void OpenSchemaQuery(TSQLQuery& query, const std::string& what);
