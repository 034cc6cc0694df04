/*
 * Tests the XML persistence layer, which covers objects that save and load their published
 * properties as XML files and the key/value storage used for settings. TSample exposes one string
 * and one Boolean property, each through getter and setter lambdas that the storage calls. Tests
 * write files with SaveToFile or load them by assigning a file name, then compare the bytes
 * exactly against CRLF-ended, two-space-indented text. The tests check reading rules, Boolean
 * words, merging into existing files, malformed input, read-only targets, where the settings file
 * goes and the modes of new folders. EscapedByRule and DecodedByRule restate the escaping rules a
 * byte at a time so that random texts can be checked against the storage's own output.
 */
#include "persistence/XMLObjects.h"

#include "base/ExceptionsU.h"
#include "base/ScopeGuardU.h"
#include "base/SysUtilsU.h"
#include "persistence/ProjectFileU.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A small object with one property of each kind, for the storage rules.
class TSample : public TXMLObject {
public:
    TSample() = default;
    // Assigning a file name loads the file at once, so constructing with a name fills Text and
    // Flag from the file when it holds them; the reading tests rely on this.
    explicit TSample(const std::string& fileName) { AssignFileName(fileName); }
    const char* ClassName() const override { return "TSample"; }
    // The list is a function-local static, built once and shared by every TSample. Each entry
    // pairs a name and a kind with a getter and a setter that cast the base object back to
    // TSample. New elements are written in this order, Text then Flag, as the o.xml expectation
    // shows.
    const std::vector<TPublishedProperty>& PublishedProperties() const override {
        static const std::vector<TPublishedProperty> properties{
            {"Text", TPublishedProperty::pkString,
             [](const TCustomXMLObject& o) -> TPropertyValue {
                 return static_cast<const TSample&>(o).Text;
             },
             [](TCustomXMLObject& o, const TPropertyValue& v) {
                 // std::get throws if the stored variant holds the other alternative, so the
                 // declared kind must match what the setter takes.
                 static_cast<TSample&>(o).Text = std::get<std::string>(v);
             }},
            {"Flag", TPublishedProperty::pkBoolean,
             [](const TCustomXMLObject& o) -> TPropertyValue {
                 return static_cast<const TSample&>(o).Flag;
             },
             [](TCustomXMLObject& o, const TPropertyValue& v) {
                 static_cast<TSample&>(o).Flag = std::get<bool>(v);
             }},
        };
        return properties;
    }
    // These defaults differ from anything a read would produce, so a test can tell a property left
    // alone ("unchanged", true) from one that was read.
    std::string Text = "unchanged";
    bool Flag = true;
};

// Every written document starts with this declaration, and every line ends in CRLF; the
// byte-for-byte comparisons below depend on both.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

TEST(XMLObjects, FreshProjectFileByteForByte) {
    TTempDir dir;
    TProjectFile project;
    project.SaveToFile(dir.File("p.plintor"));
    // A fresh project writes every property: empty strings as self-closing elements and Booleans
    // as the words TRUE or FALSE.
    EXPECT_EQ(ReadTestFile(dir.File("p.plintor")), kDecl +
                                                      "<TProjectFile>\r\n"
                                                      "  <Properties/>\r\n"
                                                      "  <DisconnectedMode>FALSE</DisconnectedMode>\r\n"
                                                      "  <TemplateCode/>\r\n"
                                                      "  <AdapterName/>\r\n"
                                                      "  <ConnectionString/>\r\n"
                                                      "  <AutoSaveOutput>FALSE</AutoSaveOutput>\r\n"
                                                      "  <AutoSaveToFile/>\r\n"
                                                      "</TProjectFile>\r\n");
    struct stat st {};
    ::stat(dir.File("p.plintor").c_str(), &st);
    // Only the permission bits are compared; 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a project file is its owner's alone";
}

