// The real main window under the offscreen platform, with scripted dialogs.
#include "app/AboutFrm.h"
#include "app/CodeEditorU.h"
#include "app/MainFrm.h"
#include "app/PropertyGridU.h"
#include "dialogs/OpenUrlU.h"
#include "dialogs/QtDialogsU.h"
#include "base/ExceptionsU.h"
#include "tests/support/Firebird.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <sys/stat.h>

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
const std::string kProjectFilter = "Plintor projects|*.plintor|All files|*";
const std::string kAllFilesFilter = "All files|*";

void Trigger(TfrmMain& frm, const char* action) {
    QAction* act = frm.findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(act, nullptr) << action;
    act->trigger();
}

// Hands the next modal widget of type W to `answer` once it shows; `answer` must close it.
template <class W>
void AnswerNextModal(std::function<void(W&)> answer) {
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(*widget);
        }
    });
    timer->start();
}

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
        // Two arguments, or one naming no file, leave the remembered project in charge; a missing
        // one is named in the messages.
        auto frm = Show({Dir.File("absent.plintor")});
        EXPECT_EQ(frm->ProjectFileName(), given) << "the last close remembered the given one";
        EXPECT_EQ(frm->MemoMessages->toPlainText().toStdString(),
                  "Project file not found: " + Dir.File("absent.plintor"));
        frm->hide();
    }
    {
        Remember(Dir.File("gone.plintor"));
        auto frm = Show({Dir.File("absent.plintor")});
        EXPECT_EQ(frm->ProjectFileName(), "Untitled");
        EXPECT_EQ(frm->MemoMessages->toPlainText().toStdString(),
                  "Project file not found: " + Dir.File("absent.plintor"));
        frm->hide();
    }
    auto frm = Show({given, remembered});
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");
    EXPECT_EQ(frm->MemoMessages->toPlainText(), "");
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
    EXPECT_EQ(Boxes->Shown.back().Options.Filter, kProjectFilter);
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
    EXPECT_EQ(Boxes->Shown.back().Options.Filter, kProjectFilter);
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

TEST_F(MainFrmTest, ATemplateEndingWithEnterKeepsItsLineBreak) {
    auto frm = Show();
    frm->Code->clear();
    frm->Code->setFocus();
    QTest::keyClicks(frm->Code, "end");
    QTest::keyClick(frm->Code, Qt::Key_Return);
    Boxes->SetNextFileName(std::nullopt);
    Trigger(*frm, "acExecTemplate");
    EXPECT_EQ(frm->TemplateText(), "end\r\n");
    EXPECT_EQ(frm->Output(), "end\r\n");
    EXPECT_TRUE(frm->GenCode->text().endsWith("?>end\r\n")) << frm->GenCode->text().toStdString();
}

TEST_F(MainFrmTest, FailedRunsAndConnectsLeaveTheirReasonInTheMessages) {
    auto frm = Show();
    Boxes->SetNextFileName(Dir.File("p.plintor"));
    frm->SetTemplateText("<?php\nthrow new Exception('stop');");
    Trigger(*frm, "acExecTemplate");
    const QStringList lines = frm->MemoMessages->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" - Execute failed"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Fatal error: Uncaught Exception: stop")))
        << lines[2].toStdString();

    // A connect that fails shows its box, and the messages keep the reason once it is closed.
    Boxes->Shown.clear();
    frm->SetNoDBMode(false);
    frm->SetConnectionString("Database=" + Dir.File("absent.fdb") + ";UserName=SYSDBA");
    Trigger(*frm, "acExecTemplate");
    ASSERT_EQ(Boxes->Shown.size(), 1u);
    EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError);
    const std::string messages = frm->MemoMessages->toPlainText().toStdString();
    EXPECT_EQ(messages.rfind("Error: Cannot connect with selected dbExpress adapter\n", 0), 0u)
        << messages;
    EXPECT_NE(messages.find("absent.fdb"), std::string::npos) << messages;
}

