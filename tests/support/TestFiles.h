// A private temporary folder per test, removed with everything in it.
#pragma once

#include <string>
#include <vector>

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

void WriteTestFile(const std::string& fileName, const std::string& content);
std::string ReadTestFile(const std::string& fileName);
bool TestFileExists(const std::string& fileName);

// The result of running a program with its output captured.
struct TProcessResult {
    int ExitStatus = -1;
    std::string Stdout;
    std::string Stderr;
};

// Runs a program with arguments (no shell), standard input empty, and waits for it.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);