TEST(XMLObjects, ValuesRoundTripByteForByte) {
    TTempDir dir;
    // Each value stresses escaping: CRLF line ends, leading and trailing spaces, bytes above 0x7F,
    // text that already looks like a reference, markup characters, a tab, a control byte and the
    // empty string.
    const std::vector<std::string> values{
        "line one\r\nline two\r\n", "  padded  ", "\xE0 and \xFF", "&lt; stays &lt;",
        "<tag attr=\"x\"> & 'q'", "\t", std::string(1, '\x01'), ""};
    for (const auto& value : values) {
        TSample out;
        out.Text = value;
        out.SaveToFile(dir.File("v.xml"));
        // Reading into a separate object proves that the value came from the file rather than from
        // memory.
        TSample in(dir.File("v.xml"));
        EXPECT_EQ(in.Text, value);
    }
    TSample out;
    out.Text = "a\r\nb\xE0<&";
    // Worked example: in "a\r\nb\xE0<&" the CRLF stays raw, byte 0xE0 becomes &#xE0;, < becomes
    // &lt; and & becomes &amp;.
    EXPECT_EQ(out.GetXMLText(), kDecl + "<TSample>\r\n  <Text>a\r\nb&#xE0;&lt;&amp;</Text>\r\n"
                                        "  <Flag>TRUE</Flag>\r\n</TSample>\r\n");
}

