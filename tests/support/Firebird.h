// Real Firebird databases for tests: files made with isql-fb and opened by the embedded engine.
#pragma once

#include <string>

// Creates the database file with the DDL statements (each ending in ";"); throws on failure.
// isql-fb talks to the engine in clientCharacterSet when one is given: text outside ASCII in
// the DDL (comments) needs "UTF8", for the engine keeps metadata text in Unicode and turns what
// a NONE client sends outside ASCII into "?".
void CreateFirebirdDatabase(const std::string& fileName, const std::string& ddl,
                            const std::string& clientCharacterSet = std::string());

// Creates Firebird's EMPLOYEE sample database in the file from the script the Firebird examples
// ship (employee.sql.gz, firebird3.0-examples); throws when the script is not installed or
// isql-fb fails.
void CreateEmployeeDatabase(const std::string& fileName);
