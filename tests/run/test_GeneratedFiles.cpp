// Files a template writes through plintor_file(): the path rules, the engine's routing of what
// is printed, and how a run writes them into a real folder.
#include "run/GeneratedFilesU.h"

#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "tests/support/FakeView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path as NormalizeGeneratedPath gives it, or "refused: <reason>".
std::string Judged(const std::string& path) {
    // The path comes back normalized, or the refusal is turned into a comparable string below.
    try {
        return NormalizeGeneratedPath(path);
    } catch (const EGeneratedPath& e) {
        // Every refusal starts with the function name and the quoted path, so the reason can be
        // cut out after it.
        const std::string prefix = "plintor_file(): the path \"";
        EXPECT_EQ(e.Message().compare(0, prefix.size(), prefix), 0) << e.Message();
        // The reason is everything after the closing quote and its space; for "/etc/passwd" this
        // leaves "is absolute; give a path relative to the output folder".
        return "refused: " + e.Message().substr(e.Message().find("\" ") + 2);
    }
}

// "." and ".." segments are resolved by the text alone, so "a/../b.txt" becomes "b.txt", and a
// ".." that climbs above the start is refused. A trailing slash counts as an empty segment. The
// manifest name is refused even when reached through "x/../". Non-ASCII names pass unchanged.
TEST(GeneratedPath, Rules) {
    struct Case {
        std::string Path, Result;
    } cases[] = {
        {"a.txt", "a.txt"},
        {"deep/er/and/deeper/a.txt", "deep/er/and/deeper/a.txt"},
        {"a/./b.txt", "a/b.txt"},
        {"a/../b.txt", "b.txt"},
        {"blank name ü.txt", "blank name ü.txt"},
        {"/etc/passwd", "refused: is absolute; give a path relative to the output folder"},
        {"..", "refused: leaves the output folder"},
        {"../x", "refused: leaves the output folder"},
        {"a/../../b", "refused: leaves the output folder"},
        {"a//b", "refused: has an empty segment"},
        {"a/", "refused: has an empty segment"},
        {std::string("a\0b", 3), "refused: contains a NUL byte"},
        {"a\nb", "refused: contains a line break"},
        {".", "refused: names the output folder itself, not a file in it"},
        {"a/..", "refused: names the output folder itself, not a file in it"},
        {".plintor-manifest",
         "refused: is the manifest in which Plintor lists the files it generated"},
        {"x/../.plintor-manifest",
         "refused: is the manifest in which Plintor lists the files it generated"},
    };
    // The path is streamed into the failure so a broken case can be told from the others.
    for (const auto& c : cases)
        EXPECT_EQ(Judged(c.Path), c.Result) << c.Path;
}