TEST(XMLObjects, ReadingRules) {
    // Each case gives a file body and the Text expected after loading it. In the first case, &LT;
    // and &Amp; decode regardless of case, while &nbsp; and a bare & stay literal, and both &#x41;
    // and &#66; give letters. The value "unchanged" marks files from which no property is read.
    struct Case {
        const char* Name;
        std::string File;
        std::string Text;
    } cases[] = {
        {"named references ignore case, others are literal",
         "<TSample><Text>&LT;&Amp;&quot;&apos;&gt; &nbsp; & &#x41;&#66;&#xe0;</Text></TSample>",
         "<&\"'> &nbsp; & AB\xE0"},
        {"decoded once", "<TSample><Text>&amp;lt;</Text></TSample>", "&lt;"},
        {"white space kept", "<TSample><Text>\r\n  x  \r\n</Text></TSample>", "\r\n  x  \r\n"},
        {"only white space", "<TSample><Text>   </Text></TSample>", "   "},
        {"empty element", "<TSample><Text/></TSample>", ""},
        {"child names ignore case", "<TSample><TEXT>up</TEXT></TSample>", "up"},
        {"byte-order mark and blank lines",
         "\xEF\xBB\xBF\r\n\r\n<?xml version=\"1.0\"?><TSample><Text>bom</Text></TSample>", "bom"},
        {"comments, attributes, CDATA, doctype",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE TSample>\n<!-- hand-edited -->\n"
         "<TSample kind=\"x\"><Text a=\"1\">a<!-- c -->b<![CDATA[<&c>]]></Text></TSample>",
         "ab<&c>"},
        {"root of another name leaves the property", "<Other><Text>x</Text></Other>", "unchanged"},
        {"root name is case-sensitive", "<tsample><Text>x</Text></tsample>", "unchanged"},
        {"zero-length file", "", "unchanged"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        WriteTestFile(dir.File("r.xml"), c.File);
        // A TSample is constructed anew for each case, so a value left over from an earlier file
        // cannot pass the check.
        TSample in(dir.File("r.xml"));
        EXPECT_EQ(in.Text, c.Text) << c.Name;
    }
    // A missing file is not an error: nothing is loaded and the default stays.
    TSample missing(dir.File("missing.xml"));
    EXPECT_EQ(missing.Text, "unchanged");
}

TEST(XMLObjects, BooleanWords) {
    // The cases show the rule. TRUE, true, Yes, y, 1, -1 and 12 read as true; FALSE, no, N, 0, the
    // empty string, maybe, T and 1x read as false. So any whole number other than zero counts as
    // true, and an unrecognised word counts as false.
    struct Case {
        const char* Text;
        bool Value;
    } cases[] = {{"TRUE", true},   {"true", true},  {"Yes", true}, {"y", true},   {"1", true},
                 {"-1", true},     {"FALSE", false}, {"no", false}, {"N", false},  {"0", false},
                 {"", false},      {"maybe", false}, {"T", false},  {"12", true}, {"1x", false}};
    TTempDir dir;
    for (const auto& c : cases) {
        WriteTestFile(dir.File("b.xml"), std::string("<TSample><Flag>") + c.Text + "</Flag></TSample>");
        TSample in;
        // Starting from the opposite value proves that the load really set the flag.
        in.Flag = !c.Value;
        in.AssignFileName(dir.File("b.xml"));
        EXPECT_EQ(in.Flag, c.Value) << c.Text;
    }
    WriteTestFile(dir.File("b.xml"), "<TSample><Text>t</Text></TSample>");
    TSample in;
    in.Flag = true;
    in.AssignFileName(dir.File("b.xml"));
    // A property whose element is absent is not reset to false.
    EXPECT_TRUE(in.Flag) << "a missing Boolean element leaves the property as it was";
}

TEST(XMLObjects, SavingIntoAnExistingFileKeepsItsElementsAndPrologue) {
    TTempDir dir;
    WriteTestFile(dir.File("e.xml"),
                  "<?xml version=\"1.1\" encoding=\"utf-8\" standalone=\"yes\"?>\n<!-- note -->\n"
                  "<TSample>\n  <Extra>keep</Extra>\n  <Flag>no</Flag>\n</TSample>\n");
    TSample out;
    out.Text = "new";
    // Saving into an existing file rewrites the parsed tree. The declaration and comment are kept,
    // the unknown Extra element stays, Flag is updated in place, the missing Text is appended, and
    // every line end becomes CRLF.
    out.SaveToFile(dir.File("e.xml"));
    EXPECT_EQ(ReadTestFile(dir.File("e.xml")),
              "<?xml version=\"1.1\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<!-- note -->\r\n"
              "<TSample>\r\n  <Extra>keep</Extra>\r\n  <Flag>TRUE</Flag>\r\n  <Text>new</Text>\r\n"
              "</TSample>\r\n");

    // A declaration value that held a double quote inside single quotes reads back.
    TXMLFileStorage odd;
    // With FlushOnDestroy off, these in-memory storages write nothing when they go out of scope.
    odd.FlushOnDestroy = false;
    // The single-quoted value contains a double quote, so AsText has to quote it in a way a second
    // parse accepts and reproduces exactly.
    odd.LoadFromText("<?xml version='1\"0'?><a/>", "odd.xml");
    TXMLFileStorage again;
    again.FlushOnDestroy = false;
    EXPECT_NO_THROW(again.LoadFromText(odd.AsText(), "again.xml")) << odd.AsText();
    EXPECT_EQ(again.AsText(), odd.AsText());

    // A file of another root gets an element named after the class inside it.
    WriteTestFile(dir.File("o.xml"), "<Other><Keep/></Other>");
    // When the root has another name, the object is written as a child element named after
    // ClassName, and a later load finds it there.
    out.SaveToFile(dir.File("o.xml"));
    EXPECT_EQ(ReadTestFile(dir.File("o.xml")),
              kDecl + "<Other>\r\n  <Keep/>\r\n  <TSample>\r\n    <Text>new</Text>\r\n"
                      "    <Flag>TRUE</Flag>\r\n  </TSample>\r\n</Other>\r\n");
    TSample in(dir.File("o.xml"));
    EXPECT_EQ(in.Text, "new");
}

TEST(XMLObjects, FileNamesAndFolders) {
    TTempDir dir;
    TSample out;
    // A name without an extension gets ".xml" and its missing folders are created. The object
    // keeps no file name afterwards, so Load and Save have nothing to open.
    out.SaveToFile(dir.File("deep/er/noext"));
    EXPECT_TRUE(TestFileExists(dir.File("deep/er/noext.xml")));
    EXPECT_FALSE(TestFileExists(dir.File("deep/er/noext")));
    EXPECT_EQ(out.ObjectFileName(), "");
    try {
        out.Load();
        FAIL();
    } catch (const Exception& e) {
        // The message is the fixed text followed by the file name, which is empty here.
        EXPECT_EQ(e.Message(), "Invalid file name ");
    }
    EXPECT_THROW(out.Save(), Exception);
}

TEST(XMLObjects, ReadOnlyTargetIsLeftUnchangedSilently) {
    TTempDir dir;
    const std::string name = dir.File("ro.xml");
    WriteTestFile(name, "<TSample><Text>old</Text></TSample>");
    ::chmod(name.c_str(), 0444);
    TSample out;
    out.Text = "new";
    // Saving over a file without write permission neither throws nor writes; the storage marks
    // itself read-only instead.
    out.SaveToFile(name);
    EXPECT_EQ(ReadTestFile(name), "<TSample><Text>old</Text></TSample>");
    EXPECT_TRUE(out.Storage().ReadOnly());
}

TEST(XMLObjects, MalformedFilesFailNamingFileAndLine) {
    // Each case must throw EXMLError with the file path and the line in its message, either "line
    // N" or, where only the form is checked, "(line ".
    struct Case {
        const char* Name;
        const char* File;
        const char* Line;
    } cases[] = {
        {"text before the first tag", "junk<TSample/>", "line 1"},
        {"mismatched tag", "<TSample>\n<Text>x</Txet>\n</TSample>", "line 2"},
        {"unclosed root", "<TSample>\n<Text>x</Text>\n", "(line "},
        {"two roots", "<TSample/>\n<TSample/>", "line 2"},
        {"bad declaration", "<?xml version=\"1.0\"\n<TSample/>", "(line "},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        WriteTestFile(dir.File("bad.xml"), c.File);
        try {
            TSample in(dir.File("bad.xml"));
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EXMLError& e) {
            EXPECT_NE(e.Message().find(dir.File("bad.xml")), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.Line), std::string::npos) << c.Name << ": " << e.Message();
        }
        // Saving over it fails before anything is written.
        TSample out;
        // SaveToFile parses the existing file first, so a malformed file throws the same error and
        // its bytes are left as they were.
        EXPECT_THROW(out.SaveToFile(dir.File("bad.xml")), EXMLError) << c.Name;
        EXPECT_EQ(ReadTestFile(dir.File("bad.xml")), c.File);
    }
}

