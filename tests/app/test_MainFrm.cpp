// The real main window under the offscreen platform, with scripted dialogs.
#include "app/AboutFrm.h"
#include "app/CodeEditorU.h"
#include "app/MainFrm.h"
#include "app/PropertyGridU.h"
#include "errors/ExceptionsU.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

class MainFrmTest : public ::testing::Test {
protected:
    std::unique_ptr<TfrmMain> Create(std::vector<std::string> args = {}) {
        TMainOptions options;
        options.Arguments = std::move(args);
        options.SettingsFileName = Settings();
        auto frm = std::make_unique<TfrmMain>(options);
        frm->PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        return frm;
    }
    std::unique_ptr<TfrmMain> Show(std::vector<std::string> args = {}) {
        auto frm = Create(std::move(args));
        frm->show();
        return frm;
    }
    std::string Settings() const { return Dir.File("Plintor.config.xml"); }
    void Remember(const std::string& name) {
        WriteTestFile(Settings(), "<Configuration><LAST_OPENED_PROJECT>" + name +
                                      "</LAST_OPENED_PROJECT></Configuration>");
    }
    std::string Project(const std::string& name, const std::string& properties,
                        const std::string& adapter = "TMySQLReader", bool noDB = false) {
        const std::string file = Dir.File(name);
        WriteTestFile(file, "<TProjectFile><Properties>" + properties +
                                "</Properties><DisconnectedMode>" + (noDB ? "TRUE" : "FALSE") +
                                "</DisconnectedMode><TemplateCode>&amp;lt;?= 1 ?&amp;gt;"
                                "</TemplateCode><AdapterName>" +
                                adapter + "</AdapterName><ConnectionString>Database=x"
                                          "</ConnectionString></TProjectFile>");
        return file;
    }
    static std::string Caption(const TfrmMain& frm) { return frm.windowTitle().toStdString(); }

    TTempDir Dir;
    TScopedScriptedDialogs Boxes;
};

TEST_F(MainFrmTest, ControlsActionsAndCaptions) {
    auto frm = Create();
    EXPECT_EQ(frm->size(), QSize(713, 507));
    for (const char* name :
         {"Properties", "Code", "GenCode", "OutputCode", "MemoMessages", "chkNoDBMode",
          "cboAdapters", "edtConnectionString", "MemoConnStringHelp", "MemoConnStringSample",
          "chkAutoSaveOutput", "AutoSaveFilenameEdit", "pc", "tsCode", "tsOutput", "TabSheet1",
          "tsDBOptions"})
        EXPECT_NE(frm->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    ASSERT_EQ(frm->pc->count(), 4);
    EXPECT_EQ(frm->pc->tabText(0), "Template");
    EXPECT_EQ(frm->pc->tabText(1), "Template Output");
    EXPECT_EQ(frm->pc->tabText(2), "Generated Code");
    EXPECT_EQ(frm->pc->tabText(3), "Database Options");
    struct Action {
        QAction* Act;
        const char* Caption;
        const char* Shortcut;
    } actions[] = {{frm->acNewProject, "New Project", "Ctrl+N"},
                   {frm->acLoadProject, "&Load Project", "Ctrl+O"},
                   {frm->acSaveProject, "Save &Project", "Ctrl+S"},
                   {frm->acExecTemplate, "&Exec Template", "Ctrl+F9"},
                   {frm->acSaveOutput, "Save Output", "Ctrl+T"},
                   {frm->acSaveTemplateOutput, "Save &Output", ""},
                   {frm->acAddProp, "Add", ""},
                   {frm->acDelProp, "Del", ""},
                   {frm->acOpenDefEditor, "&Open", ""},
                   {frm->acAbout, "About", ""}};
    for (const auto& a : actions) {
        EXPECT_EQ(a.Act->text().toStdString(), a.Caption);
        EXPECT_EQ(a.Act->shortcut().toString().toStdString(), a.Shortcut) << a.Caption;
    }
    EXPECT_FALSE(frm->acSaveOutput->isEnabled());
    // The initial content, before start-up replaces it.
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"qwe=qwe", "qer=qwr", "qwr=qr"}));
    EXPECT_EQ(frm->TemplateText(), "<?php\r\n\r\necho \"Hello World\";\r\n\r\n$r = 3;\r\necho $r;\r\n"
                                   "\r\n?>\r\n\r\nI'm a normal Text!!!");
}

