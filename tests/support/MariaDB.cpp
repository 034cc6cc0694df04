/*
 * Reaches the test server through files in PLINTOR_TEST_MARIADB_DIR: the port file for connection
 * strings, and the socket for the mariadb client run as root.
 */
#include "tests/support/MariaDB.h"

#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <stdexcept>

int MariaDBPort() {
    const std::string file = std::string(PLINTOR_TEST_MARIADB_DIR) + "/port";
    if (!TestFileExists(file))
        return 0;
    // std::stoi skips leading blanks and stops at the newline; a file without a leading number
    // throws.
    return std::stoi(ReadTestFile(file));
}

void MariaDBExecute(const std::string& sql) {
    MariaDBQuery(sql);
}

std::string MariaDBQuery(const std::string& sql) {
    // --no-defaults keeps the machine's option files out, and --batch with --skip-column-names
    // leaves bare tab-separated rows.
    TProcessResult r = RunProcess(
        "/usr/bin/mariadb",
        {"--no-defaults", "--socket=" + std::string(PLINTOR_TEST_MARIADB_DIR) + "/mysqld.sock",
         "-uroot", "--default-character-set=utf8mb4", "--batch", "--skip-column-names", "-e", sql});
    if (r.ExitStatus != 0)
        throw std::runtime_error("mariadb failed: " + r.Stderr);
    return r.Stdout;
}

std::string MariaDBConnectionString(const std::string& database, const std::string& password,
                                    const std::string& user) {
    return "Database=" + database + ";HostName=127.0.0.1:" + std::to_string(MariaDBPort()) +
           ";UserName=" + user + ";Password=" + password;
}
