// One schema read of an adapter, named, so that tests of failed reads can list them in tables.
#pragma once

#include "adapters/InterfacesU.h"

#include <string>
#include <vector>

enum class TRead { Tables, Columns, KeyColumns, AllColumns };

// Reads the table list, or the columns or primary-key columns of `table`, or the columns of the
// whole schema for a list that holds `table`; what was read is dropped, only whether and how the
// read failed counts.
inline void Read(IDBInfoReader& reader, TRead read, const std::string& table = "t1") {
    std::vector<std::string> names;
    TFieldList fields;
    switch (read) {
    case TRead::Tables:
        reader.GetTableNames(names);
        break;
    case TRead::Columns:
        reader.GetFields(table, fields);
        break;
    case TRead::KeyColumns:
        reader.GetKeyFields(table, fields);
        break;
    case TRead::AllColumns: {
        TTableList tables;
        tables.push_back(std::make_unique<TTableInfo>(table));
        reader.GetAllFields(tables);
        break;
    }
    }
}