// The links are checked against what is on disk, so this test builds real ones inside a temporary
// output folder.
TEST(GeneratedPath, SymbolicLinks) {
    // "outside" is a second temporary folder that links can point at, beyond the output folder.
    TTempDir dir, outside;
    const std::string folder = dir.File("out");
    std::filesystem::create_directories(folder + "/real");
    // "away" points by absolute path out of the output folder.
    ASSERT_EQ(symlink(outside.Path().c_str(), (folder + "/away").c_str()), 0);
    // "inside" is a relative link to a sibling folder, so it stays within the output folder.
    ASSERT_EQ(symlink("real", (folder + "/inside").c_str()), 0);
    // "dangling" points to a target that does not exist.
    ASSERT_EQ(symlink("missing/file", (folder + "/dangling").c_str()), 0);
    // From out/real, "../../" climbs two levels to the parent of "out", out of the folder.
    ASSERT_EQ(symlink("../../", (folder + "/real/up").c_str()), 0);
    // Accepted are paths through in-folder links, plain folders, and parts that do not exist yet.
    // Refused are paths through links that leave the folder, and the dangling link.
    struct Case {
        std::string Path;
        bool Accepted;
    } cases[] = {
        {"away/x.txt", false}, {"away", false},      {"inside/x.txt", true}, {"real/x.txt", true},
        {"dangling", false},   {"real/up/x", false}, {"new/deep/x", true},
    };
    // A refusal must name symbolic links, which tells it apart from the textual refusals tested in
    // Rules.
    for (const auto& c : cases) {
        bool accepted = true;
        try {
            CheckGeneratedPathLinks(folder, c.Path);
        } catch (const EGeneratedPath& e) {
            accepted = false;
            EXPECT_NE(e.Message().find("symbolic link"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(accepted, c.Accepted) << c.Path;
    }
    // A folder that does not exist yet holds no links.
    EXPECT_NO_THROW(CheckGeneratedPathLinks(dir.File("none"), "a/b"));
}

// Well-known SHA-256 answers for the empty input, "abc" and a million 'a' bytes.
TEST(GeneratedFiles, Sha256KnownAnswers) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Lengths around the padding boundary.
    EXPECT_EQ(Sha256Hex(std::string(55, 'a')),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    // SHA-256 padding adds one 0x80 byte and an 8-byte length. 55 + 1 + 8 = 64 fills exactly one
    // block, while 56 bytes spill into a second block.
    EXPECT_EQ(Sha256Hex(std::string(56, 'a')),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
}

// The processor's SHA instructions, where it has them, against the rounds in plain code, on
// lengths around the blocks and the padding.
TEST(GeneratedFiles, Sha256BothWays) {
    // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 random(20240611);
    // The plain-code path is first held to a known answer, so the two ways cannot agree on a
    // shared mistake.
    EXPECT_EQ(Sha256HexPortable("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Lengths 0 to 599 cross several 64-byte block boundaries and every padding remainder.
    for (size_t length = 0; length < 600; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes)
            c = char(random());
        // The length is reported on failure, and ASSERT stops at the first mismatch instead of
        // flooding 600 failures.
        ASSERT_EQ(Sha256Hex(bytes), Sha256HexPortable(bytes)) << length;
    }
    // 3000017 is 46875 blocks of 64 plus 17 bytes, so the long run ends on a partial block.
    const std::string large(3000017, 'q');
    EXPECT_EQ(Sha256Hex(large), Sha256HexPortable(large));
}

TEST(GeneratedFiles, UnifiedDiff) {
    struct Case {
        const char* Name;
        std::string Old, New, Diff;
    } cases[] = {
        {"equal", "a\n", "a\n", ""},
        {"one line changed amid context", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nfive\n6\n7\n8\n9\n",
         "--- a/f\n+++ b/f\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
        {"two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "x\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\ny\n",
         "--- a/f\n+++ b/f\n@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+y\n"},
        {"no break at the end", "a\nb", "a\nb\n",
         "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        {"new file", "", "x\ny\n", "--- a/f\n+++ b/f\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
        {"emptied", "x\n", "", "--- a/f\n+++ b/f\n@@ -1 +0,0 @@\n-x\n"},
        {"CR LF kept", "a\r\n", "b\r\n", "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\r\n+b\r\n"},
    };
    // Each case is named on failure.
    for (const auto& c : cases)
        EXPECT_EQ(UnifiedDiff("a/f", c.Old, "b/f", c.New), c.Diff) << c.Name;
    // The same as diff -u on real files, for a larger reshuffle.
    TTempDir dir;
    std::string oldText, newText;
    for (int i = 0; i < 200; ++i) {
        oldText += "line " + std::to_string(i) + "\n";
        if (i % 17 != 3)
            newText += "line " + std::to_string(i % 31 == 5 ? i * 7 : i) + "\n";
        if (i % 23 == 0)
            newText += "inserted " + std::to_string(i) + "\n";
    }
    WriteTestFile(dir.File("old"), oldText);
    WriteTestFile(dir.File("new"), newText);
    TProcessOptions options;
    // diff is found through PATH.
    options.SearchPath = true;
    const TProcessResult diff = RunProcess(
        "diff", {"-u", "--label", "a/f", "--label", "b/f", dir.File("old"), dir.File("new")}, options);
    // diff exits with 1 when the files differ. Anything else means they were equal or diff failed,
    // and its stderr is shown.
    ASSERT_EQ(diff.ExitStatus, 1) << diff.Stderr;
    // The output must match diff's byte for byte, hunk splitting included.
    EXPECT_EQ(UnifiedDiff("a/f", oldText, "b/f", newText), diff.Stdout);
}

// Output before any plintor_file() call, or after plintor_file(''), goes to the main output. After
// plintor_file(name), output goes to that file until the next call. A name that normalizes to an
// earlier one appends to it.
TEST(GeneratedFiles, TheEngineRoutesWhatIsPrinted) {
    TPHPEngine php;
    // The PHP module is loaded from the test build's binary folder.
    php.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
    const std::string output = php.ExecuteCode(
        "<?php echo 'main 1|'; plintor_file('a/x.txt'); echo \"x1\\r\\n\"; plintor_file('b.txt');"
        " echo \"b\\0\"; plintor_file('a/../a/./x.txt'); echo 'x2'; plintor_file(''); echo 'main 2';"
        " try { plintor_file('/abs'); } catch (Error $e) { echo '|caught: ', $e->getMessage(); } ?>");
    // None of the text printed into files shows up in the main output, and a refused path throws
    // an Error the script can catch.
    EXPECT_EQ(output, "main 1|main 2|caught: plintor_file(): the path \"/abs\" is absolute; give a "
                      "path relative to the output folder");
    // Only two files result: "a/../a/./x.txt" normalizes to "a/x.txt" and joins the first one.
    ASSERT_EQ(php.LastFiles().size(), 2u);
    // Files are listed in the order of their first call.
    EXPECT_EQ(php.LastFiles()[0].Path, "a/x.txt");
    // The file's bytes are kept exactly: the CR LF from the first stretch, then "x2" appended by
    // the third call.
    EXPECT_EQ(php.LastFiles()[0].Bytes, "x1\r\nx2");
    EXPECT_EQ(php.LastFiles()[1].Path, "b.txt");
    // A NUL byte survives inside the file content.
    EXPECT_EQ(php.LastFiles()[1].Bytes, std::string("b\0", 2));
    // The refusal is recorded even though the script caught it.
    EXPECT_NE(php.LastFileError().find("\"/abs\" is absolute"), std::string::npos);
    // The engine's own fatal flag stays clear for a caught refusal. AFailedRunWritesNothing shows
    // the template run still fails on it.
    EXPECT_FALSE(php.LastRunFatal());
    // Each run starts with no files.
    EXPECT_EQ(php.ExecuteCode("<?php echo 1; ?>"), "1");
    EXPECT_TRUE(php.LastFiles().empty());
    EXPECT_TRUE(php.LastFileError().empty());
}

// A snapshot of a file. Equal modification time and equal inode show a file was neither rewritten
// nor replaced by a new one.
struct TStat {
    bool Exists;
    struct timespec Modified;
    ino_t Inode;
};

// A missing file gives Exists false with zeroed time and inode.
TStat StatOf(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return {false, {}, 0};
    // st_mtim carries nanoseconds, so even a rewrite within the same second can show.
    return {true, st.st_mtim, st.st_ino};
}

// Regular files under a folder, as paths relative to it. A missing folder gives an empty set,
// where the iterator would throw.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder))
        return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

class GeneratedFilesRunTest : public ::testing::Test {
protected:
    // Run is built on references to View and PHP, which are declared before it and so already
    // constructed. Dir is constructed before the body runs. The output folder itself is left for
    // the runs to create.
    GeneratedFilesRunTest() : Run(View, PHP) {
        PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        View.FilesFolder = Dir.File("out");
    }

    // Runs a template that writes "name" => "content" files, in order.
    void RunFiles(const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& tail = "") {
        // Names and contents go between single quotes unescaped, so they must hold no quote or
        // backslash.
        std::string code = "<?php ";
        for (const auto& [name, content] : files)
            code += "plintor_file('" + name + "'); echo '" + content + "'; ";
        // The tail runs after all files, e.g. a statement that makes the run fail.
        View.Template = code + tail + " ?>";
        // Cleared so LastMessage reflects only this run.
        View.Messages.clear();
        Run.ExecTemplate();
    }
    // Reads a file relative to the output folder.
    std::string Out(const std::string& name) const { return ReadTestFile(Dir.File("out/" + name)); }
    // Gives "" when the run reported nothing.
    std::string LastMessage() const { return View.Messages.empty() ? "" : View.Messages.back(); }

    TFakeView View;
    TPHPEngine PHP;
    TTemplateRun Run;
    TScopedScriptedDialogs Boxes;
    TTempDir Dir;
};

// The manifest gives one line per file: the SHA-256 hex, two spaces, then the path.
TEST_F(GeneratedFilesRunTest, WritesNewFilesAndLeavesUnchangedOnesAlone) {
    RunFiles({{"a.txt", "A"}, {"sub/deep/b.txt", "B"}});
    EXPECT_TRUE(Run.LastGenerationSucceeded());
    EXPECT_EQ(LastMessage(), "2 written, 0 unchanged, 0 stale");
    EXPECT_EQ(Out("a.txt"), "A");
    EXPECT_EQ(Out("sub/deep/b.txt"), "B");
    EXPECT_EQ(Out(".plintor-manifest"), Sha256Hex("A") + "  a.txt\n" + Sha256Hex("B") +
                                            "  sub/deep/b.txt\n");
    // The snapshot taken before the second run shows whether a.txt is touched.
    const TStat before = StatOf(Dir.File("out/a.txt"));
    // A second's pause makes any rewrite change the modification seconds, even on coarse file
    // systems.
    sleep(1);
    RunFiles({{"a.txt", "A"}, {"sub/deep/b.txt", "B2"}});
    // Only b.txt's content changed, so only it is written.
    EXPECT_EQ(LastMessage(), "1 written, 1 unchanged, 0 stale");
    const TStat after = StatOf(Dir.File("out/a.txt"));
    // Same time and same inode: a.txt was neither rewritten nor replaced.
    EXPECT_EQ(after.Modified.tv_sec, before.Modified.tv_sec);
    EXPECT_EQ(after.Modified.tv_nsec, before.Modified.tv_nsec);
    EXPECT_EQ(after.Inode, before.Inode);
    EXPECT_EQ(Out("sub/deep/b.txt"), "B2");
    // The plan shown after a real run lists unchanged files as well as written ones.
    ASSERT_TRUE(View.ShownCounts);
    EXPECT_EQ(View.ShownPlan->Files.size(), 2u);
}

// Each case first generates a.txt and b.txt completely, then fails in the tail.
TEST_F(GeneratedFilesRunTest, AFailedRunWritesNothing) {
    struct Case {
        const char* Name;
        std::string Tail;
    } cases[] = {
        {"fatal error midway", "undefined_function();"},
        {"uncaught exception", "throw new Exception('stop');"},
        {"a refused path, caught", "try { plintor_file('../x'); } catch (Error $e) {}"},
        {"a refused path", "plintor_file('/x');"},
    };
    for (const auto& c : cases) {
        // The same two files come first each time; only the tail differs.
        RunFiles({{"a.txt", "A"}, {"b.txt", "B"}}, c.Tail);
        EXPECT_TRUE(Run.LastRunFatal()) << c.Name;
        EXPECT_FALSE(Run.LastGenerationSucceeded()) << c.Name;
        // The completed files are not written either, and no manifest appears, since the whole run
        // is judged before anything goes to disk.
        EXPECT_EQ(FilesBelow(Dir.File("out")), std::set<std::string>{}) << c.Name;
        // The count includes the files generated before the failure.
        EXPECT_EQ(LastMessage(), "The run failed: none of its 2 generated files was written")
            << c.Name;
    }
}

TEST_F(GeneratedFilesRunTest, HandWrittenFilesAreRefusedUnlessTheUserAgrees) {
    // mine.txt exists on disk but was never in a manifest.
    std::filesystem::create_directories(Dir.File("out"));
    WriteTestFile(Dir.File("out/mine.txt"), "hand-written");
    RunFiles({{"new.txt", "N"}, {"mine.txt", "generated"}});
    EXPECT_FALSE(Run.LastGenerationSucceeded());
    // Only the file that would overwrite someone else's work is asked about; new.txt needs no
    // question.
    EXPECT_EQ(View.OverwriteAsked, std::vector<std::string>{"mine.txt"});
    // Nothing at all was written, the new file included.
    EXPECT_EQ(FilesBelow(Dir.File("out")), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(Out("mine.txt"), "hand-written");
    // The lines of the message are joined with CR LF.
    EXPECT_EQ(LastMessage(), "No file was written: 1 file that Plintor did not write would be "
                             "overwritten:\r\n  mine.txt");
    // A file with the same bytes is no conflict.
    WriteTestFile(Dir.File("out/same.txt"), "S");
    // The record of questions is reset so this round's questions can be checked alone.
    View.OverwriteAsked.clear();
    View.OverwriteAnswer = true;
    // same.txt already holds the bytes it would get, so it is counted unchanged and not asked
    // about.
    RunFiles({{"new.txt", "N"}, {"mine.txt", "generated"}, {"same.txt", "S"}});
    EXPECT_EQ(View.OverwriteAsked, std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(Out("mine.txt"), "generated");
    EXPECT_EQ(LastMessage(), "2 written, 1 unchanged, 0 stale");
    // A generated file edited by hand since is protected the same way.
    View.OverwriteAnswer = false;
    // new.txt now differs from the hash its manifest line records.
    WriteTestFile(Dir.File("out/new.txt"), "edited");
    RunFiles({{"new.txt", "N2"}, {"mine.txt", "generated"}, {"same.txt", "S"}});
    // mine.txt was recorded by the last run and is still as written, so only new.txt is asked
    // about.
    EXPECT_EQ(View.OverwriteAsked, std::vector<std::string>{"new.txt"});
    // The refused answer keeps the hand edit.
    EXPECT_EQ(Out("new.txt"), "edited");
}

TEST_F(GeneratedFilesRunTest, StaleFilesAreReportedAndPrunedOnlyWhenAllowed) {
    // All three files enter the manifest.
    RunFiles({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
    // c.txt now differs from its manifest hash, and notes.txt is in no manifest.
    WriteTestFile(Dir.File("out/c.txt"), "edited by hand");
    WriteTestFile(Dir.File("out/notes.txt"), "never generated");
    // b.txt and c.txt are in the manifest but not generated now, so both are stale. notes.txt is
    // not, since it was never generated.
    RunFiles({{"a.txt", "A"}});
    // Only b.txt is offered for pruning; c.txt's hand edit keeps it from being offered.
    EXPECT_EQ(View.PruneAsked, std::vector<std::string>{"b.txt"});
    // The summary is followed by one "Stale:" line per stale file.
    EXPECT_EQ(View.Messages[View.Messages.size() - 3], "0 written, 1 unchanged, 2 stale");
    EXPECT_EQ(View.Messages[View.Messages.size() - 2], "Stale: b.txt");
    EXPECT_EQ(View.Messages.back(), "Stale: c.txt");
    // The prune question was answered no by default, so b.txt stays.
    EXPECT_TRUE(TestFileExists(Dir.File("out/b.txt")));
    // Still in the manifest, so still reported.
    View.PruneAnswer = true;
    RunFiles({{"a.txt", "A"}});
    // Second from last, since one "Stale:" line for c.txt now follows.
    EXPECT_EQ(View.Messages[View.Messages.size() - 2], "0 written, 1 unchanged, 1 stale, 1 pruned");
    EXPECT_FALSE(TestFileExists(Dir.File("out/b.txt")));
    // Edited since it was generated, and never generated at all: both kept.
    EXPECT_EQ(Out("c.txt"), "edited by hand");
    EXPECT_EQ(Out("notes.txt"), "never generated");
    // b.txt leaves the manifest once pruned. c.txt keeps its original hash and so stays stale on
    // every run.
    EXPECT_EQ(Out(".plintor-manifest"),
              Sha256Hex("A") + "  a.txt\n" + Sha256Hex("C") + "  c.txt\n");
    // A stale file already gone is forgotten.
    std::filesystem::remove(Dir.File("out/c.txt"));
    RunFiles({{"a.txt", "A"}});
    // A stale entry whose file is gone is dropped without a question.
    EXPECT_EQ(LastMessage(), "0 written, 1 unchanged, 0 stale");
    EXPECT_EQ(Out(".plintor-manifest"), Sha256Hex("A") + "  a.txt\n");
}

// The first run writes the baseline before check mode is turned on.
TEST_F(GeneratedFilesRunTest, ACheckWritesNothingAndJudgesEveryFile) {
    RunFiles({{"same.txt", "S"}, {"changed.txt", "C"}, {"stale.txt", "X"}});
    View.Check = true;
    // Kept to show the check leaves the manifest untouched.
    const std::string manifest = Out(".plintor-manifest");
    std::filesystem::create_directories(Dir.File("out"));
    // theirs.txt is on disk but in no manifest.
    WriteTestFile(Dir.File("out/theirs.txt"), "theirs");
    RunFiles({{"same.txt", "S"}, {"changed.txt", "C2"}, {"new.txt", "N"}, {"theirs.txt", "T"}});
    // A check that finds any difference counts as a failure.
    EXPECT_FALSE(Run.LastGenerationSucceeded());
    ASSERT_TRUE(View.ShownPlan);
    // A check shows the plan but no written/unchanged counts.
    EXPECT_FALSE(View.ShownCounts);
    // M marks a changed file, A a new one and D a stale one; same.txt is left out. theirs.txt is M
    // because it exists on disk, manifest or not. Generated files come in run order, then the
    // stale ones.
    EXPECT_EQ(CheckLines(*View.ShownPlan), "M changed.txt\nA new.txt\nM theirs.txt\nD stale.txt\n");
    EXPECT_EQ(Out("changed.txt"), "C");
    EXPECT_FALSE(TestFileExists(Dir.File("out/new.txt")));
    EXPECT_EQ(Out(".plintor-manifest"), manifest);
    // A new file diffs from /dev/null, and a stale one diffs to /dev/null.
    EXPECT_EQ(UnifiedDiff(*View.ShownPlan),
              "--- a/changed.txt\n+++ b/changed.txt\n@@ -1 +1 @@\n-C\n\\ No newline at end of "
              "file\n+C2\n\\ No newline at end of file\n"
              "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+N\n\\ No newline at end of file\n"
              "--- a/theirs.txt\n+++ b/theirs.txt\n@@ -1 +1 @@\n-theirs\n\\ No newline at end of "
              "file\n+T\n\\ No newline at end of file\n"
              "--- a/stale.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-X\n\\ No newline at end of file\n");
    // Check mode is still on and nothing was written, so this run matches the baseline exactly and
    // the check passes.
    RunFiles({{"same.txt", "S"}, {"changed.txt", "C"}, {"stale.txt", "X"}});
    EXPECT_TRUE(Run.LastGenerationSucceeded());
    EXPECT_EQ(CheckLines(*View.ShownPlan), "");
}

// A write that fails midway leaves every file either old or new, and the manifest lists what
// was written; a file where a folder must go fails the same way for every user, root included.
TEST_F(GeneratedFilesRunTest, AWriteFailingMidwayLeavesNoHalfWrittenFile) {
    // a.txt and z.txt are recorded with their first contents.
    RunFiles({{"a.txt", "A"}, {"z.txt", "Z"}});
    // A regular file named "x" stands where x/b.txt needs a folder.
    WriteTestFile(Dir.File("out/x"), "a file, not a folder");
    // The files are written in order: a.txt succeeds, x/b.txt fails, and z.txt is never reached.
    RunFiles({{"a.txt", "A2"}, {"x/b.txt", "B"}, {"z.txt", "Z2"}});
    EXPECT_FALSE(Run.LastGenerationSucceeded());
    EXPECT_EQ(LastMessage(), "Cannot write the generated files: Cannot create folder \"" +
                                 Dir.File("out/x") + "\". A file of that name exists");
    EXPECT_EQ(Out("a.txt"), "A2");
    EXPECT_EQ(Out("z.txt"), "Z");
    // The manifest records what is actually on disk: a.txt new, z.txt old, and no x/b.txt.
    EXPECT_EQ(Out(".plintor-manifest"), Sha256Hex("A2") + "  a.txt\n" + Sha256Hex("Z") + "  z.txt\n");
    // Besides the manifest, only the test's own "x" is left; no partial or temporary file remains.
    EXPECT_EQ(FilesBelow(Dir.File("out")), (std::set<std::string>{".plintor-manifest", "a.txt", "x", "z.txt"}));
}

// The path check is repeated during a real run, not only in CheckGeneratedPathLinks.
TEST_F(GeneratedFilesRunTest, LinksOutOfTheFolderAreRefusedDuringTheRun) {
    TTempDir outside;
    std::filesystem::create_directories(Dir.File("out"));
    ASSERT_EQ(symlink(outside.Path().c_str(), Dir.File("out/away").c_str()), 0);
    // away/b.txt leads through a link to the outside folder.
    RunFiles({{"a.txt", "A"}, {"away/b.txt", "B"}});
    EXPECT_TRUE(Run.LastRunFatal());
    // Nothing reached the link's target.
    EXPECT_EQ(FilesBelow(outside.Path()), std::set<std::string>{});
    // The refusal fails the run, so even a.txt, generated before it, is not written.
    EXPECT_FALSE(TestFileExists(Dir.File("out/a.txt")));
}

TEST_F(GeneratedFilesRunTest, LineBreaksLF) {
    // With LF on, CR LF in the template becomes LF.
    View.LF = true;
    // Each row becomes a PHP variable and a $Properties entry in the generated prologue.
    View.Rows = {{"name", "v"}};
    View.Template = "<?php echo $name; ?>\r\nnext\r\n";
    View.AutoSave = true;
    View.AutoSaveFile = Dir.File("saved.txt");
    Run.ExecTemplate();
    // The prologue ends in "?>" so the template text follows it directly, with its breaks already
    // converted.
    EXPECT_EQ(View.GenCode, "<?php\n\n$name='v';\n$Properties['name'] = 'v';?><?php echo $name; ?>\nnext\n");
    EXPECT_EQ(View.Output, "vnext\n");
    EXPECT_EQ(ReadTestFile(Dir.File("saved.txt")), "vnext");
    // Template text without any PHP gets its breaks converted too, and autosave rewrites the same
    // file.
    View.Template = "a\r\nb\r\nc";
    Run.ExecTemplate();
    EXPECT_EQ(ReadTestFile(Dir.File("saved.txt")), "a\nb\nc");
    // FillSkeleton builds its generated PHP with the model's LineBreak, and the skeleton's own CR
    // LF become that break as well.
    TDBInfo model;
    model.LineBreak = "\n";
    model.Tables.push_back(std::make_unique<TTableInfo>("T"));
    EXPECT_EQ(model.FillSkeleton("<?php\r\n/**TABLES**/\r\n/**FIELDS**/\r\n?>"),
              "<?php\n$this->_tables = array('T');\n\n\t$this->_fields['T'] = array();\n\n?>\n");
}

// Many files go in together; each is still written by the rules of a single atomic write: a new
// file gets the mode the umask leaves, an existing one keeps its mode, one with another hard
// link is rewritten in place, a link inside the folder is written through, and a file nobody
// may write stops the writing with the files before it new and those after it old.
TEST_F(GeneratedFilesRunTest, ManyFilesKeepTheRulesOfASingleWrite) {
    // 120 files spread over d0 to d6 by i%7, e.g. i=10 gives d3/f10.txt and i=118 gives
    // d6/f118.txt. With the three named files below, that makes 123.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 120; ++i)
        files.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt",
                         "first " + std::to_string(i)});
    files.push_back({"kept-mode.txt", "first"});
    files.push_back({"linked.txt", "first"});
    files.push_back({"target.txt", "first"});
    RunFiles(files);
    ASSERT_EQ(LastMessage(), "123 written, 0 unchanged, 0 stale");
    // umask can only be read by setting it, so it is set and restored at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(Dir.File("out/d3/f10.txt").c_str(), &st), 0);
    // A new file gets 0666 less the umask, e.g. 0644 under 022.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(Out("d6/f118.txt"), "first 118");

    ::chmod(Dir.File("out/kept-mode.txt").c_str(), 0640);
    // The second hard link lies outside the output folder, so only an in-place rewrite would
    // change what it shows.
    ASSERT_EQ(::link(Dir.File("out/linked.txt").c_str(), Dir.File("second-name.txt").c_str()), 0);
    // A link inside the folder, to a file inside it: written through, the link stays.
    std::filesystem::remove(Dir.File("out/target.txt"));
    WriteTestFile(Dir.File("out/d0/real-target.txt"), "first");
    ASSERT_EQ(::symlink("d0/real-target.txt", Dir.File("out/target.txt").c_str()), 0);
    for (auto& [name, content] : files)
        content = "second";
    View.OverwriteAnswer = true;
    RunFiles(files);
    // All 123 are written, links and odd modes included.
    EXPECT_EQ(LastMessage(), "123 written, 0 unchanged, 0 stale");
    ASSERT_EQ(::stat(Dir.File("out/kept-mode.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The other name sees the new bytes, so the file was rewritten in place, not replaced.
    EXPECT_EQ(ReadTestFile(Dir.File("second-name.txt")), "second");
    ASSERT_EQ(::stat(Dir.File("out/linked.txt").c_str(), &st), 0);
    // The link count stays 2: no new inode took the name.
    EXPECT_EQ(st.st_nlink, 2u);
    ASSERT_EQ(::lstat(Dir.File("out/target.txt").c_str(), &st), 0);
    // lstat shows target.txt is still a link, and the next line shows the bytes went to its
    // target.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Out("d0/real-target.txt"), "second");

    // A file no one may write, halfway: refused in the words of a single write.
    ::chmod(Dir.File("out/d4/f60.txt").c_str(), 0444);
    for (auto& [name, content] : files)
        content = "third";
    RunFiles(files);
    EXPECT_FALSE(Run.LastGenerationSucceeded());
    // The refusal uses the same words as a failed single write.
    EXPECT_EQ(LastMessage(), "Cannot write the generated files: Cannot create file \"" +
                                 Dir.File("out/d4/f60.txt") + "\". Permission denied");
    // f4 and f59 come before f60 and hold the new content. f61 comes after it and keeps the old.
    EXPECT_EQ(Out("d4/f4.txt"), "third");
    EXPECT_EQ(Out("d3/f59.txt"), "third");
    EXPECT_EQ(Out("d4/f60.txt"), "second");
    EXPECT_EQ(Out("d5/f61.txt"), "second");
    const std::string manifest = Out(".plintor-manifest");
    // The manifest records "third" for files written and "second" for files the failure left
    // alone.
    EXPECT_NE(manifest.find(Sha256Hex("third") + "  d3/f59.txt\n"), std::string::npos);
    EXPECT_NE(manifest.find(Sha256Hex("second") + "  d5/f61.txt\n"), std::string::npos);
    // No temporary file is left behind.
    for (const auto& name : FilesBelow(Dir.File("out")))
        EXPECT_TRUE(name == ".plintor-manifest" ||
                    (name[0] != '.' && name.find("/.") == std::string::npos))
            << name;
}

// A run that changes nothing leaves every file, the manifest included, as it was.
TEST_F(GeneratedFilesRunTest, NothingChangedTouchesNothing) {
    RunFiles({{"a.txt", "A"}, {"sub/b.txt", "B"}});
    // The manifest and a nested file are snapshotted before a run that changes nothing.
    const TStat manifest = StatOf(Dir.File("out/.plintor-manifest"));
    const TStat file = StatOf(Dir.File("out/sub/b.txt"));
    RunFiles({{"a.txt", "A"}, {"sub/b.txt", "B"}});
    EXPECT_EQ(LastMessage(), "0 written, 2 unchanged, 0 stale");
    // The same inode shows the manifest was not rewritten.
    EXPECT_EQ(StatOf(Dir.File("out/.plintor-manifest")).Inode, manifest.Inode);
    EXPECT_EQ(StatOf(Dir.File("out/sub/b.txt")).Inode, file.Inode);
}

} // namespace
