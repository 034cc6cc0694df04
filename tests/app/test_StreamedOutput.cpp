// The command line's output as the script prints it: to standard output at once, and into the
// --output file with its line breaks converted on the way, replacing the file only once the run
// has succeeded. The program runs in processes of its own; the sink also runs here, for a full
// disk met halfway.
#include "app/OutputStreamsU.h"
#include "base/ExceptionsU.h"
#include "base/ScopeGuardU.h"
#include "base/SysUtilsU.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn below, so the child starts with this process's environment unchanged.
extern char** environ;

namespace {

const std::string kPlintor = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor";

// Runs the program with standard output and error as pipes (RunProcess gives it files), which
// this process drains as it runs.
TProcessResult RunPiped(const std::string& program, const std::vector<std::string>& args) {
    // Both pipes are close-on-exec, so the child keeps only the copies that dup2 places on
    // descriptors 1 and 2 (dup2 clears the flag on the new descriptor), and not the original ends.
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads from /dev/null, so the program meets end of file at once instead of
    // waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno; any nonzero value means no
    // child was started and pid is not to be waited on.
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // After this, the parent closes its own write ends. Only the child then holds them, so each
    // read end reaches end of file when the child exits. Otherwise the drain loop below would
    // never end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    TProcessResult result;
    // On a failed spawn the read ends are closed too, and the default result is returned with the
    // failure recorded.
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    // Both pipes are drained together through poll. If the child filled the error pipe while this
    // process blocked reading only standard output, both processes would wait on each other.
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Indexed like fds: entry 0 collects standard output and entry 1 collects standard error.
    std::string* texts[] = {&result.Stdout, &result.Stderr};
    // open counts the pipes not yet at end of file, so the loop ends only when both have closed.
    for (int open = 2; open > 0;) {
        ::poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            // A pipe already finished has fd -1. poll skips negative descriptors and leaves their
            // revents at 0, but the check also guards the read.
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A positive count is appended. A zero count (end of file, also after POLLHUP) or any
            // error other than EINTR retires the pipe. An interrupted read is retried on the next
            // poll round.
            if (n > 0) {
                texts[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Same convention as a shell. A child killed by signal 9 reports 128 + 9 = 137, so it never
    // looks like a normal exit.
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Each test gets its own temporary folder. Template rewrites the same template.php there on every
// call and returns its path.
class StreamedOutputTest : public ::testing::Test {
protected:
    std::string Template(const std::string& text) {
        const std::string name = Dir.File("template.php");
        WriteTestFile(name, text);
        return name;
    }
    // Defined below, after the free Files it forwards to.
    std::vector<std::string> Files() const;
    TTempDir Dir;
};

// The names in the folder: a temporary file left behind shows here.
std::vector<std::string> Files(const TTempDir& dir) {
    // The names are sorted so the tests can compare them with a fixed vector whatever order the
    // folder lists them in.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The :: prefix reaches the free function, which this member's name would otherwise hide.
std::vector<std::string> StreamedOutputTest::Files() const {
    return ::Files(Dir);
}

// Text with every kind of line break, the kinds changing only after many breaks of one kind.
std::string MixedText(size_t lines) {
    // Each line is "line i" plus i % 7 dots, so no two breaks are ever adjacent. The first half
    // ends in "\n". After that, (i * 7919) % 3 picks the break. For example, i = 20 gives 158380 %
    // 3 = 1, which is "\r\n".
    std::string text;
    const char* breaks[] = {"\n", "\r\n", "\r"};
    for (size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + std::string(i % 7, '.');
        text += breaks[i < lines / 2 ? 0 : (i * 7919) % 3];
    }
    return text;
}

// A converter fed the text in up to three pieces must give the same result as converting the text
// whole. The restorer must then give back the exact input.
TEST(LineBreakConverter, ConvertsAndRestoresAcrossEverySplit) {
    const std::string texts[] = {
        "",
        "a",
        "\r",
        "\n",
        "\r\n",
        "\n\r",
        "a\r",
        "a\r\nb",
        "\r\r\n\n",
        "a\n\rb\r",
        "x\r\n\r\n",
        "a\n\n",
        std::string("a\0\r\nb\0", 7),
        "\n\n\n\n\n\r\r\n\n\r",
        MixedText(40),
    };
    // Each text is checked against both targets, CRLF and LF.
    for (const std::string lineBreak : {"\r\n", "\n"}) {
        for (const auto& text : texts) {
            // The reference is the whole-text conversion, which the split runs must match byte for
            // byte.
            const std::string expected = NormalizeLineBreaks(text, lineBreak);
            // Every place of one split, and of two splits for the short texts.
            for (size_t a = 0; a <= text.size(); ++a) {
                // Texts under 12 bytes try every pair a ≤ b; "a\r" (size 2), for instance, gives 6
                // pairs. Longer texts take b = a, so the middle piece is empty and only one real
                // split happens.
                for (size_t b = a; b <= (text.size() < 12 ? text.size() : a); ++b) {
                    TLineBreakConverter converter(lineBreak);
                    std::string converted;
                    converter.Convert(std::string_view(text).substr(0, a), converted);
                    converter.Convert(std::string_view(text).substr(a, b - a), converted);
                    converter.Convert(std::string_view(text).substr(b), converted);
                    converter.Finish();
                    ASSERT_EQ(converted, expected) << "split at " << a << ", " << b;
                    // The restorer takes the converted text in pieces as well.
                    const size_t c = a * converted.size() / (text.size() + 1);
                    // Built from the finished converter, which it must invert back to the original
                    // bytes.
                    TLineBreakRestorer restorer(converter);
                    std::string restored;
                    restorer.Restore(std::string_view(converted).substr(0, c), restored);
                    restorer.Restore(std::string_view(converted).substr(c), restored);
                    restorer.Finish(restored);
                    ASSERT_EQ(restored, text) << "split at " << a << ", " << b;
                }
            }
        }
    }
}

// What became of a file written: its content, mode, owner and links, the folder's names, or the
// error the write met.
struct TWriteOutcome {
    // Error has the temporary folder's path replaced, so outcomes from two different folders can
    // be equal.
    std::string Error, Content, Names;
    unsigned Mode = 0, Links = 0, Owner = 0;
    // Equality covers all six fields through std::tie, so any difference in bytes, bits, links or
    // owner fails the comparison.
    bool operator==(const TWriteOutcome& o) const {
        return std::tie(Error, Content, Names, Mode, Links, Owner) ==
               std::tie(o.Error, o.Content, o.Names, o.Mode, o.Links, o.Owner);
    }
};

// Mode prints in octal, and std::dec restores the stream so the later numbers print in decimal.
std::ostream& operator<<(std::ostream& out, const TWriteOutcome& o) {
    return out << "error \"" << o.Error << "\" content \"" << o.Content << "\" names " << o.Names
               << " mode " << std::oct << o.Mode << std::dec << " links " << o.Links << " owner "
               << o.Owner;
}

TWriteOutcome OutcomeOf(const TTempDir& dir, const std::string& file, const std::string& error) {
    TWriteOutcome outcome;
    outcome.Error = error;
    // Every occurrence is replaced, searching from the start each time, because a message may name
    // the path more than once.
    for (size_t at; (at = outcome.Error.find(dir.Path())) != std::string::npos;)
        outcome.Error.replace(at, dir.Path().size(), "DIR");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        outcome.Names += entry.path().filename().string() + " ";
    struct stat st {};
    // stat follows symbolic links. Content, mode, links and owner are filled only for a regular
    // file, and stay empty or 0 for a folder or a missing file.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        outcome.Content = ReadTestFile(file);
        // Keeps the permission bits together with setuid, setgid and sticky, and drops the
        // file-type bits.
        outcome.Mode = st.st_mode & 07777;
        outcome.Links = unsigned(st.st_nlink);
        outcome.Owner = st.st_uid;
    }
    return outcome;
}

// Each case is prepared twice, once in each of two folders. The one-shot WriteFileAtomically sets
// the expected outcome, and the streaming writer must reproduce it exactly, including the same
// error.
TEST(AtomicFileWriter, WritesInPiecesByTheRulesOfAtomicWrites) {
    // Each case makes the file to write in a folder of its own and names it.
    const std::vector<std::pair<const char*, std::function<std::string(const TTempDir&)>>> cases{
        {"a new file", [](const TTempDir& d) { return d.File("f.txt"); }},
        {"a file with its own mode",
         [](const TTempDir& d) {
             WriteTestFile(d.File("f.txt"), "an old and longer content");
             ::chmod(d.File("f.txt").c_str(), 0640);
             return d.File("f.txt");
         }},
        {"a file with another hard link",
         [](const TTempDir& d) {
             WriteTestFile(d.File("f.txt"), "an old and longer content");
             EXPECT_EQ(::link(d.File("f.txt").c_str(), d.File("g.txt").c_str()), 0);
             return d.File("f.txt");
         }},
        {"a link to a file not there yet",
         [](const TTempDir& d) {
             // The target is relative, so it resolves inside the link's own folder, where no
             // target.txt exists yet.
             EXPECT_EQ(::symlink("target.txt", d.File("link.txt").c_str()), 0);
             return d.File("link.txt");
         }},
        {"a file without write permission",
         [](const TTempDir& d) {
             WriteTestFile(d.File("f.txt"), "keep");
             ::chmod(d.File("f.txt").c_str(), 0444);
             return d.File("f.txt");
         }},
        {"a folder", [](const TTempDir& d) { return d.Path(); }},
        {"a file in no folder", [](const TTempDir& d) { return d.File("no/f.txt"); }},
        {"another user's file",
         [](const TTempDir& d) {
             WriteTestFile(d.File("f.txt"), "theirs, and longer");
             ::chmod(d.File("f.txt").c_str(), 0666);
             // Only root can hand the file to uid and gid 65534. For any other user the file stays
             // their own.
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(d.File("f.txt").c_str(), 65534, 65534), 0);
             }
             return d.File("f.txt");
         }},
    };
    // The pieces include an embedded NUL and an empty write, which the streaming writer must pass
    // through without loss.
    const std::string pieces[] = {"first line\r\n", std::string("a\0b", 3), "", "last"};
    for (const auto& [what, prepare] : cases) {
        TTempDir whole, streamed;
        const std::string wholeFile = prepare(whole), streamedFile = prepare(streamed);
        std::string error;
        try {
            WriteFileAtomically(wholeFile, pieces[0] + pieces[1] + pieces[2] + pieces[3]);
        } catch (const EFileError& e) {
            error = e.Message();
        }
        // Captured before error is cleared, because the same variable is reused for the streamed
        // run.
        const TWriteOutcome expected = OutcomeOf(whole, wholeFile, error);
        error.clear();
        try {
            TAtomicFileWriter writer(streamedFile);
            for (const auto& piece : pieces)
                writer.Write(piece);
            writer.Commit();
        } catch (const EFileError& e) {
            error = e.Message();
        }
        EXPECT_EQ(OutcomeOf(streamed, streamedFile, error), expected) << what;
    }
}

TEST(AtomicFileWriter, JudgesTheFileAgainWhenItCommits) {
    TTempDir dir;
    const std::string file = dir.File("f.txt"), link = dir.File("g.txt");
    WriteTestFile(file, "old");
    {
        // A hard link made while the content comes: the file is rewritten in place.
        TAtomicFileWriter writer(file);
        writer.Write("new");
        // The second link appears after construction but before Commit. Commit must see it and
        // rewrite f.txt in place, so g.txt shows the new content and no temporary name remains.
        ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        writer.Commit();
    }
    EXPECT_EQ(ReadTestFile(link), "new");
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"f.txt", "g.txt"}));
    {
        // A file made read-only meanwhile is left as it is.
        TAtomicFileWriter writer(file);
        writer.Write("newer");
        ::chmod(file.c_str(), 0444);
        EXPECT_THROW(writer.Commit(), EFileError);
    }
    EXPECT_EQ(ReadTestFile(file), "new");
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"f.txt", "g.txt"}));
}

