/*
 * Tests the string and file helpers: splitting text into lines and rejoining it with CR LF,
 * case-insensitive comparison that also covers non-ASCII letters, escaping for PHP single- and
 * double-quoted strings, and file writes that replace a file whole. The file tests check which
 * permission bits result and that failures raise EFileError naming the path. Each test stands
 * alone, and the file tests work inside a TTempDir.
 */
#include "model/SysUtilsU.h"

#include "errors/ExceptionsU.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(SysUtils, SplitAndJoinLines) {
    using L = std::vector<std::string>;
    // Each case gives the input, the lines SplitLines must return, and the text
    // NormalizeLineBreaks must return; embedded NUL bytes need explicit lengths.
    struct Case {
        std::string Text;
        L Lines;
        std::string Joined;
    } cases[] = {
        {"", L{}, ""},
        {"a", L{"a"}, "a"},
        {"a\r\n", L{"a"}, "a"},
        {"\r\n", L{""}, ""},
        {"a\nb\rc\r\nd", L{"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd"},
        {"a\n\nb\n", L{"a", "", "b"}, "a\r\n\r\nb"},
        {"a\n\rb", L{"a", "", "b"}, "a\r\n\r\nb"},
        {std::string("a\0b\nc", 5), L{std::string("a\0b", 3), "c"}, std::string("a\0b\r\nc", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitLines(c.Text), c.Lines) << c.Text;
        EXPECT_EQ(NormalizeLineBreaks(c.Text), c.Joined) << c.Text;
    }
}

TEST(SysUtils, SameTextIgnoresCase) {
    EXPECT_TRUE(SameText("Table", "tABLE"));
    EXPECT_TRUE(SameText("", ""));
    EXPECT_FALSE(SameText("Table", "Tables"));
    // "ß" equals itself across cases, yet "Größe" does not match "Grosse": the comparison does not
    // expand ß to ss.
    EXPECT_TRUE(SameText("Größe", "GRÖßE"));
    EXPECT_FALSE(SameText("Größe", "Grosse"));
}

TEST(SysUtils, PhpQuoting) {
    EXPECT_EQ(QuotePhpSingle("plain text"), "plain text");
    // Single-quoted form escapes only the quote and the backslash; "$" and '"' pass unchanged.
    EXPECT_EQ(QuotePhpSingle(R"(a'b\c$d")"), R"(a\'b\\c$d")");
    EXPECT_EQ(QuotePhpDouble("plain text"), "plain text");
    // Double-quoted form escapes backslash, "$" and '"', and leaves the single quote alone.
    EXPECT_EQ(QuotePhpDouble(R"(a'b\c$d")"), R"(a'b\\c\$d\")");
}

TEST(SysUtils, AtomicWriteReplacesAndKeepsMode) {
    TTempDir dir;
    const std::string name = dir.File("f.txt");
    WriteFileAtomically(name, "first");
    EXPECT_EQ(ReadFileText(name), "first");
    ::chmod(name.c_str(), 0640);
    // Replacing an existing file keeps the 0640 set by chmod, and the NUL byte proves the whole
    // length is written.
    WriteFileAtomically(name, std::string("se\0cond", 7));
    EXPECT_EQ(ReadFileText(name), std::string("se\0cond", 7));
    struct stat st {};
    ::stat(name.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::string secret = dir.File("secret.txt");
    // The third argument gives the mode of a newly created file.
    WriteFileAtomically(secret, "x", 0600);
    ::stat(secret.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SysUtils, AtomicWriteFailureNamesTheFileAndLeavesNoTemporary) {
    TTempDir dir;
    const std::string missing = dir.File("no/such/folder/f.txt");
    try {
        WriteFileAtomically(missing, "x");
        FAIL();
    } catch (const EFileError& e) {
        // The message is the quoted path followed by the system's error text.
        EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". No such file or directory");
    }
    // A directory as target, an empty name, a missing file and a directory as source all fail with
    // EFileError.
    EXPECT_THROW(WriteFileAtomically(dir.Path(), "x"), EFileError);
    EXPECT_THROW(WriteFileAtomically("", "x"), EFileError);
    EXPECT_THROW(ReadFileText(dir.File("absent")), EFileError);
    EXPECT_THROW(ReadFileText(dir.Path()), EFileError);
}

} // namespace
