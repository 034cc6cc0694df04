// The private PostgreSQL server of the test run (started by the CTest fixture "postgresql").
#pragma once

#include <string>

// The server's loopback port; 0 when no server runs (the PostgreSQL tests are then skipped).
int PostgreSQLPort();
// The folder of the server's socket (and of its data).
std::string PostgreSQLSocketFolder();
// Runs SQL as the superuser "postgres" through the private socket in a database of the server;
// returns what it printed, a line per row, fields separated by tabs. Throws on failure.
std::string PostgreSQLQuery(const std::string& sql, const std::string& database = "plintor_test");
// Like PostgreSQLQuery, for statements whose output nobody reads.
void PostgreSQLExecute(const std::string& sql, const std::string& database = "plintor_test");
// Drops the database if it is there and creates it anew, owned by the test role, so that a
// test's schema starts from nothing whatever an earlier run left.
void PostgreSQLRecreateDatabase(const std::string& database);
// What the server logged so far (a line per message, "<time> [<pid>] LOG:  ..."); statements are
// logged only where a test turned log_statement on.
std::string PostgreSQLServerLog();
// The test role's connection string over the loopback port, optionally with another password;
// more items may follow.
std::string PostgreSQLConnectionString(const std::string& database = "plintor_test",
                                       const std::string& password = "plintor-test-pw");