TEST(XMLStorage, SettingsKeyWithReloadAndFlush) {
    TTempDir dir;
    {
        TXMLFileStorage settings;
        settings.Location = TXMLFileStorage::flCustom;
        settings.SetRootNodeName("Configuration");
        // AutoFlush writes the file after each change; AutoReload reads it again when it changed
        // on disk before the next access.
        settings.AutoFlush = true;
        settings.AutoReload = true;
        settings.SetFileName(dir.File("Plintor.config.xml"));
        // Reading an absent key returns the default that was passed in.
        EXPECT_EQ(settings.ReadString("LAST_OPENED_PROJECT", "none"), "none");
        settings.WriteString("LAST_OPENED_PROJECT", "/home/ann/p.plintor");
        EXPECT_EQ(ReadTestFile(dir.File("Plintor.config.xml")),
                  kDecl + "<Configuration>\r\n  <LAST_OPENED_PROJECT>/home/ann/p.plintor"
                          "</LAST_OPENED_PROJECT>\r\n</Configuration>\r\n");
        // Another writer changes the file; AutoReload reads it again before the next access.
        WriteTestFile(dir.File("Plintor.config.xml"),
                      "<Configuration><LAST_OPENED_PROJECT>x</LAST_OPENED_PROJECT></Configuration>");
        EXPECT_EQ(settings.ReadString("LAST_OPENED_PROJECT", ""), "x");
    }
    // The destructor flushes again in the storage's own format, so the other writer's compact text
    // comes back with the declaration, CRLF ends and indentation.
    EXPECT_EQ(ReadTestFile(dir.File("Plintor.config.xml")),
              kDecl + "<Configuration>\r\n  <LAST_OPENED_PROJECT>x</LAST_OPENED_PROJECT>\r\n"
                      "</Configuration>\r\n")
        << "flushed once more on destruction";
    TXMLFileStorage names;
    // A key with a space is rejected, while "a*b" is accepted and found again under "A_B". So the
    // * was stored as _, and lookup ignores case.
    EXPECT_THROW(names.WriteString("with space", "x"), EXMLError);
    names.WriteString("a*b", "x");
    EXPECT_EQ(names.ReadString("A_B", ""), "x");
}

using TRestoreGuard = TScopeGuard<std::function<void()>>;

