#include "tests/support/Firebird.h"

#include "tests/support/TestFiles.h"

#include <stdexcept>

void CreateFirebirdDatabase(const std::string& fileName, const std::string& ddl,
                            const std::string& clientCharacterSet) {
    TTempDir dir;
    const std::string script = dir.File("create.sql");
    const std::string names =
        clientCharacterSet.empty() ? std::string() : "set names " + clientCharacterSet + ";\n";
    WriteTestFile(script, names + "create database '" + fileName +
                              "' user 'SYSDBA' default character set NONE;\n" + ddl +
                              "\ncommit;\n");
    TProcessResult r = RunProcess("/usr/bin/isql-fb", {"-q", "-b", "-i", script});
    if (r.ExitStatus != 0)
        throw std::runtime_error("isql-fb failed: " + r.Stdout + r.Stderr);
}
