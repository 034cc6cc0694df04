// The private MariaDB server of the test run (started by the CTest fixture "mariadb").
#pragma once

#include <string>

// The server's loopback port; 0 when no server runs (the MySQL tests are then skipped).
int MariaDBPort();
// Runs SQL as the server's root through its private socket, in UTF-8; throws on failure.
void MariaDBExecute(const std::string& sql);
// Like MariaDBExecute; returns what the statements printed, a line per row, tab-separated.
std::string MariaDBQuery(const std::string& sql);
// The test user's connection string for a database, optionally with another password or as
// another user.
std::string MariaDBConnectionString(const std::string& database,
                                    const std::string& password = "plintor-test-pw",
                                    const std::string& user = "plintor");
