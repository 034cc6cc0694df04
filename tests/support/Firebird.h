// Real Firebird databases for tests: files made with isql-fb and opened by the embedded engine.
#pragma once

#include <string>

// Creates the database file with the DDL statements (each ending in ";"); throws on failure.
void CreateFirebirdDatabase(const std::string& fileName, const std::string& ddl);