// Each piece can end on "\r" just before a "\n" in the next echo. In the last case the writes
// carry the breaks \r, \r\n and \n, three in all. The file drops the final one, giving "\r\n\r\n".
TEST_F(StreamedOutputTest, ABreakSplitBetweenTwoWritesIsConvertedAsOne) {
    struct {
        const char* Code;
        const char* CrLf;
        const char* Lf;
    } cases[] = {
        {R"(<?php echo "a\r"; echo "\nb"; ?>)", "a\r\nb", "a\nb"},
        {R"(<?php echo "a\r"; echo "\r\n"; echo "b\n"; ?>)", "a\r\n\r\nb", "a\n\nb"},
        {R"(<?php echo "a"; echo "\r"; ?>)", "a", "a"},
        {R"(<?php echo "x\n"; echo "\n"; echo "\r"; echo "\ny\r"; echo "z"; ?>)",
         "x\r\n\r\n\r\ny\r\nz", "x\n\n\ny\nz"},
        {R"(<?php echo "\r"; echo "\r"; echo "\n"; echo "\n"; ?>)", "\r\n\r\n", "\n\n"},
    };
    const std::string out = Dir.File("out.txt");
    for (const auto& c : cases) {
        const std::string code = Template(c.Code);
        const auto printed = RunProcess(kPlintor, {"--run", "--template", code});
        ASSERT_EQ(printed.ExitStatus, 0) << printed.Stderr;
        for (const bool lf : {false, true}) {
            std::vector<std::string> args{"--run", "--template", code, "--output", out};
            if (lf)
                args.insert(args.end(), {"--line-breaks", "lf"});
            const auto r = RunProcess(kPlintor, args);
            EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
            EXPECT_EQ(ReadTestFile(out), lf ? c.Lf : c.CrLf) << c.Code;
            EXPECT_EQ(ReadTestFile(out), NormalizeLineBreaks(printed.Stdout, lf ? "\n" : "\r\n"));
        }
    }
}

