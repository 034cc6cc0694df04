// Faults a user meets: a full disk, a read-only folder, damaged project files.
#include "base/ExceptionsU.h"
#include "base/ScopeGuardU.h"
#include "base/SysUtilsU.h"
#include "persistence/ProjectFileU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "tests/support/FakeView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// While full is alive, writing the 200000-byte template must fail. The save must throw an
// EFileError whose message contains the file name, and the earlier save must stay byte for byte.
TEST(Faults, FullDiskDuringAProjectSaveKeepsTheOldFile) {
    TTempDir dir;
    const std::string file = dir.File("p.plintor");
    TFakeView view;
    SaveProjectToFile(view, file);
    const std::string before = ReadTestFile(file);
    view.Template = std::string(200000, 'x');
    {
        auto full = FullDiskAt(64 * 1024);
        try {
            SaveProjectToFile(view, file);
            FAIL() << "the save reported success";
        } catch (const EFileError& e) {
            EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(ReadTestFile(file), before);
}

// ExecTemplate does not throw on a failed AutoSave. The output is still produced in full, one
// scripted error box starts with the file name, and the old file keeps its content.
TEST(Faults, FullDiskDuringAnAutoSaveKeepsTheOldFile) {
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    TFakeView view;
    view.AutoSave = true;
    view.AutoSaveFile = dir.File("out.txt");
    view.CreateModelError = "not connected";
    WriteTestFile(view.AutoSaveFile, "old output");
    view.Template = "<?php echo str_repeat('y', 300000); ?>";
    TPHPEngine php;
    php.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
    TTemplateRun run(view, php);
    php.ExecuteCode("<?php ?>"); // the engine starts before the disk fills up
    {
        auto full = FullDiskAt(64 * 1024);
        run.ExecTemplate();
    }
    EXPECT_EQ(view.Output.size(), 300000u);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_EQ(boxes->Shown[0].Text.rfind("Cannot AutoSave to file " + view.AutoSaveFile, 0), 0u);
    EXPECT_EQ(ReadTestFile(view.AutoSaveFile), "old output");
}

// Every prefix of a saved project, from empty to whole, must either load or throw EXMLError naming
// the file. The saved text holds an ampersand, angle brackets, a CR LF and a high byte, so many
// cuts fall inside escapes or multi-byte text.
TEST(Faults, ProjectTruncatedAtEveryOffsetFailsCleanly) {
    TTempDir dir;
    TFakeView saved;
    saved.Lines = {"TABLE=Customer", "Note=<a & b>"};
    saved.Template = "<?php echo $TABLE; ?>\r\nline \xE0";
    SaveProjectToFile(saved, dir.File("full.plintor"));
    const std::string full = ReadTestFile(dir.File("full.plintor"));
    int clean = 0, refused = 0;
    for (size_t n = 0; n <= full.size(); ++n) {
        WriteTestFile(dir.File("cut.plintor"), full.substr(0, n));
        TFakeView view;
        // Set up again for each cut, so boxes from one load are not counted for the next.
        TScopedScriptedDialogs boxes;
        try {
            LoadProjectFromFile(view, dir.File("cut.plintor"));
            ++clean;
        } catch (const EXMLError& e) {
            EXPECT_NE(e.Message().find("cut.plintor"), std::string::npos);
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(clean, 0) << "the empty file and the whole file read";
    TFakeView whole;
    LoadProjectFromFile(whole, dir.File("full.plintor"));
    EXPECT_EQ(whole.Lines, saved.Lines);
    EXPECT_EQ(whole.Template, saved.Template);
}

} // namespace
