// A private temporary folder per test, removed with everything in it.
#pragma once

// Tests that use files often start programs too; RunProcess comes along.
#include "tests/support/Process.h"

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