TEST_F(MainFrmTest, RelativeDatabaseFilesBelongToTheProjectsFolder) {
    const std::string folder = Dir.File("work");
    ::mkdir(folder.c_str(), 0755);
    CreateFirebirdDatabase(folder + "/rel.fdb", "create table REL (ID integer);");
    const std::string project = folder + "/p.plintor";
    WriteTestFile(project, "<TProjectFile><TemplateCode>&amp;lt;?= implode(',', "
                           "$DB-&amp;gt;Tables()) ?&amp;gt;</TemplateCode><AdapterName>"
                           "TFirebird20Reader</AdapterName><ConnectionString>Database=rel.fdb"
                           "</ConnectionString><DisconnectedMode>FALSE</DisconnectedMode>"
                           "</TProjectFile>");
    auto frm = Show({project});
    Trigger(*frm, "acExecTemplate");
    EXPECT_EQ(frm->Output(), "REL");
    for (const auto& shown : Boxes->Shown)
        ADD_FAILURE() << shown.Text;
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

TEST_F(MainFrmTest, FileDialogsOfferTheirFilesInTheProjectFolder) {
    auto frm = Show();
    struct Case {
        const char* Name;
        std::function<void()> Open;
        TShownDialog::TKind Kind;
        std::string Filter;
        std::string DefaultExt;
        bool ShowsAutoSaveName;
    };
    const Case cases[] = {
        {"Save Output", [&] { Trigger(*frm, "acSaveTemplateOutput"); }, TShownDialog::dkSaveFile,
         kAllFilesFilter, "", false},
        {"Load Project", [&] { Trigger(*frm, "acLoadProject"); }, TShownDialog::dkOpenFile,
         kProjectFilter, "plintor", false},
        {"Save Project", [&] { Trigger(*frm, "acSaveProject"); }, TShownDialog::dkSaveFile,
         kProjectFilter, "plintor", false},
        {"AutoSave file",
         [&] { frm->findChild<TFilenameEdit*>("AutoSaveFilenameEdit")->Button->click(); },
         TShownDialog::dkSaveFile, kAllFilesFilter, "", true},
    };
    // An untitled project has no folder: the dialogs open in the working folder; a saved one's
    // folder is where they open next.
    for (const std::string& folder : {QDir::currentPath().toStdString(), Dir.Path()}) {
        const bool untitled = frm->ProjectFileName() == "Untitled";
        for (const Case& c : cases) {
            if (c.Name == std::string("Save Project") && !untitled)
                continue; // a titled project is saved without a question
            const size_t shown = Boxes->Shown.size();
            Boxes->SetNextFileName(std::nullopt);
            c.Open();
            ASSERT_EQ(Boxes->Shown.size(), shown + 1) << c.Name;
            const TShownDialog& asked = Boxes->Shown.back();
            EXPECT_EQ(asked.Kind, c.Kind) << c.Name;
            EXPECT_EQ(asked.Options.Filter, c.Filter) << c.Name;
            EXPECT_EQ(asked.Options.DefaultExt, c.DefaultExt) << c.Name;
            EXPECT_EQ(asked.Options.InitialFileName,
                      c.ShowsAutoSaveName ? (untitled ? "" : "out.txt") : "")
                << c.Name;
            EXPECT_EQ(asked.Options.InitialDir, folder) << c.Name;
        }
        if (untitled) {
            frm->SetAutoSaveFileName("out.txt");
            Boxes->SetNextFileName(Dir.File("project"));
            ASSERT_TRUE(frm->acSaveProjectExecute());
            ASSERT_EQ(frm->ProjectFileName(), Dir.File("project.plintor"));
        }
    }

    // Output is written under exactly the chosen name, with no extension added.
    frm->SetOutput("generated");
    Boxes->SetNextFileName(Dir.File("out"));
    Trigger(*frm, "acSaveTemplateOutput");
    EXPECT_EQ(ReadTestFile(Dir.File("out")), "generated");
    EXPECT_FALSE(TestFileExists(Dir.File("out.plintor")));
    Boxes->SetNextFileName(Dir.File("auto"));
    frm->findChild<TFilenameEdit*>("AutoSaveFilenameEdit")->Button->click();
    EXPECT_EQ(frm->AutoSaveFileName(), Dir.File("auto"));
}

// The boxes and file dialogs of the window itself, answered as a user would.
TEST_F(MainFrmTest, QtBoxesHaveOnlyATitleAndACloseButton) {
    TQtDialogs dialogs;
    struct Case {
        const char* Name;
        std::function<int()> Show;
        QMessageBox::Icon Icon;
        QMessageBox::StandardButton Click;
        int Result;
    };
    const Case cases[] = {
        {"ShowInformation",
         [&] {
             dialogs.ShowInformation("Saved.");
             return 0;
         },
         QMessageBox::Information, QMessageBox::Ok, 0},
        {"ShowError",
         [&] {
             dialogs.ShowError("Failed.");
             return 0;
         },
         QMessageBox::Critical, QMessageBox::Ok, 0},
        {"Confirm", [&] { return int(dialogs.Confirm("Are you sure?")); }, QMessageBox::Question,
         QMessageBox::Yes, 1},
        {"AskYesNoCancel", [&] { return int(dialogs.AskYesNoCancel("Save changes?")); },
         QMessageBox::Question, QMessageBox::No, int(TAnswer::No)},
    };
    for (const Case& c : cases) {
        Qt::WindowFlags flags;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        AnswerNextModal<QMessageBox>([&](QMessageBox& box) {
            flags = box.windowFlags();
            title = box.windowTitle();
            icon = box.icon();
            box.button(c.Click)->click();
        });
        EXPECT_EQ(c.Show(), c.Result) << c.Name;
        EXPECT_EQ(title, "Plintor") << c.Name;
        EXPECT_EQ(icon, c.Icon) << c.Name;
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << c.Name;
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint)) << c.Name;
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << c.Name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << c.Name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint)) << c.Name;
    }
}