// Puts an environment variable back as it was, set or not, when the guard ends.
TRestoreGuard RestoreEnvironmentVariableLater(const char* name) {
    // The old value is captured by value in the lambda, so it survives later changes to the
    // environment.
    std::optional<std::string> old;
    if (const char* value = std::getenv(name))
        old = value;
    // When the guard ends it puts back the old value, or removes the variable if it was unset
    // before.
    return TRestoreGuard([name, old] {
        if (old)
            ::setenv(name, old->c_str(), 1);
        else
            ::unsetenv(name);
    });
}

// Returns the permission and special bits, or -1 when the path does not exist. The tests use -1 to
// show that a folder was not created.
int FolderMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// What SettingsFileName gives for programDir, asked by a user who may not write programDir.
// The folder is made read-only; root may write it all the same, so as root the question is
// asked by a child process that has become "nobody". Empty when that user cannot be had.
std::optional<std::string> SettingsFileNameWithoutWriteAccess(const std::string& parent,
                                                              const std::string& programDir) {
    ::chmod(programDir.c_str(), 0555);
    // Without root, chmod 0555 already denies write access, so this process can ask directly.
    if (::geteuid() != 0)
        return SettingsFileName(programDir);
    // "nobody" has to reach the folder to find it read-only rather than out of reach.
    ::chmod(parent.c_str(), 0755);
    // The child sends its answer through a pipe, so the parent's own user and groups stay
    // untouched.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        const gid_t nobodyGroup = 65534;
        const uid_t nobody = 65534;
        // The single byte 0x01 means failure: either dropping privileges failed or the folder was
        // still writable.
        std::string answer = "\x01";
        // Supplementary groups are cleared first, then the group is set, then the user; once
        // setuid succeeds the process can no longer change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setgid(nobodyGroup) == 0 && ::setuid(nobody) == 0 &&
            ::access(programDir.c_str(), W_OK) != 0)
            answer = SettingsFileName(programDir);
        // The exit status is 0 only when the whole answer was written. _exit leaves the parent's
        // exit handlers and test teardown unrun in the child.
        ssize_t written = ::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(written == ssize_t(answer.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    // Reading continues to end of file and retries on EINTR, because the answer may arrive in
    // several pieces.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            answer.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An abnormal exit, a nonzero status or the failure byte all give nullopt, so callers skip the
    // test instead of failing it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer == "\x01")
        return std::nullopt;
    return answer;
}

// Each test gets a fresh HOME inside a temporary directory, an unset XDG_CONFIG_HOME and a
// writable program folder.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        Home = Dir.File("home");
        ASSERT_EQ(::mkdir(Home.c_str(), 0755), 0);
        ::setenv("HOME", Home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        Program = Dir.File("program");
        ASSERT_EQ(::mkdir(Program.c_str(), 0755), 0);
    }

    TTempDir Dir;
    // Members are initialised in declaration order, so the guards capture the environment before
    // SetUp changes it. They are destroyed in reverse order, restoring the environment before Dir
    // is removed.
    const TRestoreGuard RestoreHome = RestoreEnvironmentVariableLater("HOME");
    const TRestoreGuard RestoreXdgConfigHome = RestoreEnvironmentVariableLater("XDG_CONFIG_HOME");
    std::string Home;
    std::string Program;
};

TEST_F(SettingsFile, BesideTheProgramWhenItsFolderIsWritable) {
    EXPECT_EQ(SettingsFileName(Program), Program + "/Plintor.config.xml");
    ::setenv("XDG_CONFIG_HOME", Dir.File("config").c_str(), 1);
    EXPECT_EQ(SettingsFileName(Program), Program + "/Plintor.config.xml");
    // SettingsFileName only chooses a path; it creates no file.
    EXPECT_FALSE(TestFileExists(Program + "/Plintor.config.xml")) << "nothing written yet";
}

TEST_F(SettingsFile, AnotherUsersFolderIsNotUsedEvenWhenWritable) {
    // As an installed program's folder is root's: root may write it, but it is the package's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    // As root, the folder goes to uid and gid 65534 and becomes world-writable. The per-user path
    // is still chosen, because the folder does not belong to the caller.
    ASSERT_EQ(::chown(Program.c_str(), 65534, 65534), 0);
    ::chmod(Program.c_str(), 0777);
    EXPECT_EQ(SettingsFileName(Program), Home + "/.config/Plintor/Plintor.config.xml");
    // A settings file already there is used.
    WriteTestFile(Program + "/Plintor.config.xml", "<Configuration/>");
    // A settings file already beside the program takes precedence over the ownership rule.
    EXPECT_EQ(SettingsFileName(Program), Program + "/Plintor.config.xml");
}