TEST_F(MainFrmTest, FirstStartGivesANewProjectAndCloseRemembersIt) {
    auto frm = Show();
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [Untitled]");
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"PROPERTY1=DUMMY_VALUE"}));
    EXPECT_EQ(frm->TemplateText(), "This is a normal text...\r\n<?php echo \"This is a property "
                                   "$PROPERTY1\"; ?>\r\n\r\nGoto in sample folder for other "
                                   "sample and complete DAL project");
    EXPECT_TRUE(frm->chkNoDBMode->isChecked());
    EXPECT_FALSE(frm->pc->isTabVisible(3));
    EXPECT_EQ(frm->cboAdapters->count(), 3);
    EXPECT_EQ(frm->cboAdapters->currentIndex(), 0);
    EXPECT_EQ(frm->MemoConnStringHelp->toPlainText(), "") << "filled only by a change";
    EXPECT_NE(frm->DBInfo(), nullptr);
    EXPECT_EQ(ApplicationVersion, "1.0.0.0");
    EXPECT_TRUE(frm->close());
    EXPECT_EQ(ReadTestFile(Settings()), kDecl + "<Configuration>\r\n  <LAST_OPENED_PROJECT>Untitled"
                                                "</LAST_OPENED_PROJECT>\r\n</Configuration>\r\n");
    EXPECT_TRUE(Boxes->Shown.empty());
}

TEST_F(MainFrmTest, StartupOpensTheRememberedOrGivenProject) {
    const std::string remembered = Project("r.plintor", "a=1\r\n", "TMySQLReader");
    const std::string given = Project("g.plintor", "b=2\r\n", "tfirebird20reader", true);
    Remember(remembered);
    {
        auto frm = Show();
        EXPECT_EQ(Caption(*frm), "Plintor - Project: [" + remembered + "]");
        EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"a=1"}));
        EXPECT_EQ(frm->cboAdapters->currentIndex(), 1);
        EXPECT_EQ(frm->MemoConnStringHelp->toPlainText().toStdString(),
                  "This adapter doesn't have any connection string help... sorry :-(");
        EXPECT_FALSE(frm->chkNoDBMode->isChecked());
        EXPECT_TRUE(frm->pc->isTabVisible(3));
        EXPECT_EQ(frm->TemplateText(), "<?= 1 ?>");
        frm->close();
    }
    {
        auto frm = Show({given});
        EXPECT_EQ(frm->ProjectFileName(), given);
        EXPECT_EQ(frm->cboAdapters->currentIndex(), 2);
        EXPECT_FALSE(frm->pc->isTabVisible(3));
        frm->close();
    }
    {
        // Two arguments, or one naming no file, leave the remembered project in charge.
        auto frm = Show({Dir.File("absent.plintor")});
        EXPECT_EQ(frm->ProjectFileName(), given) << "the last close remembered the given one";
        frm->hide();
    }
    Remember(Dir.File("gone.plintor"));
    auto frm = Show({given, remembered});
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");
    EXPECT_TRUE(Boxes->Shown.empty());
}

TEST_F(MainFrmTest, MalformedRememberedProjectIsReportedAndTheInitialContentKept) {
    const std::string bad = Dir.File("bad.plintor");
    WriteTestFile(bad, "<TProjectFile><Properties>x</TProjectFile>");
    Remember(bad);
    auto frm = Show();
    ASSERT_EQ(Boxes->Shown.size(), 1u);
    EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError);
    EXPECT_NE(Boxes->Shown[0].Text.find(bad), std::string::npos);
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [Untitled]");
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"qwe=qwe", "qer=qwr", "qwr=qr"}));
    EXPECT_EQ(frm->cboAdapters->currentIndex(), 0);
}

TEST_F(MainFrmTest, MalformedSettingsFileStopsStartUp) {
    WriteTestFile(Settings(), "<Configuration><LAST_OPENED_PROJECT></Configuration>");
    EXPECT_THROW(Create(), EXMLError);
}

TEST_F(MainFrmTest, ModeSwitchAndAdapterChange) {
    auto frm = Show();
    frm->chkNoDBMode->setChecked(false);
    EXPECT_TRUE(frm->pc->isTabVisible(3));
    EXPECT_EQ(frm->pc->currentIndex(), 0) << "unchecking does not change the page in front";
    frm->pc->setCurrentIndex(3);
    frm->chkNoDBMode->setChecked(true);
    EXPECT_EQ(frm->pc->currentIndex(), 0);
    EXPECT_FALSE(frm->pc->isTabVisible(3));

    frm->cboAdapters->setCurrentIndex(2);
    emit frm->cboAdapters->activated(2);
    EXPECT_EQ(frm->MemoConnStringSample->toPlainText().toStdString(),
              "HostName=LOCALHOST;Database=C:\\DBIB\\VARDELLO.IB;UserName=sysdba;"
              "Password=plumbfern;SQLDialect=3");
}

