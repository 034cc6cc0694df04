/*
 * Makes a fresh folder under the system temp directory and removes it with everything in it on
 * destruction; the free functions write, read and check files by path.
 */
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

TTempDir::TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plintor-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so tmpl then holds the new
    // folder's name.
    char* made = ::mkdtemp(tmpl.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    FPath = made;
}

TTempDir::~TTempDir() {
    // Every filesystem call reports through ec and none throws, so the destructor cannot throw; a
    // failed iteration stops the loop but removal is still tried.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable again before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(FPath, ec);
}

void WriteTestFile(const std::string& fileName, const std::string& content) {
    // trunc drops any earlier content; binary writes the bytes unchanged.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + fileName);
}

std::string ReadTestFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, not an error.
    s << in.rdbuf();
    return s.str();
}

bool TestFileExists(const std::string& fileName) { return std::filesystem::exists(fileName); }