TEST_F(StreamedOutputTest, AFailedRunAfterTenMegabytesLeavesTheFileAndReportsAllItPrinted) {
    // 100000 lines averaging about 95 characters print more than 9 MB, with mixed breaks in the
    // second half. The call to the undefined function missing() then makes the run fail.
    const std::string code =
        Template("<?php for ($i = 0; $i < 100000; $i++) { echo str_repeat('x', $i % 190), "
                 "$i < 50000 ? \"\\n\" : [\"\\r\\n\", \"\\n\", \"\\r\"][$i % 3]; } missing(); ?>");
    const auto printed = RunProcess(kPlintor, {"--run", "--template", code});
    EXPECT_EQ(printed.ExitStatus, 1);
    ASSERT_GT(printed.Stdout.size(), 9u * 1000 * 1000);
    // The error message is printed into the standard output itself, after the generated text.
    ASSERT_NE(printed.Stdout.find("Call to undefined function missing()"), std::string::npos);

    const std::string out = Dir.File("out.txt");
    WriteTestFile(out, "previous");
    auto r = RunProcess(kPlintor, {"--run", "--template", code, "--output", out});
    EXPECT_EQ(r.ExitStatus, 1);
    // With --output, nothing reaches standard output and the existing file keeps "previous".
    EXPECT_EQ(r.Stdout, "");
    EXPECT_EQ(ReadTestFile(out), "previous");
    // The report: the messages, then the output exactly as printed.
    ASSERT_GT(r.Stderr.size(), printed.Stdout.size());
    // The report must end with the whole printed output and one newline. The comparison therefore
    // starts printed.size() + 1 bytes before the end of standard error.
    EXPECT_TRUE(r.Stderr.compare(r.Stderr.size() - printed.Stdout.size() - 1, std::string::npos,
                                 printed.Stdout + "\n") == 0);
    // No temporary file is left beside out.txt.
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.txt", "template.php"}));

    // A file not there before is not there after.
    r = RunProcess(kPlintor, {"--run", "--template", code, "--output", Dir.File("new.txt")});
    EXPECT_EQ(r.ExitStatus, 1);
    // The output file new.txt was not created by the failed run.
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.txt", "template.php"}));
}