TEST_F(MainFrmTest, SaveLoadAndNewProject) {
    auto frm = Show();
    // An untitled save asks for a name; cancelled, nothing is written.
    Boxes->SetNextFileName(std::nullopt);
    EXPECT_FALSE(frm->acSaveProjectExecute());
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");
    ASSERT_EQ(Boxes->Shown.back().Kind, TShownDialog::dkSaveFile);
    EXPECT_EQ(Boxes->Shown.back().Options.Filter, "Plintor Project File|*.plintor");
    EXPECT_EQ(Boxes->Shown.back().Options.DefaultExt, "plintor");

    Boxes->SetNextFileName(Dir.File("saved"));
    EXPECT_TRUE(frm->acSaveProjectExecute());
    const std::string saved = Dir.File("saved.plintor");
    EXPECT_EQ(frm->ProjectFileName(), saved);
    EXPECT_NE(ReadTestFile(saved).find("<Properties>PROPERTY1=DUMMY_VALUE\r\n</Properties>"),
              std::string::npos);

    // New Project on a titled project saves it first, without a question.
    frm->Properties->SetRow(0, "PROPERTY1", "changed");
    frm->acNewProjectExecute();
    EXPECT_NE(ReadTestFile(saved).find("PROPERTY1=changed"), std::string::npos);
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");

    Boxes->SetNextFileName(saved);
    frm->acLoadProjectExecute();
    EXPECT_EQ(frm->ProjectFileName(), saved);
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"PROPERTY1=changed"}));
    EXPECT_EQ(Boxes->Shown.back().Options.Filter, "");
}

TEST_F(MainFrmTest, UnsavedChangesAreAskedAbout) {
    auto frm = Show();
    frm->Code->setText("changed");
    ASSERT_TRUE(frm->Modified());
    Boxes->SetNextChoice(TAnswer::Cancel);
    frm->acNewProjectExecute();
    EXPECT_EQ(frm->TemplateText(), "changed");
    Boxes->SetNextChoice(TAnswer::Cancel);
    EXPECT_FALSE(frm->close());
    Boxes->SetNextChoice(TAnswer::No);
    frm->acNewProjectExecute();
    EXPECT_NE(frm->TemplateText(), "changed");
    EXPECT_FALSE(frm->Modified());
    EXPECT_TRUE(frm->close()) << "nothing to ask without changes";
    size_t questions = 0;
    for (const auto& shown : Boxes->Shown)
        if (shown.Kind == TShownDialog::dkYesNoCancel) {
            EXPECT_EQ(shown.Text, "Save changes to the project?");
            ++questions;
        }
    EXPECT_EQ(questions, 3u);
}

TEST_F(MainFrmTest, ExecTemplateRunsEvenWhenTheSaveIsCancelled) {
    auto frm = Show();
    frm->SetTemplateText("Hi <?= $PROPERTY1 ?>");
    Boxes->SetNextFileName(std::nullopt);
    frm->acExecTemplateExecute();
    EXPECT_EQ(frm->Output(), "Hi DUMMY_VALUE");
    EXPECT_EQ(frm->OutputCode->text(), "Hi DUMMY_VALUE");
    EXPECT_EQ(frm->pc->currentWidget(), frm->tsOutput);
    EXPECT_EQ(frm->MemoMessages->blockCount(), 2);
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");
    EXPECT_TRUE(frm->GenCode->text().startsWith("<?php"));
}

TEST_F(MainFrmTest, ProjectThatCannotBeWrittenIsReported) {
    auto frm = Show();
    const std::string file = Dir.File("ro.plintor");
    WriteTestFile(file, "<TProjectFile/>");
    ::chmod(file.c_str(), 0444);
    Boxes->SetNextFileName(file);
    EXPECT_FALSE(frm->acSaveProjectExecute());
    ASSERT_EQ(Boxes->Shown.back().Kind, TShownDialog::dkError);
    EXPECT_NE(Boxes->Shown.back().Text.find(file), std::string::npos);
    EXPECT_EQ(ReadTestFile(file), "<TProjectFile/>");
}

