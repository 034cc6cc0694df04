/*
 * Checks the text and file helpers from SysUtilsU against fixed cases. The text helpers cover line
 * splitting and break normalisation, PHP variable names and quoting, and case-insensitive
 * comparison over UTF-8. The file tests run WriteFileAtomically and ReadFileText on real files in
 * a TTempDir: they change modes, make hard and symbolic links, then read back content, permission
 * bits, inode numbers and the folder listing, so they need a POSIX file system. FolderEntries
 * lists a folder so the write tests can show that no temporary file is left behind.
 */
#include "base/SysUtilsU.h"

#include "base/ExceptionsU.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SysUtils, SplitAndJoinLines) {
    using L = std::vector<std::string>;
    // One row: Lines is what SplitLines must give and Joined what NormalizeLineBreaks must give. A
    // final break makes no empty trailing line, and the joined text never ends in a break.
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
    // CR LF counts as one break, but LF followed by CR counts as two and leaves an empty line
    // between. The NUL case shows both functions keep the zero byte inside a line instead of
    // stopping at it.
    for (const auto& c : cases) {
        EXPECT_EQ(SplitLines(c.Text), c.Lines) << c.Text;
        EXPECT_EQ(NormalizeLineBreaks(c.Text), c.Joined) << c.Text;
    }
}

// Unlike NormalizeLineBreaks, a final break is kept: "a\n" becomes "a\r\n", and a trailing LF CR
// becomes two CR LF pairs.
TEST(SysUtils, EditorLineBreaksKeepAFinalBreak) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "a"},
        {"a\n", "a\r\n"},
        {"a\r\n", "a\r\n"},
        {"a\rb\n\nc\r\n\r\n", "a\r\nb\r\n\r\nc\r\n\r\n"},
        {"\n\r", "\r\n\r\n"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EditorLineBreaks(text), expected) << text;
}

