/*
 * Tests saving and loading projects through a TFakeView, which holds the project fields and
 * records each setter call in Calls. The scripted dialogs collect any message boxes in Shown.
 * Saving writes an ISO-8859-1 XML document with CR LF line ends and a fixed element order, and
 * optional settings appear only when set. Loading picks the adapter by name and warns when none
 * matches, turns a missing file into an empty project, and throws EXMLError on malformed XML
 * before touching the view. The template's own encoding is checked against a byte-by-byte
 * reference on random texts.
 */
#include "persistence/ProjectFileU.h"

#include "base/ExceptionsU.h"
#include "tests/support/FakeView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sys/stat.h>

namespace {

// Declaration line that the expected bytes below begin with.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// Saves every field, compares the exact bytes, then loads them into a fresh view and checks each
// field and the order of view calls.
TEST(ProjectFile, SaveByteForByteAndLoadBack) {
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    TFakeView saved;
    saved.Lines = {"TABLE=<Customer>", "Author=Ann"};
    saved.Template = "<?php echo $TABLE; ?>\r\nText &lt;b&gt; \xE0";
    saved.AdapterIndex = 2;
    saved.Connection = "Database=/db.fdb;User_Name=SYSDBA";
    saved.NoDB = true;
    saved.AutoSave = true;
    saved.AutoSaveFile = "/tmp/out.txt";
    const std::string name = dir.File("p.plintor");
    SaveProjectToFile(saved, name);
    // The template is first encoded ("<" becomes "&lt;") and then XML-escaped, so "<?php" is
    // stored as "&amp;lt;?php" and the byte 0xE0 as "&#xE0;"; AdapterIndex 2 is stored as the name
    // TFirebird20Reader, and flags as TRUE.
    EXPECT_EQ(ReadTestFile(name),
              kDecl + "<TProjectFile>\r\n"
                      "  <Properties>TABLE=&lt;Customer&gt;\r\nAuthor=Ann\r\n</Properties>\r\n"
                      "  <DisconnectedMode>TRUE</DisconnectedMode>\r\n"
                      "  <TemplateCode>&amp;lt;?php echo $TABLE; ?&amp;gt;\r\nText &amp;lt;b&amp;gt; "
                      "&#xE0;</TemplateCode>\r\n"
                      "  <AdapterName>TFirebird20Reader</AdapterName>\r\n"
                      "  <ConnectionString>Database=/db.fdb;User_Name=SYSDBA</ConnectionString>\r\n"
                      "  <AutoSaveOutput>TRUE</AutoSaveOutput>\r\n"
                      "  <AutoSaveToFile>/tmp/out.txt</AutoSaveToFile>\r\n"
                      "</TProjectFile>\r\n");

    TFakeView loaded;
    loaded.NoDB = false; // so the load is seen to switch it on
    LoadProjectFromFile(loaded, name);
    EXPECT_EQ(loaded.Lines, saved.Lines);
    // The template's own "&lt;" comes back as "<": the stored form cannot tell them apart.
    EXPECT_EQ(loaded.Template, "<?php echo $TABLE; ?>\r\nText <b> \xE0");
    EXPECT_EQ(loaded.AdapterIndex, 2);
    EXPECT_EQ(loaded.Connection, saved.Connection);
    EXPECT_TRUE(loaded.NoDB);
    EXPECT_TRUE(loaded.AutoSave);
    EXPECT_EQ(loaded.AutoSaveFile, "/tmp/out.txt");
    EXPECT_EQ(loaded.ProjectName, name);
    // Fields are set in this order, and only after all of them do AdaptersChange and NoDBModeClick
    // run.
    EXPECT_EQ(loaded.Calls,
              (std::vector<std::string>{"Properties", "Template", "Adapter", "ProjectName",
                                        "Connection", "AutoSave", "AutoSaveFile", "NoDBMode",
                                        "AdaptersChange", "NoDBModeClick"}));
    // A matching adapter shows no box.
    EXPECT_TRUE(boxes->Shown.empty());
}

// Settings added later are elements after the seven, written only when set, removed when
// cleared, so a project that never used them stays byte for byte what it was.
TEST(ProjectFile, LaterSettingsOnlyWhenSet) {
    // First save without the later settings, to keep its bytes for comparison.
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    TFakeView view;
    view.Template = "t";
    const std::string name = dir.File("p.plintor");
    SaveProjectToFile(view, name);
    const std::string plain = ReadTestFile(name);
    EXPECT_EQ(plain.find("OutputFolder"), std::string::npos);
    EXPECT_EQ(plain.find("LineBreaks"), std::string::npos);

    view.OutputDir = "gen/src";
    view.LF = true;
    SaveProjectToFile(view, name);
    // An empty AutoSaveToFile is written self-closed, and OutputFolder then LineBreaks follow it.
    const std::string tail = "  <AutoSaveToFile/>\r\n  <OutputFolder>gen/src</OutputFolder>\r\n"
                             "  <LineBreaks>LF</LineBreaks>\r\n</TProjectFile>\r\n";
    const std::string withSettings = ReadTestFile(name);
    ASSERT_GE(withSettings.size(), tail.size());
    EXPECT_EQ(withSettings.substr(withSettings.size() - tail.size()), tail);
    TFakeView loaded;
    LoadProjectFromFile(loaded, name);
    EXPECT_EQ(loaded.OutputDir, "gen/src");
    EXPECT_TRUE(loaded.LF);

    view.OutputDir.clear();
    view.LF = false;
    SaveProjectToFile(view, name);
    // Clearing both settings brings back the exact earlier bytes.
    EXPECT_EQ(ReadTestFile(name), plain);
    // Anything but LF, in any letter case, is CR LF.
    WriteTestFile(name, "<TProjectFile><LineBreaks>lf</LineBreaks></TProjectFile>");
    LoadProjectFromFile(loaded, name);
    EXPECT_TRUE(loaded.LF);
    WriteTestFile(name, "<TProjectFile><LineBreaks>CRLF</LineBreaks></TProjectFile>");
    LoadProjectFromFile(loaded, name);
    EXPECT_FALSE(loaded.LF);
    // A file without OutputFolder resets the field instead of keeping "gen/src" from the previous
    // load.
    EXPECT_EQ(loaded.OutputDir, "");
}

TEST(ProjectFile, AdapterMatchingAndWarning) {
    TTempDir dir;
    struct Case {
        const char* Stored;
        int Selected;
        bool Warned;
    } cases[] = {{"tmysqlreader", 1, false}, {"TNoSuchReader", 0, true}, {"", 0, true}};
    for (const auto& c : cases) {
        // A new scope per case, so Shown counts only that case's boxes.
        TScopedScriptedDialogs boxes;
        WriteTestFile(dir.File("a.plintor"), std::string("<TProjectFile><AdapterName>") + c.Stored +
                                                 "</AdapterName></TProjectFile>");
        TFakeView view;
        view.AdapterIndex = 2;
        LoadProjectFromFile(view, dir.File("a.plintor"));
        EXPECT_EQ(view.AdapterIndex, c.Selected) << c.Stored;
        ASSERT_EQ(boxes->Shown.size(), c.Warned ? 1u : 0u) << c.Stored;
        if (c.Warned) {
            EXPECT_EQ(boxes->Shown[0].Kind, TShownDialog::dkInformation);
            // The message text is compared exactly as the code shows it.
            EXPECT_EQ(boxes->Shown[0].Text, "Warning: Database adapter not found. Default keept");
        }
    }
}

// A path with no file resets the fields, takes the path as project name, shows one box, and
// creates no file.
TEST(ProjectFile, NameOfNoFileGivesAnEmptyProject) {
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    TFakeView view;
    view.Lines = {"a=1"};
    view.Template = "t";
    view.NoDB = view.AutoSave = true;
    view.Connection = view.AutoSaveFile = "x";
    LoadProjectFromFile(view, dir.File("new.plintor"));
    EXPECT_TRUE(view.Lines.empty());
    EXPECT_EQ(view.Template, "");
    EXPECT_FALSE(view.NoDB);
    EXPECT_FALSE(view.AutoSave);
    EXPECT_EQ(view.Connection, "");
    EXPECT_EQ(view.ProjectName, dir.File("new.plintor"));
    EXPECT_EQ(boxes->Shown.size(), 1u);
    EXPECT_FALSE(TestFileExists(dir.File("new.plintor")));
}

TEST(ProjectFile, UnreadableProjectChangesNothing) {
    TTempDir dir;
    // Properties is never closed, so the document is malformed.
    WriteTestFile(dir.File("bad.plintor"), "<TProjectFile><Properties>x</TProjectFile>");
    TFakeView view;
    // Loading fails before any view call, so ProjectName keeps its "Untitled" default.
    EXPECT_THROW(LoadProjectFromFile(view, dir.File("bad.plintor")), EXMLError);
    EXPECT_TRUE(view.Calls.empty());
    EXPECT_EQ(view.ProjectName, "Untitled");
    // Saving over a malformed file also throws, and leaves its bytes as they were.
    EXPECT_THROW(SaveProjectToFile(view, dir.File("bad.plintor")), EXMLError);
    EXPECT_EQ(ReadTestFile(dir.File("bad.plintor")), "<TProjectFile><Properties>x</TProjectFile>");
}

TEST(ProjectFile, FailedWritesAreReportedAndLeaveTheOldFile) {
    TTempDir dir;
    TFakeView view;
    const std::string readOnly = dir.File("ro.plintor");
    WriteTestFile(readOnly, "<TProjectFile/>");
    ::chmod(readOnly.c_str(), 0444);
    try {
        SaveProjectToFile(view, readOnly);
        FAIL();
    } catch (const EFileError& e) {
        // The message names both the path and the read-only cause, and the old content survives.
        EXPECT_NE(e.Message().find(readOnly), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("read-only"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(ReadTestFile(readOnly), "<TProjectFile/>");

    // A folder that cannot be created: a file stands where it should be.
    WriteTestFile(dir.File("file"), "");
    // The parent path runs through a regular file, so the folder cannot be made.
    EXPECT_THROW(SaveProjectToFile(view, dir.File("file/sub/p.plintor")), EFileError);

    // An existing project keeps its permissions.
    const std::string shared = dir.File("shared.plintor");
    WriteTestFile(shared, "<TProjectFile/>");
    ::chmod(shared.c_str(), 0664);
    // Saving over an existing project keeps its 0664 mode.
    SaveProjectToFile(view, shared);
    struct stat st {};
    ::stat(shared.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// The schema snapshot, the table filter and the views switch are elements written only when
// set, so projects that never used them keep their bytes.
TEST(ProjectFile, SchemaSettingsOnlyWhenSet) {
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    TFakeView view;
    view.Template = "t";
    const std::string name = dir.File("p.plintor");
    SaveProjectToFile(view, name);
    const std::string plain = ReadTestFile(name);
    for (const char* element : {"SchemaFile", "TableFilter", "NoViews"})
        EXPECT_EQ(plain.find(element), std::string::npos) << element;

    // Each case sets the three settings and lists the elements expected between AutoSaveToFile and
    // the closing tag, in the order SchemaFile, TableFilter, NoViews.
    struct Case {
        std::string Schema, Filter;
        bool NoViews;
        std::string Elements;
    } cases[] = {
        {"snap/shop.json", "", false, "  <SchemaFile>snap/shop.json</SchemaFile>\r\n"},
        {"", "ORDER*,!*_LOG", false, "  <TableFilter>ORDER*,!*_LOG</TableFilter>\r\n"},
        {"", "", true, "  <NoViews>TRUE</NoViews>\r\n"},
        {"/abs/s.json", "A?,[b-c]*", true,
         "  <SchemaFile>/abs/s.json</SchemaFile>\r\n  <TableFilter>A?,[b-c]*</TableFilter>\r\n"
         "  <NoViews>TRUE</NoViews>\r\n"},
    };
    for (const auto& c : cases) {
        view.SchemaPath = c.Schema;
        view.Filter = c.Filter;
        view.WithoutViews = c.NoViews;
        // A new file: saved over an old one, elements keep the places they had there.
        std::remove(name.c_str());
        SaveProjectToFile(view, name);
        const std::string tail = "  <AutoSaveToFile/>\r\n" + c.Elements + "</TProjectFile>\r\n";
        const std::string saved = ReadTestFile(name);
        ASSERT_GE(saved.size(), tail.size());
        EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);
        TFakeView loaded;
        // The loaded view starts with other values, so the test shows that loading overwrites
        // them, including with empty strings and false.
        loaded.SchemaPath = "previous";
        loaded.Filter = "previous";
        loaded.WithoutViews = !c.NoViews;
        LoadProjectFromFile(loaded, name);
        EXPECT_EQ(loaded.SchemaPath, c.Schema);
        EXPECT_EQ(loaded.Filter, c.Filter);
        EXPECT_EQ(loaded.WithoutViews, c.NoViews);
    }

    view.SchemaPath.clear();
    view.Filter.clear();
    view.WithoutViews = false;
    SaveProjectToFile(view, name);
    // With all three cleared, the save matches the plain bytes again.
    EXPECT_EQ(ReadTestFile(name), plain);
}

// The template's "<" and ">" as a project stores them, on texts of any length and density:
// the same as replacing one byte at a time.
TEST(ProjectFile, TemplateEncodingOnRandomTexts) {
    // Fixed seed, so every run draws the same texts.
    std::mt19937 random(20240611);
    // Pieces include partial entities such as "&l", "&lt" and "lt;", "&&lt;", a NUL and a high
    // byte, to test matching at the edges of the pieces.
    const std::vector<std::string> pieces = {"a", "0123456789abcdef", "<", ">", "&", "&lt;",
                                             "&gt;", "&l", "&lt", "lt;", "&&lt;", ";",
                                             std::string(1, '\0'), "\xE0", "<?php ", " ?>\r\n"};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // When i is a multiple of four the length goes up to 3000, otherwise up to 70; so i=0 is
        // long and i=1..3 are short.
        const size_t length = std::uniform_int_distribution<size_t>(0, i % 4 ? 70 : 3000)(random);
        while (text.size() < length)
            text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        std::string encoded;
        // Reference encoding: only "<" and ">" change; "&" passes through, so an existing "&lt;"
        // is not escaped.
        for (const char c : text)
            encoded += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        ASSERT_EQ(EncodeTemplateCode(text), encoded) << "case " << i;
        std::string decoded;
        for (size_t k = 0; k < text.size(); ++k) {
            // Reference decoding scans left to right and turns a whole "&lt;" or "&gt;" into one
            // character, skipping three more bytes; "&&lt;" gives "&<", and a trailing "&lt" stays
            // as it is.
            if (text.compare(k, 4, "&lt;") == 0 || text.compare(k, 4, "&gt;") == 0) {
                decoded += text[k + 1] == 'l' ? '<' : '>';
                k += 3;
            } else {
                decoded += text[k];
            }
        }
        ASSERT_EQ(DecodeTemplateCode(text), decoded) << "case " << i;
        // Round trip yields the decoded text rather than the original: "<&lt;" encodes to
        // "&lt;&lt;" and decodes to "<<".
        ASSERT_EQ(DecodeTemplateCode(EncodeTemplateCode(text)), decoded) << "case " << i;
    }
    // Loading decodes the template within its own text; long texts of both densities.
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    // Each pattern repeats until the template reaches 100000 bytes, one with entities packed tight
    // and one with 40 plain bytes per entity.
    for (const std::string& line : {std::string("&lt;&gt;x"), std::string(40, 'y') + "&lt;"}) {
        TFakeView saved;
        while (saved.Template.size() < 100000)
            saved.Template += line + "<>&amp;\r\n";
        SaveProjectToFile(saved, dir.File("long.plintor"));
        TFakeView loaded;
        LoadProjectFromFile(loaded, dir.File("long.plintor"));
        // "&amp;" in the template is left alone by decoding, so the loaded text equals
        // DecodeTemplateCode of what was saved.
        ASSERT_EQ(loaded.Template, DecodeTemplateCode(saved.Template));
    }
}

} // namespace