TEST_F(MainFrmTest, QtFileDialogsShowTheirFiltersAndFolder) {
    TQtDialogs dialogs;
    struct Case {
        const char* Name;
        bool Save;
        TFileDialogOptions Options;
        QStringList Filters;
        QString Folder;
        std::string Typed;
        std::string Chosen;
    };
    const QString dir = QString::fromStdString(Dir.Path());
    const Case cases[] = {
        {"project save", true, {kProjectFilter, "plintor", "", Dir.Path()},
         {"Plintor projects (*.plintor)", "All files (*)"}, dir, "p", Dir.File("p.plintor")},
        {"output save", true, {kAllFilesFilter, "", "", Dir.Path()}, {"All files (*)"}, dir,
         "out", Dir.File("out")},
        {"open in the working folder", false, {kProjectFilter, "plintor", "", ""},
         {"Plintor projects (*.plintor)", "All files (*)"}, QDir::currentPath(),
         Dir.File("q.plintor"), Dir.File("q.plintor")},
    };
    for (const Case& c : cases) {
        QStringList filters;
        QString folder;
        AnswerNextModal<QFileDialog>([&](QFileDialog& dialog) {
            filters = dialog.nameFilters();
            folder = dialog.directory().absolutePath();
            dialog.selectFile(QString::fromStdString(c.Typed));
            static_cast<QDialog&>(dialog).accept(); // QFileDialog's own, as its Save button
        });
        WriteTestFile(Dir.File("q.plintor"), "");
        const auto chosen =
            c.Save ? dialogs.SaveFileName(c.Options) : dialogs.OpenFileName(c.Options);
        EXPECT_EQ(filters, c.Filters) << c.Name;
        EXPECT_EQ(folder, c.Folder) << c.Name;
        EXPECT_EQ(chosen, std::optional<std::string>(c.Chosen)) << c.Name;
    }
}

TEST(OpenWithDesktop, TellsWhetherTheDesktopHadAProgram) {
    // xdg-open ends with a non-zero status when nothing is set up for the URL; a stand-in
    // launcher on the PATH plays both desktops.
    TTempDir dir;
    const QByteArray path = qgetenv("PATH");
    auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QByteArray::fromStdString(dir.Path()));
    const std::string launcher = dir.File("xdg-open");
    for (const auto& [status, opened] : {std::pair{0, true}, std::pair{3, false}}) {
        WriteTestFile(launcher, "#!/bin/sh\nexit " + std::to_string(status) + "\n");
        ::chmod(launcher.c_str(), 0755);
        EXPECT_EQ(OpenWithDesktop(QUrl::fromLocalFile(QStringLiteral("/tmp/x.unknown"))), opened)
            << status;
    }
}

TEST_F(MainFrmTest, OpeningAFileOrMailWithoutAProgramIsReported) {
    auto frm = Show();
    const std::string file = Dir.File("out.txt");
    frm->SetAutoSaveFileName(file);
    for (bool started : {true, false}) {
        std::vector<QUrl> opened;
        auto previous = std::exchange(OpenUrlHook(), [&](const QUrl& url) {
            opened.push_back(url);
            return started;
        });
        auto restore = qScopeGuard([&] { OpenUrlHook() = previous; });
        Boxes->Shown.clear();
        Trigger(*frm, "acOpenDefEditor");
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file))});
        if (started) {
            EXPECT_TRUE(Boxes->Shown.empty());
        } else {
            ASSERT_EQ(Boxes->Shown.size(), 1u);
            EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError);
            EXPECT_EQ(Boxes->Shown[0].Text,
                      "Cannot open \"" + file + "\": no program is set up to open it.");
        }
    }
}

