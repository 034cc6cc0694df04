// Faults a user meets: a full disk, a read-only folder, damaged project files.
#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"
#include "persistence/ProjectFileU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "tests/support/MemoryProjectView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// While alive, files cannot grow past `bytes`: writes fail as on a full disk.
class TDiskFull {
public:
    explicit TDiskFull(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TDiskFull() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int);
};

using TView = TMemoryProjectView;

TEST(Faults, FullDiskDuringAProjectSaveKeepsTheOldFile) {
    TTempDir dir;
    const std::string file = dir.File("p.plintor");
    TView view;
    SaveProjectToFile(view, file);
    const std::string before = ReadTestFile(file);
    view.Template = std::string(200000, 'x');
    {
        TDiskFull full(64 * 1024);
        try {
            SaveProjectToFile(view, file);
            FAIL() << "the save reported success";
        } catch (const EFileError& e) {
            EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(ReadTestFile(file), before);
}

class TRunView : public ITemplateRunView {
public:
    std::string Template;
    std::string AutoSaveName;
    std::string Output;
    bool NoDBMode() const override { return true; }
    std::vector<TPropertyRow> PropertyRows() const override { return {{"", ""}}; }
    std::string TemplateText() const override { return Template; }
    int SelectedAdapterIndex() const override { return 0; }
    std::string ConnectionString() const override { return ""; }
    bool AutoSaveOutput() const override { return true; }
    std::string AutoSaveFileName() const override { return AutoSaveName; }
    void SaveProject() override {}
    void DiscardModel() override {}
    TDBInfo& CreateModel() override { throw Exception("not connected"); }
    void SetGenCode(const std::string&) override {}
    void ClearMessages() override {}
    void AppendMessage(const std::string&) override {}
    void RepaintMessages() override {}
    void ClearOutput() override {}
    void SetOutput(const std::string& output) override { Output = output; }
    void ShowOutputPage() override {}
};

TEST(Faults, FullDiskDuringAnAutoSaveKeepsTheOldFile) {
    TTempDir dir;
    TScopedScriptedDialogs boxes;
    TRunView view;
    view.AutoSaveName = dir.File("out.txt");
    WriteTestFile(view.AutoSaveName, "old output");
    view.Template = "<?php echo str_repeat('y', 300000); ?>";
    TPHPEngine php;
    php.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
    TTemplateRun run(view, php);
    php.ExecuteCode("<?php ?>"); // the engine starts before the disk fills up
    {
        TDiskFull full(64 * 1024);
        run.ExecTemplate();
    }
    EXPECT_EQ(view.Output.size(), 300000u);
    ASSERT_EQ(boxes->Shown.size(), 1u);
    EXPECT_EQ(boxes->Shown[0].Text.rfind("Cannot AutoSave to file " + view.AutoSaveName, 0), 0u);
    EXPECT_EQ(ReadTestFile(view.AutoSaveName), "old output");
}

TEST(Faults, ProjectTruncatedAtEveryOffsetFailsCleanly) {
    TTempDir dir;
    TView saved;
    saved.Lines = {"TABLE=Customer", "Note=<a & b>"};
    saved.Template = "<?php echo $TABLE; ?>\r\nline \xE0";
    SaveProjectToFile(saved, dir.File("full.plintor"));
    const std::string full = ReadTestFile(dir.File("full.plintor"));
    int clean = 0, refused = 0;
    for (size_t n = 0; n <= full.size(); ++n) {
        WriteTestFile(dir.File("cut.plintor"), full.substr(0, n));
        TView view;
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
    TView whole;
    LoadProjectFromFile(whole, dir.File("full.plintor"));
    EXPECT_EQ(whole.Lines, saved.Lines);
    EXPECT_EQ(whole.Template, saved.Template);
}

} // namespace