TEST_F(MainFrmTest, SaveOutputOfAnEmptyOutput) {
    auto frm = Show();
    Boxes->SetNextFileName(Dir.File("out"));
    frm->acSaveTemplateOutputExecute();
    EXPECT_EQ(Boxes->Shown.back().Options.Filter, "All Files|*.*");
    EXPECT_TRUE(TestFileExists(Dir.File("out.plintor")));
    EXPECT_EQ(ReadTestFile(Dir.File("out.plintor")), "");
}

TEST_F(MainFrmTest, AddAndDelProperties) {
    auto frm = Show();
    TPropertiesInspector& p = *frm->Properties;
    p.SetLines({});
    EXPECT_EQ(p.RowCount(), 2);
    frm->acAddPropExecute();
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"NewProp2=NewValue"}));
    EXPECT_THROW(frm->acAddPropExecute(), Exception) << "NewProp2 again";
    try {
        frm->acAddPropExecute();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "A key with the name of \"NewProp2\" already exists");
    }
    p.SetRow(0, "a", "1");
    frm->acAddPropExecute();
    frm->acAddPropExecute();
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"a=1", "NewProp2=NewValue", "NewProp3=NewValue"}));

    p.setCurrentCell(2, 0);
    Boxes->SetNextAnswer(false);
    frm->acDelPropExecute();
    EXPECT_EQ(p.Lines().size(), 3u);
    Boxes->SetNextAnswer(true);
    frm->acDelPropExecute();
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"a=1", "NewProp2=NewValue"}));
    EXPECT_EQ(p.currentRow(), 1) << "the row above became current";
    EXPECT_EQ(Boxes->Shown.back().Text, "Are you sure?");
}

TEST_F(MainFrmTest, InspectorRulesAndKeyboard) {
    auto frm = Show();
    TPropertiesInspector& p = *frm->Properties;
    std::vector<std::string> errors;
    p.OnError = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& x) {
            errors.push_back(x.Message());
        }
    };
    p.SetLines({"a=1", "b=2"});
    p.setCurrentCell(1, 0);
    p.item(1, 0)->setText("A");
    p.item(1, 0)->setText("x=y");
    EXPECT_EQ(errors, (std::vector<std::string>{"A key with the name of \"A\" already exists",
                                                "Key may not contain equals sign (\"=\")"}));
    EXPECT_EQ(p.Key(1), "b") << "refused edits are undone";
    EXPECT_THROW(p.SetLines({"k=1", "K=2", "z=3"}), Exception);
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"k=1"})) << "lines before the repeated key stay";

    p.SetLines({"a=1", "b=2"});
    p.setFocus();
    p.setCurrentCell(1, 0);
    QTest::keyClick(&p, Qt::Key_Insert);
    EXPECT_EQ(p.rowCount(), 3);
    EXPECT_EQ(p.currentRow(), 1);
    EXPECT_EQ(p.Key(1), "");
    QTest::keyClick(&p, Qt::Key_Insert);
    EXPECT_EQ(p.rowCount(), 3) << "no insert above a row with an empty key";
    QTest::keyClick(&p, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(p.rowCount(), 2) << "the empty row left behind is removed";
    EXPECT_EQ(p.currentRow(), 1);
    QTest::keyClick(&p, Qt::Key_Down);
    EXPECT_EQ(p.rowCount(), 3) << "Down on the last row appends";
    QTest::keyClick(&p, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(p.currentRow(), 0);
    EXPECT_EQ(p.rowCount(), 2);
    p.item(0, 1)->setText("edited");
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_EQ(p.Value(0), "1") << "Esc undoes the edit of the current row";
    QTest::keyClick(&p, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(&p, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(p.rowCount(), 1) << "at least one row is shown";
    EXPECT_TRUE(p.Lines().empty());
}

TEST_F(MainFrmTest, AboutBox) {
    auto frm = Show();
    TAboutBox box(frm.get());
    EXPECT_EQ(box.size(), QSize(336, 326));
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.Version->text(), "Rel. 1.0.0.0");
    ASSERT_FALSE(box.Picture->pixmap().isNull()) << "the JPEG picture is decoded";
    EXPECT_EQ(box.Picture->pixmap().size(), QSize(300, 150));
    EXPECT_TRUE(box.lblWebPage->text().contains("Get Latest version at: "));
    EXPECT_TRUE(box.OKButton->isDefault());
}

} // namespace
