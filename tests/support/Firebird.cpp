#include "tests/support/Firebird.h"

#include "tests/support/TestFiles.h"

#include <stdexcept>

void CreateFirebirdDatabase(const std::string& fileName, const std::string& ddl) {
    TTempDir dir;
    const std::string script = dir.File("create.sql");
    WriteTestFile(script, "create database '" + fileName +
                              "' user 'SYSDBA' default character set NONE;\n" + ddl +
                              "\ncommit;\n");
    TProcessResult r = RunProcess("/usr/bin/isql-fb", {"-q", "-b", "-i", script});
    if (r.ExitStatus != 0)
        throw std::runtime_error("isql-fb failed: " + r.Stdout + r.Stderr);
}