// 30000 lines of 100 bytes make 3,000,000 bytes, well over the 1 MiB that FullDiskAt allows for
// the block.
TEST_F(StreamedOutputTest, AFullDiskMidwayFailsTheRunAndLeavesTheFile) {
    const std::string code =
        Template("<?php for ($i = 0; $i < 30000; $i++) echo str_repeat('y', 99), \"\\n\"; ?>");
    const std::string out = Dir.File("out.txt");
    WriteTestFile(out, "previous");
    TProcessResult r;
    {
        auto full = FullDiskAt(1024 * 1024);
        r = RunProcess(kPlintor, {"--run", "--template", code, "--output", out});
    }
    EXPECT_EQ(r.ExitStatus, 1);
    // The script itself finished; only writing the file failed, and that failure alone makes the
    // exit status 1.
    EXPECT_NE(r.Stderr.find("Execute successfull"), std::string::npos) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Error: Cannot write file \"" + out + "\". File too large"),
              std::string::npos)
        << r.Stderr;
    EXPECT_EQ(ReadTestFile(out), "previous");
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.txt", "template.php"}));
}

// The sink runs in this process. The limit is set after the sink opens and holds until the block's
// end, so it applies to both the writes and the Commit.
TEST_F(StreamedOutputTest, WhatTheFullDiskRefusedIsKeptForTheReport) {
    const std::string out = Dir.File("out.txt");
    WriteTestFile(out, "previous");
    // MixedText(60000) is several hundred kilobytes, more than the 256 KiB allowed.
    const std::string text = MixedText(60000);
    // A fixed seed keeps the same piece sizes on every run. Sizes below 3000 include zero-length
    // writes.
    std::mt19937 random(7);
    char* report = nullptr;
    size_t reportSize = 0;
    {
        TOutputFileSink sink(out, false);
        auto full = FullDiskAt(256 * 1024);
        for (size_t p = 0; p < text.size();) {
            const size_t n = std::min<size_t>(random() % 3000, text.size() - p);
            sink.Write(std::string_view(text).substr(p, n));
            p += n;
        }
        try {
            sink.Commit();
            ADD_FAILURE() << "the commit reported success";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Message(), "Cannot write file \"" + out + "\". File too large");
        }
        // open_memstream collects the report in memory. report and reportSize hold their final
        // values only after fclose, and the buffer must be freed with free.
        std::FILE* memory = ::open_memstream(&report, &reportSize);
        sink.WriteAsPrinted(memory);
        std::fclose(memory);
    }
    const std::string reported(report, reportSize);
    std::free(report);
    // The report is the text as it was written, with its original line breaks, not the converted
    // file content.
    EXPECT_TRUE(reported == text) << reported.size() << " bytes reported of " << text.size();
    EXPECT_EQ(ReadTestFile(out), "previous");
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.txt"}));
}

