/*
 * Builds Firebird database files for tests by writing an isql script into a temporary folder and
 * running /usr/bin/isql-fb on it. The script comes either from the caller's DDL or from the
 * EMPLOYEE script the examples package ships. Both functions treat a nonzero exit status as
 * failure and throw with the tool's output.
 */
#include "tests/support/Firebird.h"

#include "tests/support/TestFiles.h"

#include <filesystem>
#include <stdexcept>

void CreateFirebirdDatabase(const std::string& fileName, const std::string& ddl,
                            const std::string& clientCharacterSet) {
    TTempDir dir;
    const std::string script = dir.File("create.sql");
    // With "UTF8" the script begins with "set names UTF8;" and a newline; an empty character set
    // adds nothing, so the client stays at the tool's default.
    const std::string names =
        clientCharacterSet.empty() ? std::string() : "set names " + clientCharacterSet + ";\n";
    WriteTestFile(script, names + "create database '" + fileName +
                              "' user 'SYSDBA' default character set NONE;\n" + ddl +
                              "\ncommit;\n");
    // Only the exit status decides failure; stdout and stderr both go into the message, since
    // isql-fb may report on either.
    TProcessResult r = RunProcess("/usr/bin/isql-fb", {"-q", "-b", "-i", script});
    if (r.ExitStatus != 0)
        throw std::runtime_error("isql-fb failed: " + r.Stdout + r.Stderr);
}

void CreateEmployeeDatabase(const std::string& fileName) {
    // Where the Debian packages of Firebird 3 put the examples.
    std::string packed;
    // The first folder that holds the archive wins; the second is looked at only while nothing has
    // been found.
    for (const char* folder : {"/usr/share/doc/firebird3.0-examples/examples",
                               "/usr/share/doc/firebird3.0-common-doc/examples"})
        if (packed.empty() && std::filesystem::exists(std::string(folder) + "/employee.sql.gz"))
            packed = std::string(folder) + "/employee.sql.gz";
    if (packed.empty())
        throw std::runtime_error("employee.sql.gz is not installed (firebird3.0-examples)");
    TProcessOptions options;
    options.SearchPath = true;
    // gzip is looked up in PATH, and the unpacked script arrives whole in Stdout.
    const TProcessResult unpacked = RunProcess("gzip", {"-dc", packed}, options);
    if (unpacked.ExitStatus != 0)
        throw std::runtime_error("gzip failed: " + unpacked.Stderr);
    std::string script = unpacked.Stdout;
    const std::string create = "create database 'employee.fdb';";
    const size_t at = script.find(create);
    if (at == std::string::npos)
        throw std::runtime_error("the EMPLOYEE script creates no database 'employee.fdb'");
    // Only the first occurrence is replaced, pointing the script at the caller's file instead of
    // one in the current folder.
    script.replace(at, create.size(), "create database '" + fileName + "';");
    TTempDir dir;
    WriteTestFile(dir.File("employee.sql"), script);
    const TProcessResult created =
        RunProcess("/usr/bin/isql-fb", {"-q", "-b", "-user", "SYSDBA", "-i", dir.File("employee.sql")});
    if (created.ExitStatus != 0)
        throw std::runtime_error("isql-fb failed: " + created.Stdout + created.Stderr);
}