// A plain identifier becomes $name, and letters beyond ASCII such as "Größe" count as letters
// here. Any other name becomes ${'...'} with quote and backslash escaped, so its text stays inside
// the string. "this" and "GLOBALS" give an empty result, and the check is case-sensitive because
// "Globals" passes.
TEST(SysUtils, PhpVariableNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Author", "$Author"},
        {"_x9", "$_x9"},
        {"Größe", "$Größe"},
        {"my prop", "${'my prop'}"},
        {"9lives", "${'9lives'}"},
        {"this", ""},
        {"GLOBALS", ""},
        {"Globals", "$Globals"},
        {"a'b\\", "${'a\\'b\\\\'}"},
        {"x='1';system('id');$y", "${'x=\\'1\\';system(\\'id\\');$y'}"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(PhpVariable(name), expected) << name;
}

// A bare name gives "." and a file in the root gives "/", never an empty folder.
TEST(SysUtils, FolderOf) {
    EXPECT_EQ(FolderOf("p.plintor"), ".");
    EXPECT_EQ(FolderOf("/p.plintor"), "/");
    EXPECT_EQ(FolderOf("a/b/p.plintor"), "a/b");
}

TEST(SysUtils, SameTextIgnoresCase) {
    EXPECT_TRUE(SameText("Table", "tABLE"));
    EXPECT_TRUE(SameText("", ""));
    EXPECT_FALSE(SameText("Table", "Tables"));
    EXPECT_TRUE(SameText("Größe", "GRÖßE"));
    // Simple folding maps one character to one, so "ß" never matches the two letters "ss".
    EXPECT_FALSE(SameText("Größe", "Grosse"));
    // Simple case folding, as Qt folds: final sigma, long s; dotted capital I folds to itself.
    struct Case {
        std::string A, B;
        bool Same;
    } cases[] = {
        {"ς", "σ", true},
        {"Σ", "ς", true},
        {"ſ", "s", true},
        {"ẞ", "ß", true},
        {"İ", "i", false},
        {"ǅ", "ǆ", true},
        {"𐐀", "𐐨", true}, // beyond the first plane
        // Invalid UTF-8: each bad byte stands for U+FFFD, so Latin-1 names compare by the rest.
        {"Gr\xF6\xDF" "e", "GR\xD6\xDF" "E", true},
        {"\xC1\x81", "a", false},            // an overlong "A" is no letter
        {"\xED\xB2\x80", "\xEF\xBF\xBD", false}, // three bad bytes against one U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameText(c.A, c.B), c.Same) << c.A << " / " << c.B;
    // Order by UTF-16 unit: a character beyond the first plane sorts before U+E000..U+FFFF.
    EXPECT_LT(CompareText("😀", "Ａ"), 0);
    // Each first byte is invalid UTF-8 and stands for U+FFFD, so the order is settled by "b"
    // against "c".
    EXPECT_LT(CompareText("\xE4" "b", "\xC4" "c"), 0);
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    // Case is ignored ("apple" before "Banana"), yet a non-ASCII letter sorts after every ASCII
    // one, because the order goes by code unit and not by alphabet.
    EXPECT_LT(CompareText("Zebra", "ärger"), 0); // by code unit, as before
}

// Single-quoted escaping touches only the quote and the backslash and leaves $ and " alone.
// Double-quoted escaping touches backslash, $ and " but not the single quote.
TEST(SysUtils, PhpQuoting) {
    EXPECT_EQ(QuotePhpSingle("plain text"), "plain text");
    EXPECT_EQ(QuotePhpSingle(R"(a'b\c$d")"), R"(a\'b\\c$d")");
    EXPECT_EQ(QuotePhpDouble("plain text"), "plain text");
    EXPECT_EQ(QuotePhpDouble(R"(a'b\c$d")"), R"(a'b\\c\$d\")");
}

// The mode set between the two writes must survive the second one, so a replacement carries over
// the old file's permission bits. The third argument gives the mode of a file that does not exist
// yet.
TEST(SysUtils, AtomicWriteReplacesAndKeepsMode) {
    TTempDir dir;
    const std::string name = dir.File("f.txt");
    WriteFileAtomically(name, "first");
    EXPECT_EQ(ReadFileText(name), "first");
    ::chmod(name.c_str(), 0640);
    // The embedded NUL shows the whole string is written and read back, not just the part before
    // the first zero byte.
    WriteFileAtomically(name, std::string("se\0cond", 7));
    EXPECT_EQ(ReadFileText(name), std::string("se\0cond", 7));
    struct stat st {};
    ::stat(name.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::string secret = dir.File("secret.txt");
    WriteFileAtomically(secret, "x", 0600);
    ::stat(secret.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What lies in the folder, so a test sees a stray temporary file.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SysUtils, AtomicWriteRefusesAFileWithoutWritePermission) {
    // Judged by the permission bits, so root is refused as well.
    TTempDir dir;
    const std::string name = dir.File("ro.txt");
    WriteTestFile(name, "keep");
    ::chmod(name.c_str(), 0444);
    try {
        WriteFileAtomically(name, "new");
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". Permission denied");
    }
    // The refused write must leave the old content and no extra entry in the folder.
    EXPECT_EQ(ReadTestFile(name), "keep");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"ro.txt"});
}

// A hard link shares the inode, so the file must keep its inode, or the new content would reach
// only one of the two names. The equal inode numbers and a link count of 2 prove both names still
// point at one file. As root, the owner, group and mode set before the write must also survive it.
TEST(SysUtils, AtomicWriteKeepsHardLinksOwnerAndGroup) {
    TTempDir dir;
    const std::string name = dir.File("f.txt"), link = dir.File("link.txt");
    WriteTestFile(name, "a longer first content");
    ASSERT_EQ(::link(name.c_str(), link.c_str()), 0);
    WriteFileAtomically(name, "second");
    EXPECT_EQ(ReadTestFile(link), "second");
    struct stat a {}, b {};
    ::stat(name.c_str(), &a);
    ::stat(link.c_str(), &b);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"f.txt", "link.txt"}));

    if (::geteuid() != 0)
        return; // only root can hand a file to another owner
    const std::string owned = dir.File("owned.txt");
    WriteTestFile(owned, "x");
    // Owner, group and mode given here must all read back unchanged after the write, next to the
    // new content.
    ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
    ::chmod(owned.c_str(), 0664);
    WriteFileAtomically(owned, "y");
    struct stat st {};
    ::stat(owned.c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(ReadTestFile(owned), "y");
}

TEST(SysUtils, AtomicWriteKeepsLinksAndDevices) {
    TTempDir dir;
    // A link to a file not there yet creates the file, and the link stays a link.
    const std::string link = dir.File("link.txt");
    ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
    WriteFileAtomically(link, "through");
    EXPECT_EQ(ReadTestFile(dir.File("target.txt")), "through");
    struct stat st {};
    // lstat looks at the link itself rather than its target, so it can show the link was not
    // replaced by a regular file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A device is written, not replaced.
    WriteFileAtomically("/dev/null", "gone");
    // stat must still report a character device, so /dev/null was written through and not swapped
    // for a regular file.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Each bad call must throw EFileError: a missing folder, a folder given as the file name, an empty
// name, and reading a missing file or a folder. The final check needs the folder empty, so no
// failed write left a temporary behind.
TEST(SysUtils, AtomicWriteFailureNamesTheFileAndLeavesNoTemporary) {
    TTempDir dir;
    const std::string missing = dir.File("no/such/folder/f.txt");
    try {
        WriteFileAtomically(missing, "x");
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". No such file or directory");
    }
    EXPECT_THROW(WriteFileAtomically(dir.Path(), "x"), EFileError);
    EXPECT_THROW(WriteFileAtomically("", "x"), EFileError);
    EXPECT_THROW(ReadFileText(dir.File("absent")), EFileError);
    EXPECT_THROW(ReadFileText(dir.Path()), EFileError);
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

} // namespace