TEST_F(SettingsFile, TheRunningProgramsFolder) {
    // The test program's own folder is the build's, which the build's user may write.
    const std::string dir = ExecutableDir();
    ASSERT_EQ(::access(dir.c_str(), W_OK), 0);
    EXPECT_EQ(SettingsFileName(), dir + "/Plintor.config.xml");
}

TEST_F(SettingsFile, ReadOnlyProgramFolderUsesXdgConfigHome) {
    ::setenv("XDG_CONFIG_HOME", Dir.File("config").c_str(), 1);
    auto name = SettingsFileNameWithoutWriteAccess(Dir.Path(), Program);
    if (!name)
        GTEST_SKIP() << "running as root and cannot act as a user without write access";
    // An absolute XDG_CONFIG_HOME is used instead of HOME/.config.
    EXPECT_EQ(*name, Dir.File("config") + "/Plintor/Plintor.config.xml");
}

TEST_F(SettingsFile, ReadOnlyProgramFolderWithoutXdgConfigHomeUsesDotConfig) {
    // An unset, empty or relative XDG_CONFIG_HOME is ignored, and the path falls back to
    // HOME/.config.
    for (const char* value : {"<unset>", "", "relative/config"}) {
        if (std::string(value) == "<unset>")
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", value, 1);
        auto name = SettingsFileNameWithoutWriteAccess(Dir.Path(), Program);
        if (!name)
            GTEST_SKIP() << "running as root and cannot act as a user without write access";
        EXPECT_EQ(*name, Home + "/.config/Plintor/Plintor.config.xml")
            << "XDG_CONFIG_HOME " << value;
    }
}

TEST_F(SettingsFile, TheSettingsFolderIsCreatedForTheUserAloneWhenWritten) {
    const std::string name = Home + "/.config/Plintor/Plintor.config.xml";
    {
        // Restored after the storage's last flush, which the mask is for.
        const auto restoreMask = MakeScopeGuard([oldMask = ::umask(022)] { ::umask(oldMask); });
        TXMLFileStorage settings;
        settings.Location = TXMLFileStorage::flCustom;
        settings.SetRootNodeName("Configuration");
        settings.AutoFlush = true;
        // New folders along the path get mode 0700; folders that already exist keep their mode.
        settings.NewFolderMode = 0700;
        settings.SetFileName(name);
        EXPECT_EQ(settings.ReadString("LAST_OPENED_PROJECT", "none"), "none");
        EXPECT_EQ(FolderMode(Home + "/.config"), -1) << "reading creates nothing";
        settings.WriteString("LAST_OPENED_PROJECT", "/home/ann/p.plintor");
    }
    EXPECT_NE(ReadTestFile(name).find("/home/ann/p.plintor"), std::string::npos);
    EXPECT_EQ(FolderMode(Home + "/.config"), 0700);
    EXPECT_EQ(FolderMode(Home + "/.config/Plintor"), 0700);
    EXPECT_EQ(FolderMode(Home), 0755) << "an existing folder keeps its mode";
}

TEST_F(SettingsFile, AFolderThatCannotBeCreatedIsReported) {
    // A file where the folder should be: nobody can create the folder, root neither.
    WriteTestFile(Home + "/.config", "not a folder");
    TXMLFileStorage settings;
    settings.Location = TXMLFileStorage::flCustom;
    settings.NewFolderMode = 0700;
    std::string reported;
    // The error reaches OnError instead of being thrown, and Flush returns false.
    settings.OnError = [&](const std::string& message) { reported = message; };
    settings.SetFileName(Home + "/.config/Plintor/Plintor.config.xml");
    settings.WriteString("LAST_OPENED_PROJECT", "x");
    EXPECT_FALSE(settings.Flush());
    EXPECT_NE(reported.find("Cannot create folder \"" + Home + "/.config/Plintor\""),
              std::string::npos)
        << reported;
    EXPECT_EQ(ReadTestFile(Home + "/.config"), "not a folder");
    // Turned off so that the destructor does not try the failing write again.
    settings.FlushOnDestroy = false;
}