TEST_F(StreamedOutputTest, DevStdoutIsWrittenInPlace) {
    const std::string code = Template(R"(<?php echo "a\n"; echo "b\n"; ?>)");
    // RunPiped is needed here because /dev/stdout has to be a pipe, which RunProcess does not
    // give.
    auto r = RunPiped(kPlintor, {"--run", "--template", code, "--output", "/dev/stdout"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "a\r\nb");
    // A failed run writes nothing to it; the output goes to the report.
    const std::string failing = Template(R"(<?php echo "a\n"; missing(); ?>)");
    r = RunPiped(kPlintor, {"--run", "--template", failing, "--output", "/dev/stdout"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_NE(r.Stderr.find("Execute failed"), std::string::npos) << r.Stderr;
    // The printed "a\n" appears unconverted in the report, on a line of its own.
    EXPECT_NE(r.Stderr.find("\na\n"), std::string::npos) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Call to undefined function missing()"), std::string::npos) << r.Stderr;
}

TEST_F(StreamedOutputTest, StandardOutputComesWhileTheScriptRuns) {
    const std::string go = Dir.File("go");
    // Prints 200000 bytes, then waits for the go file. Output that arrives before go exists must
    // have been streamed during the run.
    const std::string code = Template("<?php echo str_repeat('x', 200000); while (!file_exists('" +
                                      go + "')) usleep(10000); echo 'end'; ?>");
    TBackgroundProcess plintor(kPlintor, {"--run", "--template", code});
    bool seen = false;
    // Waits up to 3000 × 10 ms, that is 30 seconds, for at least 128 KiB to appear.
    for (int i = 0; i < 3000 && !seen; ++i) {
        seen = plintor.Stdout().size() >= 128 * 1024;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen) << "no output while the script waits";
    // Creating go lets the script finish.
    WriteTestFile(go, "");
    const auto r = plintor.Wait(30000);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, std::string(200000, 'x') + "end");
}

TEST_F(StreamedOutputTest, AutoSaveKeepsTheOutputWhileItIsStreamed) {
    const std::string saved = Dir.File("saved.txt");
    const std::string project = Dir.File("p.plintor");
    WriteTestFile(project, "<TProjectFile><TemplateCode>&lt;?php echo \"a\\n\", \"b\\n\"; ?&gt;"
                           "</TemplateCode><DisconnectedMode>TRUE</DisconnectedMode>"
                           "<AutoSaveOutput>TRUE</AutoSaveOutput><AutoSaveToFile>" +
                               saved + "</AutoSaveToFile></TProjectFile>");
    const auto r = RunProcess(kPlintor, {"--run", project});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    // Standard output carries the script's bytes as printed, while the auto-saved file gets CRLF
    // breaks with the final break dropped.
    EXPECT_EQ(r.Stdout, "a\nb\n");
    EXPECT_EQ(ReadTestFile(saved), "a\r\nb");
}

} // namespace
