// A whole schema read through an adapter as a connected run reads it, and what a template sees
// of it through the shipped template.php and the real PHP engine.
#pragma once

#include "adapters/InterfacesU.h"
#include "model/ModelU.h"

#include <cstddef>
#include <string>

// Tables, their columns and primary keys, then the details of the whole schema, into `model`
// (which should be empty). The reader must be connected.
void ReadModel(IDBInfoReader& reader, TDBInfo& model);

// The JSON (unescaped slashes and Unicode) of a PHP expression over $DB, evaluated by a template
// run after the model code of the shipped template.php: for example
// TemplateSees(model, "$DB->ForeignKeys('ORDERS')"). A PHP warning or error fails the test.
std::string TemplateSees(const TDBInfo& model, const std::string& expression);

// Reads the schema through the connected reader twice, table by table (GetFields, GetKeyFields)
// and at once (GetAllFields), each time with the details after, and expects the model code of
// the shipped template.php to be the same byte for byte; then the same for every other table
// only, so that the reading at once passes over the tables it was not asked for. A difference
// fails the test naming its first line. Returns the number of tables.
size_t ExpectBulkMatchesPerTable(IDBInfoReader& reader);