TEST_F(MainFrmTest, NoStripBelowThePages) {
    auto frm = Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    const QStatusBar* bar = frm->findChild<QStatusBar*>();
    EXPECT_TRUE(!bar || bar->isHidden());
    for (const QSizeGrip* grip : frm->findChildren<QSizeGrip*>())
        EXPECT_FALSE(grip->isVisible());
    EXPECT_EQ(frm->centralWidget()->geometry().bottom(), frm->rect().bottom())
        << "the pages reach the window's bottom edge";
    // An editor shows a horizontal scroll bar only for a line wider than itself.
    for (int page = 0; page < 3; ++page) {
        frm->pc->setCurrentIndex(page);
        for (TCodeEditor* editor : {frm->Code, frm->OutputCode, frm->GenCode}) {
            if (!editor->isVisible())
                continue;
            editor->SetBytes("short");
            QApplication::processEvents();
            EXPECT_FALSE(editor->horizontalScrollBar()->isVisible())
                << editor->objectName().toStdString();
            editor->SetBytes(std::string(2000, 'x'));
            // Lines are measured as they are drawn; the scroll bar follows shortly after.
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor->horizontalScrollBar()->isVisible(); }))
                << editor->objectName().toStdString();
        }
    }
}

TEST_F(MainFrmTest, ReplacedTextShowsItsBeginning) {
    auto frm = Show();
    const std::string wide = std::string(3000, 'w') + "\r\n";
    std::string tall;
    for (int i = 0; i < 300; ++i)
        tall += wide;
    struct Case {
        const char* Name;
        std::function<void(TCodeEditor&)> Replace;
    };
    const Case replacements[] = {
        {"SetBytes", [](TCodeEditor& e) { e.SetBytes("new text"); }},
        {"setText", [](TCodeEditor& e) { e.setText("new text"); }},
        {"Clear", [](TCodeEditor& e) { e.Clear(); }},
    };
    for (int page = 0; page < 3; ++page) {
        frm->pc->setCurrentIndex(page);
        for (TCodeEditor* editor : {frm->Code, frm->OutputCode, frm->GenCode}) {
            if (!editor->isVisible())
                continue;
            for (const Case& c : replacements) {
                const std::string what = editor->objectName().toStdString() + " " + c.Name;
                editor->SetBytes(tall);
                editor->SendScintilla(QsciScintilla::SCI_GOTOPOS,
                                      static_cast<unsigned long>(tall.size() - 3));
                QApplication::processEvents();
                ASSERT_GT(editor->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 0) << what;
                ASSERT_GT(editor->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 0) << what;
                c.Replace(*editor);
                QApplication::processEvents();
                EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 0) << what;
                EXPECT_EQ(editor->horizontalScrollBar()->value(), 0) << what;
                EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 0) << what;
            }
        }
    }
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

TEST_F(MainFrmTest, EscRestoresTheWholeRowAsItWasWhenItBecameCurrent) {
    auto frm = Show();
    TPropertiesInspector& p = *frm->Properties;
    // Opens the cell's editor with F2 and types over its text; the editor stays open.
    auto type = [&](int column, const char* text) -> QWidget* {
        p.setCurrentCell(0, column);
        QTest::keyClick(&p, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(p.indexWidget(p.currentIndex()));
        if (!editor)
            return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    };
    auto commitWithEnter = [&](QWidget* editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    };
    struct Case {
        const char* Name;
        std::function<void()> EditAndEscape;
    };
    const Case cases[] = {
        {"Tab from the name to the value, Esc in the value's editor",
         [&] {
             QWidget* name = type(0, "n");
             ASSERT_NE(name, nullptr);
             QTest::keyClick(name, Qt::Key_Tab);
             auto* value = qobject_cast<QLineEdit*>(p.indexWidget(p.currentIndex()));
             ASSERT_NE(value, nullptr) << "Tab edits the value next";
             value->selectAll();
             QTest::keyClicks(value, "v");
             QTest::keyClick(value, Qt::Key_Escape);
         }},
        {"both cells committed, Esc on the grid",
         [&] {
             QWidget* name = type(0, "n");
             ASSERT_NE(name, nullptr);
             commitWithEnter(name);
             QWidget* value = type(1, "v");
             ASSERT_NE(value, nullptr);
             commitWithEnter(value);
             ASSERT_EQ(p.Lines()[0], "n=v");
             QTest::keyClick(&p, Qt::Key_Escape);
         }},
        {"value committed, Esc in the name's editor",
         [&] {
             QWidget* value = type(1, "v");
             ASSERT_NE(value, nullptr);
             commitWithEnter(value);
             ASSERT_NE(type(0, "n"), nullptr);
             QTest::keyClick(p.indexWidget(p.currentIndex()), Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        p.SetLines({"a=1", "b=2"});
        p.setFocus();
        p.setCurrentCell(0, 0);
        c.EditAndEscape();
        EXPECT_EQ(p.indexWidget(p.currentIndex()), nullptr) << c.Name << ": the editor is closed";
        EXPECT_EQ(p.Lines(), (std::vector<std::string>{"a=1", "b=2"})) << c.Name;
        EXPECT_EQ(p.currentRow(), 0) << c.Name;
    }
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
