/*
 * Reaches the test server through files its script left in PLINTOR_TEST_POSTGRESQL_DIR: the port,
 * the folder of the server's binaries and the log. Queries run the psql from that folder over the
 * Unix socket. Connection strings use the loopback port instead.
 */
#include "tests/support/PostgreSQL.h"

#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <stdexcept>

namespace {

// The first line of a file the server script wrote.
std::string ReadLine(const std::string& name) {
    const std::string text = ReadTestFile(std::string(PLINTOR_TEST_POSTGRESQL_DIR) + "/" + name);
    // Without a newline, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

} // namespace

int PostgreSQLPort() {
    if (!TestFileExists(std::string(PLINTOR_TEST_POSTGRESQL_DIR) + "/port"))
        return 0;
    return std::stoi(ReadLine("port"));
}

std::string PostgreSQLSocketFolder() { return PLINTOR_TEST_POSTGRESQL_DIR; }

std::string PostgreSQLQuery(const std::string& sql, const std::string& database) {
    // -X skips any psqlrc file, and -A -t -F with a tab print bare tab-separated rows.
    // ON_ERROR_STOP=1 makes a failing statement end psql with a nonzero status, which throws
    // below.
    TProcessResult r = RunProcess(
        ReadLine("bindir") + "/psql",
        {"-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-h",
         PostgreSQLSocketFolder(), "-p", std::to_string(PostgreSQLPort()), "-U", "postgres", "-d",
         database, "-c", sql});
    if (r.ExitStatus != 0)
        throw std::runtime_error("psql failed: " + r.Stderr);
    return r.Stdout;
}

void PostgreSQLExecute(const std::string& sql, const std::string& database) {
    PostgreSQLQuery(sql, database);
}

void PostgreSQLRecreateDatabase(const std::string& database) {
    // Names of the tests' own making, never outside input.
    PostgreSQLExecute("drop database if exists " + database + " with (force)", "postgres");
    PostgreSQLExecute("create database " + database + " owner plintor", "postgres");
}

std::string PostgreSQLServerLog() {
    return ReadTestFile(std::string(PLINTOR_TEST_POSTGRESQL_DIR) + "/server.log");
}

std::string PostgreSQLConnectionString(const std::string& database, const std::string& password) {
    return "HostName=127.0.0.1:" + std::to_string(PostgreSQLPort()) + ";Database=" + database +
           ";UserName=plintor;Password=" + password;
}