// Escaping and decoding as the reading and writing rules state them, a byte at a time: the
// storage must give the same on any text, long runs and dense references alike.
std::string EscapedByRule(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        char ref[8];
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (c >= 0x80) {
                std::snprintf(ref, sizeof ref, "&#x%02X;", c);
                out += ref;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// A & starts a reference only when a ; follows within twelve bytes and the body is a known name in
// any case, or a number from 1 to 0x10FFFF. Otherwise the & is kept as a literal and scanning goes
// on at the next byte.
std::string DecodedByRule(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // A reference ends at a ";" among the next twelve bytes.
        size_t semi = std::string::npos;
        // The bound rejects long bodies. In "&#12345678901;" the ; sits thirteen bytes after the
        // &, so the text stays literal.
        for (size_t k = i + 1; k < text.size() && k <= i + 12; ++k)
            if (text[k] == ';') {
                semi = k;
                break;
            }
        std::string body = semi == std::string::npos ? "" : text.substr(i + 1, semi - i - 1);
        std::string lower;
        for (char c : body)
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        std::string decoded;
        const std::pair<const char*, char> named[] = {
            {"quot", '"'}, {"amp", '&'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}};
        for (const auto& [name, c] : named)
            if (semi != std::string::npos && lower == name)
                decoded = std::string(1, c);
        // After folding to lowercase, "#x" is followed by hex digits and "#" by decimal digits;
        // "#x;" and "#;" have no digits and are kept literal.
        if (semi != std::string::npos && lower.size() > 1 && lower[0] == '#') {
            const bool hex = lower[1] == 'x';
            const std::string digits = lower.substr(hex ? 2 : 1);
            const bool valid = !digits.empty() &&
                               digits.find_first_not_of(hex ? "0123456789abcdef" : "0123456789") ==
                                   std::string::npos;
            // The twelve-byte limit leaves at most eleven decimal or ten hex digits, so stoull
            // always fits the value in 64 bits.
            const unsigned long long value = valid ? std::stoull(digits, nullptr, hex ? 16 : 10) : 0;
            if (valid && value > 0 && value <= 0x10FFFF) {
                // Values up to 0xFF become one raw byte, so &#xe0; gives byte 0xE0 rather than
                // UTF-8. Larger values become two to four UTF-8 bytes; for example, 0x1F600
                // becomes F0 9F 98 80.
                if (value <= 0xFF) {
                    decoded = std::string(1, char(value));
                } else if (value < 0x800) {
                    decoded = {char(0xC0 | (value >> 6)), char(0x80 | (value & 0x3F))};
                } else if (value < 0x10000) {
                    decoded = {char(0xE0 | (value >> 12)), char(0x80 | ((value >> 6) & 0x3F)),
                               char(0x80 | (value & 0x3F))};
                } else {
                    decoded = {char(0xF0 | (value >> 18)), char(0x80 | ((value >> 12) & 0x3F)),
                               char(0x80 | ((value >> 6) & 0x3F)), char(0x80 | (value & 0x3F))};
                }
            }
        }
        if (decoded.empty()) {
            out += '&';
        } else {
            out += decoded;
            // Moves i to the semicolon; the loop's increment then steps past it.
            i = semi;
        }
    }
    return out;
}

// Texts of runs and references in any mix, of lengths around the sixteen-byte blocks and the
// counting rounds of the fast ways.
std::string RandomText(std::mt19937& random, bool asStored) {
    static const std::vector<std::string> pieces = {
        "a", "text ", "0123456789abcdef", "<", ">", "&", "\"", "'", ";", "\xE0", "\xFF", "\x7F",
        std::string(1, '\0'), "\r\n", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&LT;",
        "&Amp;", "&#65;", "&#x41;", "&#xe0;", "&#0;", "&#1114111;", "&#x110000;", "&#x;",
        "&#;", "&nbsp;", "&lt", "&#x1F600;", "&#12345678901;"};
    std::string text;
    // A quarter of the texts get a long length of up to 2500 bytes; the rest get up to 70 bytes.
    const size_t length = std::uniform_int_distribution<size_t>(0, 3)(random) == 0
                              ? std::uniform_int_distribution<size_t>(0, 2500)(random)
                              : std::uniform_int_distribution<size_t>(0, 70)(random);
    while (text.size() < length) {
        const std::string& piece = pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        // What a well-formed file holds between tags: no raw "<", and "&" only as written.
        if (asStored && (piece == "<" || piece[0] == '\0'))
            continue;
        text += piece;
    }
    return text;
}

TEST(XMLStorage, SameAsTheRulesOnRandomTexts) {
    // A fixed seed makes a reported case number point at the same text on every run.
    std::mt19937 random(20240611);
    for (int i = 0; i < 3000; ++i) {
        const std::string value = RandomText(random, false);
        TXMLFileStorage written;
        written.FlushOnDestroy = false;
        written.WriteString("Value", value);
        const std::string expected =
            kDecl + "<Configuration>\r\n" +
            (value.empty() ? "  <Value/>\r\n" : "  <Value>" + EscapedByRule(value) + "</Value>\r\n") +
            "</Configuration>\r\n";
        ASSERT_EQ(written.AsText(), expected) << "case " << i;

        const std::string stored = RandomText(random, true);
        TXMLFileStorage read;
        read.FlushOnDestroy = false;
        // The same text also goes into Other, which is never read. When the document is written,
        // Other must come back escaped again from its decoded form.
        read.LoadFromText("<Configuration><Value>" + stored + "</Value><Other>" + stored +
                              "</Other></Configuration>",
                          "random.xml");
        ASSERT_EQ(read.ReadString("Value", "none"), DecodedByRule(stored)) << "case " << i;
        // A value not read is written back as decoded and escaped again.
        read.WriteString("Value", "x");
        ASSERT_EQ(read.AsText(), kDecl + "<Configuration>\r\n  <Value>x</Value>\r\n" +
                                     (stored.empty() ? "  <Other/>\r\n"
                                                     : "  <Other>" + EscapedByRule(DecodedByRule(stored)) +
                                                           "</Other>\r\n") +
                                     "</Configuration>\r\n")
            << "case " << i;
    }
}

// A document of several megabytes goes to the disk in pieces while it is escaped: the file
// holds exactly the text AsText gives, whatever falls on the pieces' edges (a reference, a
// byte above 0x7F), and a file that may not be written keeps its old content.
TEST(XMLStorage, LargeDocumentWrittenInPiecesIsTheWholeText) {
    TTempDir dir;
    const std::string file = dir.File("large.xml");
    std::string large;
    for (size_t i = 0; large.size() < 3 * 1024 * 1024 + 7; ++i)
        large += (i % 97 == 0) ? std::string("&<\xC3\xA9>\"") : std::string("abcdefghij", 1 + i % 10);
    {
        TXMLFileStorage storage;
        storage.FlushOnDestroy = false;
        storage.Location = TXMLFileStorage::flCustom;
        storage.SetFileName(file);
        storage.WriteString("First", large);
        storage.WriteString("Nested/Second", large.substr(1));
        storage.WriteString("Last", "x");
        ASSERT_TRUE(storage.Flush());
        // The file must equal AsText byte for byte.
        EXPECT_EQ(ReadTestFile(file), storage.AsText());
    }
    TXMLFileStorage reread;
    reread.FlushOnDestroy = false;
    reread.Location = TXMLFileStorage::flCustom;
    reread.SetFileName(file);
    EXPECT_EQ(reread.ReadString("First", ""), large);
    EXPECT_EQ(reread.ReadString("Nested/Second", ""), large.substr(1));

    const std::string before = ReadTestFile(file);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    TXMLFileStorage refused;
    refused.FlushOnDestroy = false;
    refused.Location = TXMLFileStorage::flCustom;
    refused.SetFileName(file);
    refused.WriteString("First", "changed");
    // A refused flush returns false, and the file still holds exactly what it held before.
    EXPECT_FALSE(refused.Flush());
    EXPECT_EQ(ReadTestFile(file), before);
}

} // namespace
