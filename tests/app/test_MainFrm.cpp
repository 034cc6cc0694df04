// The real main window under the offscreen platform, with scripted dialogs.
#include "app/AboutFrm.h"
#include "app/CodeEditorU.h"
#include "app/MainFrm.h"
#include "app/CompletionU.h"
#include "app/FindBarU.h"
#include "model/SchemaSnapshotU.h"
#include "app/PropertyGridU.h"
#include "dialogs/OpenUrlU.h"
#include "dialogs/QtDialogsU.h"
#include "errors/ExceptionDialogFrm.h"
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
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QStatusBar>
#include <QSplitter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <utility>

#include <sys/stat.h>

namespace {

// The XML declaration, with its CRLF line end, that the settings writer puts first. The
// first-start test checks the settings file with rfind(kDecl + ..., 0) == 0, which is true only
// for a match at position 0, so the declaration must open the file.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
// Dialog filters use the form description|pattern|description|pattern.
// QtFileDialogsShowTheirFiltersAndFolder shows Qt turning this one into the two name filters "...
// (*.plintor)" and "All files (*)".
const std::string kProjectFilter = "Plintor projects|*.plintor|All files|*";
// The filter given to the Save Output and auto-save file dialogs; neither adds a default
// extension.
const std::string kAllFilesFilter = "All files|*";

// Finds the action by object name anywhere below the window. A missing action fails the test, but
// ASSERT_NE returns only from this helper, so the caller goes on.
void Trigger(TfrmMain& frm, const char* action) {
    QAction* act = frm.findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(act, nullptr) << action;
    // trigger() runs the action at once, with no menu, button or shortcut involved. This is why
    // the tests that use it need no active window.
    act->trigger();
}

// Hands the next modal widget of type W to `answer` once it shows; `answer` must close it.
template <class W>
void AnswerNextModal(std::function<void(W&)> answer) {
    // A modal dialog's exec() blocks its caller, so the answer has to be scheduled before the call
    // that opens it. The timer then fires inside the dialog's own event loop. It is parented to
    // the application object, so no test-local object owns it.
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        // Other modal widgets, such as a message box opened first, fail the qobject_cast and are
        // passed over. Polling goes on every 5 ms until a widget of type W is the active modal
        // one.
        if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget())) {
            // The timer is stopped before `answer` runs because answers can spin nested event
            // loops (qWaitFor in the exception dialog case), and a second timeout there would
            // answer the same dialog twice. deleteLater keeps the lambda and its captures alive
            // until the slot has returned.
            timer->stop();
            timer->deleteLater();
            answer(*widget);
        }
    });
    timer->start();
}

// A run goes on away from the window: waits, the window answering meanwhile, until it ended.
void WaitForRun(TfrmMain& frm) {
    // Spins the event loop for up to 30 s until Running() is false. When nothing runs, it returns
    // at once. EXPECT rather than ASSERT lets a hung run fail the test without ending it.
    // processEvents then delivers what the run's end queued.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm.Running(); }, 30000));
    QApplication::processEvents();
}

// Exec Template, and its end.
void Exec(TfrmMain& frm) {
    // An untitled project asks for a file name before it runs, so callers queue a file-dialog
    // answer first, often std::nullopt.
    Trigger(frm, "acExecTemplate");
    WaitForRun(frm);
}

// Presses the keys where the user's typing goes: the control with the focus, else the window.
void Press(QWidget& window, const char* keys) {
    // If the focus is in some other top-level window, or nowhere, the keys go to the main window
    // itself. Shortcuts with window context then still reach it, provided it is active.
    QWidget* focus = QApplication::focusWidget();
    QTest::keySequence(focus && focus->window() == &window ? focus : &window,
                       QKeySequence(QString::fromLatin1(keys)));
}

// Titles are compared with the mnemonic ampersand, so callers pass "&File", not "File". Returns
// nullptr when no title matches.
QMenu* MenuTitled(QMainWindow& frm, const QString& title) {
    for (QAction* entry : frm.menuBar()->actions())
        if (entry->text() == title)
            return entry->menu();
    return nullptr;
}

// Opens the menu with a click on its title in the menu bar and clicks the item.
void ClickMenuItem(QMainWindow& frm, const char* title, QAction* item) {
    // Walks the path a user's mouse takes, so the menu's own visibility and enabled handling
    // applies, which trigger() would skip.
    QMenuBar* bar = frm.menuBar();
    QMenu* menu = MenuTitled(frm, QString::fromLatin1(title));
    ASSERT_NE(menu, nullptr) << title;
    // Checks that the item belongs to this menu, so the click cannot land on an entry of another
    // menu at the same position.
    ASSERT_TRUE(menu->actions().contains(item)) << title;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    // The popup must be exposed before actionGeometry gives the item's place in it. Without this
    // wait the second click could miss.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << title;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// The page a control stands on.
QWidget* PageOf(const QTabWidget& pages, QWidget* control) {
    // Walks up the parent chain. indexOf is non-negative only for the page widgets themselves, so
    // the first hit is the page. Controls outside the tab widget, such as the tool bar, give
    // nullptr.
    for (QWidget* w = control; w; w = w->parentWidget())
        if (pages.indexOf(w) >= 0)
            return w;
    return nullptr;
}

// Brings the page to the front as the user does: with a click on its tab.
void ClickPage(QTabWidget& pages, QWidget* page) {
    // A click on the tab bar emits the same signals as a user's click, which setCurrentIndex on
    // the tab widget does not fully reproduce.
    QTabBar* tabs = pages.tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(pages.indexOf(page)).center());
}

// The captions of the tabs the user sees, left to right.
QStringList VisiblePages(const QTabWidget& pages) {
    // count() includes tabs hidden with setTabVisible(false), so each tab is filtered. For
    // example, disconnected mode gives three captions out of five pages.
    QStringList captions;
    const QTabBar* tabs = pages.tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            captions << tabs->tabText(i);
    return captions;
}

// Each test gets its own temporary folder, and with it its own settings file. Remembered projects,
// recent lists and layout therefore do not carry over between tests. Dialogs are scripted through
// Boxes for the test's whole life.
class MainFrmTest : public ::testing::Test {
protected:
    // Builds the window without showing it. The constructor already reads the settings file (a
    // malformed one throws, see MalformedSettingsFileStopsStartUp). The project content is
    // replaced only once the window is shown, as ControlsAndTheContentBeforeStartUp and
    // FirstStartGivesANewProjectAndCloseRemembersIt show.
    std::unique_ptr<TfrmMain> Create(std::vector<std::string> args = {}) {
        TMainOptions options;
        options.Arguments = std::move(args);
        options.SettingsFileName = Settings();
        auto frm = std::make_unique<TfrmMain>(options);
        // The engine module path is a public field read at run time. Tests may point it at a
        // missing file and back again, as the failing-command test does.
        frm->PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        return frm;
    }
    // Showing runs start-up: arguments, then the remembered project, then a new project.
    std::unique_ptr<TfrmMain> Show(std::vector<std::string> args = {}) {
        auto frm = Create(std::move(args));
        frm->show();
        return frm;
    }
    // Shortcuts reach only the active window.
    std::unique_ptr<TfrmMain> ShowActive(std::vector<std::string> args = {}) {
        // The offscreen platform activates a window when asked. EXPECT lets the test go on if
        // activation fails; key-based steps would then fail on their own.
        auto frm = Show(std::move(args));
        frm->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frm.get()));
        return frm;
    }
    // The settings file lives in the test's temporary folder, so every test starts with no
    // settings unless it writes some.
    std::string Settings() const { return Dir.File("Plintor.config.xml"); }
    // Replaces the whole settings file with one naming the last opened project. Any layout or
    // recent-projects keys written earlier are dropped.
    void Remember(const std::string& name) {
        WriteTestFile(Settings(), "<Configuration><LAST_OPENED_PROJECT>" + name +
                                      "</LAST_OPENED_PROJECT></Configuration>");
    }
    // The template is escaped twice. The XML reader turns "&amp;lt;?= 1 ?&amp;gt;" into "&lt;?= 1
    // ?&gt;", and the project loader unescapes that into "<?= 1 ?>", which
    // StartupOpensTheRememberedOrGivenProject expects. Properties are CRLF-ended name=value lines,
    // and noDB picks the disconnected mode.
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
    // The caption as shown: Qt puts "*" where "[*]" stands when there are unsaved changes.
    static std::string Caption(const TfrmMain& frm) {
        // windowTitle() returns the raw title, placeholder included. isWindowModified decides
        // whether "[*]" becomes "*" or disappears, as in "...[Untitled]*" after an edit.
        QString title = frm.windowTitle();
        title.replace(QStringLiteral("[*]"), frm.isWindowModified() ? QStringLiteral("*") : QString());
        return title.toStdString();
    }

    // Holds the settings, project, output and database files of one test.
    TTempDir Dir;
    // Replaces the window's message boxes and file dialogs. Tests queue answers (SetNextFileName,
    // SetNextAnswer, SetNextChoice) before the action, and read what was asked from Shown
    // afterwards.
    TScopedScriptedDialogs Boxes;
};

TEST_F(MainFrmTest, ControlsAndTheContentBeforeStartUp) {
    // Create without Show, so start-up has not yet replaced the content given by the form itself.
    auto frm = Create();
    // The size the form itself sets, before any saved geometry is applied.
    EXPECT_EQ(frm->size(), QSize(713, 507));
    // Other tests reach these controls through findChild by the same object names, so each name
    // must exist.
    for (const char* name :
         {"Properties", "Code", "GenCode", "OutputCode", "MemoMessages", "chkNoDBMode",
          "cboAdapters", "edtConnectionString", "MemoConnStringHelp", "MemoConnStringSample",
          "chkAutoSaveOutput", "AutoSaveFilenameEdit", "pc", "tsCode", "tsOutput", "TabSheet1",
          "tsDBOptions"})
        EXPECT_NE(frm->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // The initial content, before start-up replaces it.
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"qwe=qwe", "qer=qwr", "qwr=qr"}));
    EXPECT_EQ(frm->TemplateText(),
              "<?php\r\n\r\necho \"Hello World\";\r\n\r\n$r = 3;\r\necho $r;\r\n"
              "\r\n?>\r\n\r\nI'm a normal Text!!!");
}

// Every command is used each way the window offers it: its menu item, its tool-bar button, the
// button beside what it works on, and its keys pressed where the user types.
TEST_F(MainFrmTest, EveryCommandIsReachableFromItsMenuBarButtonAndKeys) {
    // Active, because the commands are also used through their shortcuts.
    auto frm = ShowActive();
    // Open would start the desktop's program for the file.
    auto previous = std::exchange(OpenUrlHook(), [](const QUrl&) { return true; });
    auto restore = qScopeGuard([&] { OpenUrlHook() = previous; });
    QStringList menus;
    for (QAction* entry : frm->menuBar()->actions())
        menus << entry->text();
    // "?" is the menu holding About. Titles keep their mnemonic ampersands.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Project", "?"}));
    auto* bar = frm->findChild<QToolBar*>("ToolBar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());

    // Counts the About boxes actually answered. About is a real modal dialog, not one of the
    // scripted boxes, so Shown does not see it.
    int aboutBoxes = 0;
    const std::function<void()> nothing = [] {};
    // A queued std::nullopt is a cancelled file dialog. Each use consumes one queued answer, which
    // is why Answer is called before every use.
    const std::function<void()> cancelFileDialog = [&] { Boxes->SetNextFileName(std::nullopt); };
    // One row of the table: the action's object name and caption; its shortcut, menu title,
    // tool-bar presence and the object name of the tool button beside its content, each null or
    // false when absent; and the kind of scripted dialog one use must show.
    struct Command {
        const char* Name;
        const char* Caption;
        const char* Keys;
        const char* Menu;
        bool OnToolBar;
        const char* Button;
        // Scripts the answer to what the command asks, before each use.
        std::function<void()> Answer;
        std::optional<TShownDialog::TKind> Asks;
    };
    // Only four commands have shortcuts. Add, Del and Open are reached only through the button on
    // their page, and About only through the "?" menu.
    const Command commands[] = {
        {"acNewProject", "New Project", "Ctrl+N", "&File", true, nullptr, nothing, std::nullopt},
        {"acLoadProject", "&Load Project", "Ctrl+O", "&File", true, nullptr, cancelFileDialog,
         TShownDialog::dkOpenFile},
        {"acSaveProject", "Save &Project", "Ctrl+S", "&File", true, nullptr, cancelFileDialog,
         TShownDialog::dkSaveFile},
        // An untitled project asks for a name first; cancelled, the run goes on.
        {"acExecTemplate", "&Exec Template", "Ctrl+F9", "&Project", true, nullptr, cancelFileDialog,
         TShownDialog::dkSaveFile},
        {"acSaveTemplateOutput", "Save &Output", nullptr, "&Project", false,
         "btnSaveTemplateOutput", cancelFileDialog, TShownDialog::dkSaveFile},
        {"acAddProp", "Add", nullptr, nullptr, false, "btnAddProp", nothing, std::nullopt},
        {"acDelProp", "Del", nullptr, nullptr, false, "btnDelProp",
         [&] { Boxes->SetNextAnswer(false); }, TShownDialog::dkConfirm},
        {"acOpenDefEditor", "&Open", nullptr, nullptr, false, "btnOpenDefEditor", nothing,
         std::nullopt},
        {"acAbout", "About", nullptr, "?", false, nullptr,
         [&] {
             // AnswerNextModal answers one dialog only, so it is scheduled again before each way
             // About is used.
             AnswerNextModal<TAboutBox>([&](TAboutBox& box) {
                 ++aboutBoxes;
                 QTest::mouseClick(box.OKButton, Qt::LeftButton);
             });
         },
         std::nullopt},
    };
    // Every way of a command must trigger it exactly once and show exactly the expected dialog.
    // The table's order matters: New runs first, so Add and Del below work on the fresh project's
    // single property.
    for (const Command& c : commands) {
        QAction* act = frm->findChild<QAction*>(QString::fromLatin1(c.Name));
        ASSERT_NE(act, nullptr) << c.Name;
        EXPECT_EQ(act->text().toStdString(), c.Caption) << c.Name;
        // All of these are enabled on an untitled, idle window at start.
        EXPECT_TRUE(act->isEnabled()) << c.Name;
        struct Way {
            std::string Name;
            std::function<void()> Use;
        };
        std::vector<Way> ways;
        if (c.Menu)
            ways.push_back(
                {std::string("menu ") + c.Menu, [&] { ClickMenuItem(*frm, c.Menu, act); }});
        // Qt creates a tool button for each action added to the bar. widgetForAction returns
        // nullptr when the action is not on it.
        auto* barButton = qobject_cast<QToolButton*>(bar->widgetForAction(act));
        EXPECT_EQ(barButton != nullptr, c.OnToolBar) << c.Name;
        if (barButton && c.OnToolBar) {
            // Tool buttons show the text without mnemonic ampersands, so "&Load Project" must
            // appear as "Load Project".
            EXPECT_EQ(barButton->text(), QString::fromLatin1(c.Caption).remove(QLatin1Char('&')))
                << c.Name;
            ways.push_back(
                {"tool bar", [barButton] { QTest::mouseClick(barButton, Qt::LeftButton); }});
        }
        if (c.Button) {
            auto* button = frm->findChild<QToolButton*>(QString::fromLatin1(c.Button));
            ASSERT_NE(button, nullptr) << c.Button;
            EXPECT_EQ(button->defaultAction(), act) << c.Button;
            // `button` is captured by value because it dies with this block, while `ways` is used
            // after it. The page is brought to the front first, because a button on a page in the
            // back is hidden and a click on it would do nothing.
            ways.push_back({std::string("button ") + c.Button, [&, button] {
                                if (QWidget* page = PageOf(*frm->pc, button))
                                    ClickPage(*frm->pc, page);
                                ASSERT_TRUE(button->isVisible()) << c.Button;
                                QTest::mouseClick(button, Qt::LeftButton);
                            }});
        }
        // A command without keys must also have no shortcut, so no key the table does not list can
        // start it.
        if (c.Keys)
            ways.push_back({c.Keys, [&] { Press(*frm, c.Keys); }});
        else
            EXPECT_TRUE(act->shortcut().isEmpty()) << c.Name;

        // The spy counts across all ways. Each use is compared with the count taken just before
        // it.
        QSignalSpy triggered(act, &QAction::triggered);
        for (const Way& way : ways) {
            const std::string what = std::string(c.Name) + " from the " + way.Name;
            c.Answer();
            // Snapshots taken before the use, so each way's dialogs and About boxes are counted on
            // their own.
            const size_t shown = Boxes->Shown.size();
            const int before = int(triggered.count());
            const int aboutBefore = aboutBoxes;
            way.Use();
            // Exec Template runs away from the window. For the other commands WaitForRun returns
            // at once.
            WaitForRun(*frm);
            EXPECT_EQ(triggered.count(), before + 1) << what;
            // Exactly one new scripted dialog of the listed kind, or none at all for a command
            // that asks nothing.
            if (c.Asks) {
                ASSERT_EQ(Boxes->Shown.size(), shown + 1) << what;
                EXPECT_EQ(Boxes->Shown.back().Kind, *c.Asks) << what;
            } else {
                EXPECT_EQ(Boxes->Shown.size(), shown) << what;
            }
            if (act == frm->acAbout) {
                EXPECT_EQ(aboutBoxes, aboutBefore + 1) << what;
            }
            // Catches an About box or other modal that the way left open.
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << what;
        }
    }
    // New Project gave one property. Add was used once (its button is its only way), which makes
    // two. Del was used once and answered No, so two remain.
    EXPECT_EQ(frm->Properties->Lines().size(), 2u) << "Add added a row, Del was answered No";

    // Save Output stands in the Project menu, disabled, and its keys do nothing.
    QMenu* project = MenuTitled(*frm, QStringLiteral("&Project"));
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(project->actions().contains(frm->acSaveOutput));
    EXPECT_EQ(frm->acSaveOutput->text(), "Save Output");
    EXPECT_FALSE(frm->acSaveOutput->isEnabled());
    // A disabled action ignores its shortcut. The spy stays at zero even though the shortcut is
    // still set (see SaveProjectTellsWhetherTheProjectWasSaved).
    QSignalSpy saveOutput(frm->acSaveOutput, &QAction::triggered);
    Press(*frm, "Ctrl+T");
    EXPECT_EQ(saveOutput.count(), 0);
}

TEST_F(MainFrmTest, PagesInTheirOrderAndDatabaseOptionsOnlyWhenConnected) {
    auto frm = Show();
    // Five pages exist whatever the mode. The database pages are hidden, not removed.
    ASSERT_EQ(frm->pc->count(), 5);
    // The pages a new project shows in disconnected mode, in tab order.
    const QStringList disconnected{"Template", "Template Output", "Generated Code"};
    EXPECT_EQ(VisiblePages(*frm->pc), disconnected);
    EXPECT_EQ(frm->pc->currentWidget(), frm->tsCode);
    // The check box means "no database". Unchecking it switches to connected mode, which shows
    // Database Options and Schema.
    QTest::mouseClick(frm->chkNoDBMode, Qt::LeftButton);
    ASSERT_FALSE(frm->chkNoDBMode->isChecked());
    EXPECT_EQ(VisiblePages(*frm->pc), (disconnected + QStringList{"Database Options", "Schema"}));
    ClickPage(*frm->pc, frm->tsDBOptions);
    EXPECT_EQ(frm->pc->currentWidget(), frm->tsDBOptions);
    EXPECT_TRUE(frm->cboAdapters->isVisible());
    // Back in disconnected mode the page in front goes with its tab.
    QTest::mouseClick(frm->chkNoDBMode, Qt::LeftButton);
    ASSERT_TRUE(frm->chkNoDBMode->isChecked());
    EXPECT_EQ(VisiblePages(*frm->pc), disconnected);
    // The hidden Database Options page could not stay current, so the Template page takes its
    // place.
    EXPECT_EQ(frm->pc->currentWidget(), frm->tsCode);
    EXPECT_FALSE(frm->cboAdapters->isVisible());
}

TEST_F(MainFrmTest, FirstStartGivesANewProjectAndCloseRemembersIt) {
    auto frm = Show();
    // An untitled project shows "Untitled" in brackets, and no "*" while unmodified.
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [Untitled]");
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"PROPERTY1=DUMMY_VALUE"}));
    EXPECT_EQ(frm->TemplateText(), "This is a normal text...\r\n<?php echo \"This is a property "
                                   "$PROPERTY1\"; ?>\r\n\r\nGoto in sample folder for other "
                                   "sample and complete DAL project");
    // A new project starts in disconnected mode, so tab 3, Database Options, is hidden.
    EXPECT_TRUE(frm->chkNoDBMode->isChecked());
    EXPECT_FALSE(frm->pc->isTabVisible(3));
    // Five adapters in a fixed order. Index 3 and 4 are checked by name, and a new project selects
    // index 0.
    EXPECT_EQ(frm->cboAdapters->count(), 5);
    EXPECT_EQ(frm->cboAdapters->itemText(3), "TPostgreSQLReader");
    EXPECT_EQ(frm->cboAdapters->itemText(4), "TSQLiteReader");
    EXPECT_EQ(frm->cboAdapters->currentIndex(), 0);
    EXPECT_EQ(frm->MemoConnStringHelp->toPlainText(), "") << "filled only by a change";
    // Database information exists even in disconnected mode.
    EXPECT_NE(frm->DBInfo(), nullptr);
    EXPECT_EQ(ApplicationVersion, "1.0.0.0");
    // Nothing was changed, so close() asks nothing and returns true.
    EXPECT_TRUE(frm->close());
    // The project first, as always; the window's layout in keys of its own after it.
    const std::string settings = ReadTestFile(Settings());
    // rfind(x, 0) can only match at position 0, so this is a starts-with test. The project key
    // must come first, right after the declaration, before the window's geometry key.
    EXPECT_EQ(settings.rfind(kDecl + "<Configuration>\r\n  <LAST_OPENED_PROJECT>Untitled"
                                     "</LAST_OPENED_PROJECT>\r\n  <WINDOW_GEOMETRY>",
                             0),
              0u)
        << settings;
    // No box was shown during start-up or close.
    EXPECT_TRUE(Boxes->Shown.empty());
}

TEST_F(MainFrmTest, StartupOpensTheRememberedOrGivenProject) {
    // The second project uses the adapter name in lower case and still selects index 2 below, so
    // the lookup does not depend on case.
    const std::string remembered = Project("r.plintor", "a=1\r\n", "TMySQLReader");
    const std::string given = Project("g.plintor", "b=2\r\n", "tfirebird20reader", true);
    Remember(remembered);
    {
        // No arguments: the project named in the settings is opened.
        auto frm = Show();
        EXPECT_EQ(Caption(*frm), "Plintor - Project: [" + remembered + "]");
        EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"a=1"}));
        // TMySQLReader is adapter index 1, and selecting it at load fills its help text.
        EXPECT_EQ(frm->cboAdapters->currentIndex(), 1);
        EXPECT_EQ(frm->MemoConnStringHelp->toPlainText().toStdString(),
                  "This adapter doesn't have any connection string help... sorry :-(");
        EXPECT_FALSE(frm->chkNoDBMode->isChecked());
        EXPECT_TRUE(frm->pc->isTabVisible(3));
        EXPECT_EQ(frm->TemplateText(), "<?= 1 ?>");
        frm->close();
    }
    {
        // A single argument naming an existing project is opened in place of the remembered one.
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
        // Only the missing argument is named; the remembered project opens as usual.
        EXPECT_EQ(frm->MemoMessages->toPlainText().toStdString(),
                  "Project file not found: " + Dir.File("absent.plintor"));
        frm->hide();
    }
    {
        // The settings now name another missing file, so neither the argument nor the remembered
        // project can be opened.
        Remember(Dir.File("gone.plintor"));
        auto frm = Show({Dir.File("absent.plintor")});
        // With both missing, start-up falls back to a new untitled project.
        EXPECT_EQ(frm->ProjectFileName(), "Untitled");
        EXPECT_EQ(frm->MemoMessages->toPlainText().toStdString(),
                  "Project file not found: " + Dir.File("absent.plintor"));
        frm->hide();
    }
    // Two arguments are ignored altogether. With gone.plintor last remembered, the window starts
    // untitled, and the empty messages show that nothing is reported for the arguments.
    auto frm = Show({given, remembered});
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");
    EXPECT_EQ(frm->MemoMessages->toPlainText(), "");
    // None of these start-ups showed a box; all problems went to the messages.
    EXPECT_TRUE(Boxes->Shown.empty());
}

TEST_F(MainFrmTest, MalformedRememberedProjectIsReportedAndTheInitialContentKept) {
    const std::string bad = Dir.File("bad.plintor");
    // The Properties element is never closed, so the project file is not well-formed XML.
    WriteTestFile(bad, "<TProjectFile><Properties>x</TProjectFile>");
    Remember(bad);
    auto frm = Show();
    // Unlike a missing file, a malformed one is reported in an error box that names the file.
    ASSERT_EQ(Boxes->Shown.size(), 1u);
    EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError);
    EXPECT_NE(Boxes->Shown[0].Text.find(bad), std::string::npos);
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [Untitled]");
    // These are the form's own lines from ControlsAndTheContentBeforeStartUp. The failed load
    // replaced nothing, and no new project was made in its place.
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"qwe=qwe", "qer=qwr", "qwr=qr"}));
    EXPECT_EQ(frm->cboAdapters->currentIndex(), 0);
}

TEST_F(MainFrmTest, MalformedSettingsFileStopsStartUp) {
    WriteTestFile(Settings(), "<Configuration><LAST_OPENED_PROJECT></Configuration>");
    // The constructor reads the settings, so the error comes from Create, before any window is
    // shown.
    EXPECT_THROW(Create(), EXMLError);
}

TEST_F(MainFrmTest, ModeSwitchAndAdapterChange) {
    auto frm = Show();
    // Unchecking "no database" shows the Database Options tab at index 3.
    QTest::mouseClick(frm->chkNoDBMode, Qt::LeftButton);
    EXPECT_TRUE(frm->pc->isTabVisible(3));
    EXPECT_EQ(frm->pc->currentIndex(), 0) << "unchecking does not change the page in front";
    ClickPage(*frm->pc, frm->tsDBOptions);
    ASSERT_EQ(frm->pc->currentIndex(), 3);
    QTest::mouseClick(frm->chkNoDBMode, Qt::LeftButton);
    // Leaving connected mode while Database Options is in front falls back to the Template page,
    // index 0.
    EXPECT_EQ(frm->pc->currentIndex(), 0);
    EXPECT_FALSE(frm->pc->isTabVisible(3));

    // The adapter chosen with the keyboard brings its help and sample.
    QTest::mouseClick(frm->chkNoDBMode, Qt::LeftButton);
    ClickPage(*frm->pc, frm->tsDBOptions);
    frm->cboAdapters->setFocus();
    // Two Down keys move from index 0 to 2. A change by keyboard fills the sample field, just as a
    // change by mouse would.
    QTest::keyClick(frm->cboAdapters, Qt::Key_Down);
    QTest::keyClick(frm->cboAdapters, Qt::Key_Down);
    EXPECT_EQ(frm->cboAdapters->currentIndex(), 2);
    EXPECT_EQ(frm->MemoConnStringSample->toPlainText().toStdString(),
              "HostName=LOCALHOST;Database=C:\\DBIB\\VARDELLO.IB;UserName=sysdba;"
              "Password=plumbfern;SQLDialect=3");
}

TEST_F(MainFrmTest, SaveLoadAndNewProject) {
    auto frm = ShowActive();
    // An untitled save asks for a name; cancelled, nothing is written.
    Boxes->SetNextFileName(std::nullopt);
    Press(*frm, "Ctrl+S");
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");
    // The cancelled dialog left the folder with no project file at all.
    EXPECT_TRUE(QDir(QString::fromStdString(Dir.Path()))
                    .entryList({QStringLiteral("*.plintor")}, QDir::Files)
                    .isEmpty());
    ASSERT_EQ(Boxes->Shown.back().Kind, TShownDialog::dkSaveFile);
    // The save dialog offers projects first and adds "plintor" to a name without an extension.
    EXPECT_EQ(Boxes->Shown.back().Options.Filter, kProjectFilter);
    EXPECT_EQ(Boxes->Shown.back().Options.DefaultExt, "plintor");

    // The name is given without an extension. The dialog's default extension makes it
    // saved.plintor, as the next line expects.
    Boxes->SetNextFileName(Dir.File("saved"));
    Press(*frm, "Ctrl+S");
    const std::string saved = Dir.File("saved.plintor");
    EXPECT_EQ(frm->ProjectFileName(), saved);
    // Properties are written as CRLF-ended lines inside the Properties element.
    EXPECT_NE(ReadTestFile(saved).find("<Properties>PROPERTY1=DUMMY_VALUE\r\n</Properties>"),
              std::string::npos);

    // New Project on a titled project saves it first, without a question.
    frm->Properties->SetRow(0, "PROPERTY1", "changed");
    Press(*frm, "Ctrl+N");
    // The changed value reached the file before the project was replaced.
    EXPECT_NE(ReadTestFile(saved).find("PROPERTY1=changed"), std::string::npos);
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");

    // The name the scripted open dialog returns. The load then reads back the value saved by New
    // Project.
    Boxes->SetNextFileName(saved);
    Press(*frm, "Ctrl+O");
    EXPECT_EQ(frm->ProjectFileName(), saved);
    EXPECT_EQ(frm->Properties->Lines(), (std::vector<std::string>{"PROPERTY1=changed"}));
    // The open dialog uses the same filter as the save dialog.
    EXPECT_EQ(Boxes->Shown.back().Options.Filter, kProjectFilter);
}

TEST_F(MainFrmTest, UnsavedChangesAreAskedAbout) {
    auto frm = ShowActive();
    // Typing over a selection of the whole text replaces the template and marks the project
    // modified.
    frm->Code->selectAll();
    QTest::keyClicks(frm->Code, "changed");
    ASSERT_EQ(frm->TemplateText(), "changed");
    ASSERT_TRUE(frm->Modified());
    // Cancel leaves New Project without effect: the text stays and the project stays modified.
    Boxes->SetNextChoice(TAnswer::Cancel);
    Press(*frm, "Ctrl+N");
    EXPECT_EQ(frm->TemplateText(), "changed");
    Boxes->SetNextChoice(TAnswer::Cancel);
    // Cancel on the question makes close() return false, so the window stays.
    EXPECT_FALSE(frm->close());
    // No discards the changes, and New Project goes on with a fresh template.
    Boxes->SetNextChoice(TAnswer::No);
    Press(*frm, "Ctrl+N");
    EXPECT_NE(frm->TemplateText(), "changed");
    EXPECT_FALSE(frm->Modified());
    EXPECT_TRUE(frm->close()) << "nothing to ask without changes";
    size_t questions = 0;
    for (const auto& shown : Boxes->Shown)
        if (shown.Kind == TShownDialog::dkYesNoCancel) {
            EXPECT_EQ(shown.Text, "Save changes to the project?");
            ++questions;
        }
    // Three questions: Cancel on New, Cancel on close, No on New. The last close found nothing to
    // ask about.
    EXPECT_EQ(questions, 3u);
}

TEST_F(MainFrmTest, ExecTemplateRunsEvenWhenTheSaveIsCancelled) {
    auto frm = ShowActive();
    // The template reads the new project's single property, PROPERTY1=DUMMY_VALUE.
    frm->SetTemplateText("Hi <?= $PROPERTY1 ?>");
    Boxes->SetNextFileName(std::nullopt);
    Press(*frm, "Ctrl+F9");
    WaitForRun(*frm);
    // Output() and the Output page's editor hold the same text.
    EXPECT_EQ(frm->Output(), "Hi DUMMY_VALUE");
    EXPECT_EQ(frm->OutputCode->text(), "Hi DUMMY_VALUE");
    // A finished run brings the output page to the front.
    EXPECT_EQ(frm->pc->currentWidget(), frm->tsOutput);
    // A successful run leaves two message lines; the second carries the run's result, as in
    // ErrorsAreShownAtTheirTemplateLines.
    EXPECT_EQ(frm->MemoMessages->blockCount(), 2);
    EXPECT_EQ(frm->ProjectFileName(), "Untitled");
    // The Generated Code page shows the PHP built from the template, which opens with a PHP tag.
    EXPECT_TRUE(frm->GenCode->text().startsWith("<?php"));
}

TEST_F(MainFrmTest, ATemplateEndingWithEnterKeepsItsLineBreak) {
    auto frm = Show();
    frm->Code->clear();
    frm->Code->setFocus();
    QTest::keyClicks(frm->Code, "end");
    // Return in the editor inserts a CRLF, so the template ends with a line break.
    QTest::keyClick(frm->Code, Qt::Key_Return);
    Boxes->SetNextFileName(std::nullopt);
    Exec(*frm);
    EXPECT_EQ(frm->TemplateText(), "end\r\n");
    EXPECT_EQ(frm->Output(), "end\r\n");
    // The text part follows the closing tag, and the line break after "end" stays in the generated
    // code. The output therefore ends with it too.
    EXPECT_TRUE(frm->GenCode->text().endsWith("?>end\r\n")) << frm->GenCode->text().toStdString();
}

TEST_F(MainFrmTest, FailedRunsAndConnectsLeaveTheirReasonInTheMessages) {
    auto frm = Show();
    // A titled project is saved before the run, so this answer names the file and no cancel is
    // involved.
    Boxes->SetNextFileName(Dir.File("p.plintor"));
    // An uncaught PHP exception ends the script with a fatal error.
    frm->SetTemplateText("<?php\nthrow new Exception('stop');");
    Exec(*frm);
    const QStringList lines = frm->MemoMessages->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    // The second line of the messages carries the run's result; the third carries PHP's own
    // fatal-error text.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" - Execute failed"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Fatal error: Uncaught Exception: stop")))
        << lines[2].toStdString();

    // A connect that fails shows its box, and the messages keep the reason once it is closed.
    Boxes->Shown.clear();
    // Connected mode with a database file that does not exist. The connect must fail before the
    // template runs.
    frm->SetNoDBMode(false);
    frm->SetConnectionString("Database=" + Dir.File("absent.fdb") + ";UserName=SYSDBA");
    Exec(*frm);
    // The connect failure shows one error box, unlike the script failure above, which showed none.
    ASSERT_EQ(Boxes->Shown.size(), 1u);
    EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError);
    const std::string messages = frm->MemoMessages->toPlainText().toStdString();
    // After the box is closed, the messages start with the connect error and include the database
    // file's name from the reason.
    EXPECT_EQ(messages.rfind("Error: Cannot connect with selected dbExpress adapter\n", 0), 0u)
        << messages;
    EXPECT_NE(messages.find("absent.fdb"), std::string::npos) << messages;
}

// A command that fails ends in the window's error handling: the report dialog shows the
// message, and once it is closed the window takes the next command.
TEST_F(MainFrmTest, ACommandThatFailsShowsTheReportAndTheWindowGoesOn) {
    // The handler is process-wide. The scope guard removes it even when an ASSERT ends the test
    // early.
    InstallExceptionHandler();
    auto removeHandler = qScopeGuard([] { RemoveExceptionHandler(); });
    auto frm = ShowActive();
    // The working module path, restored by the first case's second attempt.
    const std::string engine = frm->PHP.ModuleFileName;
    const std::string missingEngine = Dir.File("missing-php.so");
    // A file in a folder that does not exist, so creating it fails.
    const std::string outOfReach = Dir.File("absent") + "/out.txt";
    // One failing command: how to make it fail, the exception class the report's details must
    // start with, and the message. WholeMessage tells whether the message must match exactly or
    // only start with Message. Again and Worked repeat the command once the cause is gone.
    struct Case {
        const char* Name;
        std::function<void()> Fail;
        const char* Class;
        std::string Message;
        bool WholeMessage;
        // The same command once the cause is gone, and what it leaves.
        std::function<void()> Again;
        std::function<bool()> Worked;
    };
    const Case cases[] = {
        {"a run whose engine module is missing",
         [&] {
             frm->SetTemplateText("Hi <?= $PROPERTY1 ?>");
             frm->PHP.ModuleFileName = missingEngine;
             Boxes->SetNextFileName(std::nullopt);
             Press(*frm, "Ctrl+F9");
         },
         "EPHPEngineError", "Cannot load the PHP engine module \"" + missingEngine + "\": ", false,
         [&] {
             frm->PHP.ModuleFileName = engine;
             Boxes->SetNextFileName(std::nullopt);
             Press(*frm, "Ctrl+F9");
         },
         [&] { return frm->Output() == "Hi DUMMY_VALUE"; }},
        {"Save Output into a folder that does not exist",
         [&] {
             frm->SetOutput("generated");
             Boxes->SetNextFileName(outOfReach);
             // Through the Project menu, so the failure passes through the menu's click handling.
             ClickMenuItem(*frm, "&Project", frm->acSaveTemplateOutput);
         },
         "EFileError", "Cannot create file \"" + outOfReach + "\". No such file or directory.",
         true,
         [&] {
             Boxes->SetNextFileName(Dir.File("out.txt"));
             ClickMenuItem(*frm, "&Project", frm->acSaveTemplateOutput);
         },
         [&] {
             return TestFileExists(Dir.File("out.txt")) &&
                    ReadTestFile(Dir.File("out.txt")) == "generated";
         }},
    };
    for (const Case& c : cases) {
        Boxes->Shown.clear();
        QString title, message, details;
        QWidget* over = nullptr;
        // Scheduled before Fail, because the report dialog is modal and would otherwise block
        // Fail.
        AnswerNextModal<TfrmExceptionDialog>([&](TfrmExceptionDialog& dialog) {
            title = dialog.windowTitle();
            message = dialog.TextLabel->toPlainText();
            // The report must be owned by the main window, not stand on its own.
            over = dialog.parentWidget();
            // The details are gathered once the dialog shows; OK waits for nothing.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.DetailsBtn->isEnabled(); }));
            details = dialog.DetailsMemo->toPlainText();
            QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
        });
        // Fail returns once the report has been answered, because the answer runs in the dialog's
        // event loop.
        c.Fail();
        WaitForRun(*frm);
        EXPECT_EQ(title, "Plintor - application error") << c.Name;
        if (c.WholeMessage) {
            EXPECT_EQ(message.toStdString(), c.Message) << c.Name;
        } else {
            EXPECT_TRUE(message.startsWith(QString::fromStdString(c.Message)))
                << c.Name << ": " << message.toStdString();
        }
        EXPECT_EQ(over, frm.get()) << c.Name;
        EXPECT_TRUE(details.startsWith(QStringLiteral("Exception class: ") + c.Class))
            << c.Name << ": " << details.toStdString();
        // The failure is reported only in the report dialog, never also in an error box.
        for (const auto& shown : Boxes->Shown)
            EXPECT_NE(shown.Kind, TShownDialog::dkError)
                << c.Name << ": a plain box " << shown.Text;

        // The window is still there and takes the next command.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.Name;
        // The handler has finished its report, so a later failure can be reported again.
        EXPECT_FALSE(ReportInProgress()) << c.Name;
        EXPECT_TRUE(frm->isVisible()) << c.Name;
        // A window manager hands the focus back once the dialog is gone; offscreen has none.
        frm->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frm.get())) << c.Name;
        // The same command through the same path, now expected to work.
        c.Again();
        WaitForRun(*frm);
        EXPECT_TRUE(c.Worked()) << c.Name;
    }
}

// The files a template writes: listed with their status beside the output, previewed, and the
// user asked before a file Plintor did not write is overwritten; an untitled project asks for a
// folder and keeps the answer.
TEST_F(MainFrmTest, GeneratedFilesAreListedPreviewedAndAskedAbout) {
    const std::string project = Dir.File("files.plintor");
    // The template switches its output with plintor_file: a.txt gets "A" and sub/b.txt gets "B",
    // and an empty name returns to the main output, which gets "main". Escaped twice, as in
    // Project().
    WriteTestFile(project, "<TProjectFile><TemplateCode>&amp;lt;?php plintor_file('a.txt'); "
                           "echo 'A'; plintor_file('sub/b.txt'); echo 'B'; plintor_file(''); "
                           "echo 'main'; ?&amp;gt;</TemplateCode><DisconnectedMode>TRUE"
                           "</DisconnectedMode><OutputFolder>gen</OutputFolder></TProjectFile>");
    // The output folder "gen" is relative, and b.txt appears below the project's own folder.
    auto frm = Show({project});
    EXPECT_EQ(frm->edtOutputFolder->Edit->text().toStdString(), "gen");
    Exec(*frm);
    EXPECT_EQ(frm->Output(), "main");
    // The folder "sub" did not exist, and the run created it.
    EXPECT_EQ(ReadTestFile(Dir.File("gen/sub/b.txt")), "B");
    ASSERT_TRUE(frm->pnlGeneratedFiles->isVisibleTo(frm.get()));
    // Two files are listed. The main output is not one of them.
    ASSERT_EQ(frm->lvGeneratedFiles->topLevelItemCount(), 2);
    EXPECT_EQ(frm->lvGeneratedFiles->topLevelItem(0)->text(0).toStdString(), "a.txt");
    EXPECT_EQ(frm->lvGeneratedFiles->topLevelItem(0)->text(1).toStdString(), "new");
    // Selecting a row shows that file's content in the preview.
    frm->lvGeneratedFiles->setCurrentItem(frm->lvGeneratedFiles->topLevelItem(1));
    EXPECT_EQ(frm->GeneratedFilePreview->Text(), "B");
    EXPECT_NE(frm->MemoMessages->toPlainText().toStdString().find("2 written, 0 unchanged, 0 stale"),
              std::string::npos);

    // a.txt now holds content that the run did not write, so the next run must ask before
    // overwriting it.
    WriteTestFile(Dir.File("gen/a.txt"), "mine");
    Boxes->SetNextAnswer(false);
    Exec(*frm);
    ASSERT_FALSE(Boxes->Shown.empty());
    // The question gives the count and then the names, each on its own line after a blank line.
    EXPECT_EQ(Boxes->Shown.back().Text, "Overwrite 1 files that Plintor did not write?\r\n\r\na.txt");
    EXPECT_EQ(ReadTestFile(Dir.File("gen/a.txt")), "mine");
    // The refused file keeps its content and is listed as refused. b.txt got the same content
    // again and is listed as unchanged.
    EXPECT_EQ(frm->lvGeneratedFiles->topLevelItem(0)->text(1).toStdString(), "refused");
    EXPECT_EQ(frm->lvGeneratedFiles->topLevelItem(1)->text(1).toStdString(), "unchanged");

    // Untitled: the folder is asked for, and kept in the field.
    Trigger(*frm, "acNewProject");
    // New Project clears the output folder field.
    EXPECT_EQ(frm->edtOutputFolder->Edit->text().toStdString(), "");
    frm->SetTemplateText("<?php plintor_file('n.txt'); echo 'N'; ?>");
    frm->SetNoDBMode(true);
    // The two dialogs come in this order: first the untitled project's save dialog, then the
    // folder choice. The answers are used in the order they were queued.
    Boxes->SetNextFileName(std::nullopt); // the save dialog of the untitled project
    Boxes->SetNextFileName(Dir.File("chosen"));
    ::mkdir(Dir.File("chosen").c_str(), 0755);
    Exec(*frm);
    EXPECT_EQ(ReadTestFile(Dir.File("chosen/n.txt")), "N");
    // The chosen folder is kept in the field, so the next run of this project does not ask again.
    EXPECT_EQ(frm->edtOutputFolder->Edit->text().toStdString(), Dir.File("chosen"));
}

// A run goes on away from the window: the window paints and answers meanwhile, Stop (Esc) ends
// the script at once and says so, and closing the window stops the run first.
TEST_F(MainFrmTest, RunsLeaveTheWindowAnsweringAndStopEndsThem) {
    auto frm = ShowActive();
    // The 30-second sleep outlasts everything below, so only Stop can end the run in time.
    frm->SetTemplateText("<?php echo 'before'; sleep(30); echo 'after'; ?>");
    Boxes->SetNextFileName(std::nullopt);
    QElapsedTimer clock;
    clock.start();
    // trigger() returns while the script is still sleeping.
    Trigger(*frm, "acExecTemplate");
    EXPECT_TRUE(frm->Running());
    EXPECT_TRUE(frm->acStop->isEnabled());
    // While a run goes on, Stop is enabled and Exec Template is not, so no second run can start.
    EXPECT_FALSE(frm->acExecTemplate->isEnabled());
    // The window's own timers fire while the script sleeps.
    int ticks = 0;
    // A timer of the test's own, in the GUI thread. Its ticks prove that the event loop runs while
    // the script sleeps.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QTest::qWait(300);
    // 300 ms at 10 ms a tick allows up to 30 ticks. Five is a loose floor for a slow machine.
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(frm->Running());
    EXPECT_TRUE(frm->lblRunning->isVisible());
    Press(*frm, "Esc");
    WaitForRun(*frm);
    // Well under the script's 30 seconds, so the sleep was cut short.
    EXPECT_LT(clock.elapsed(), 10000);
    // What the script echoed before Stop is kept, and nothing after the sleep was reached.
    EXPECT_EQ(frm->Output().rfind("before", 0), 0u) << frm->Output();
    EXPECT_EQ(frm->Output().find("after"), std::string::npos);
    const std::string messages = frm->MemoMessages->toPlainText().toStdString();
    // The stop appears as a fatal error of the generated code, after the run's own failure line.
    EXPECT_NE(messages.find(" - Execute failed\nFatal error: Stopped by the user in Generated Code"),
              std::string::npos)
        << messages;
    EXPECT_FALSE(frm->acStop->isEnabled());
    EXPECT_FALSE(frm->lblRunning->isVisible());

    // Closing during a run: the run is stopped, then the window closes.
    Boxes->SetNextFileName(std::nullopt);
    Trigger(*frm, "acExecTemplate");
    ASSERT_TRUE(frm->Running());
    QTest::qWait(100);
    // Closing asks about the changed template. No lets the close go on once the run has stopped.
    Boxes->SetNextChoice(TAnswer::No); // the project's changes are not saved
    frm->close();
    // The close can finish only after the run ends, so the test waits for the window to disappear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm->isVisible(); }, 10000));
    EXPECT_FALSE(frm->Running());
}

// Errors, warnings and notices at their template lines: marked in the editor, listed in the
// messages after the run's own, a double click on one puts the cursor there.
TEST_F(MainFrmTest, ErrorsAreShownAtTheirTemplateLines) {
    auto frm = ShowActive();
    frm->SetTemplateText("first\n<?php\necho $missing;\n$a = [];\necho $a['x'];\n?>");
    Boxes->SetNextFileName(std::nullopt);
    Exec(*frm);
    const QStringList lines = frm->MemoMessages->toPlainText().split(QLatin1Char('\n'));
    // Four lines: the run's two, then one for each warning in template order.
    ASSERT_EQ(lines.size(), 4) << frm->MemoMessages->toPlainText().toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" - Execute successfull :-)")));
    EXPECT_EQ(lines[2], "Line 3: Warning: Undefined variable $missing");
    EXPECT_EQ(lines[3], "Line 5: Warning: Undefined array key \"x\"");
    EXPECT_TRUE(frm->Code->markersAtLine(2) != 0);
    EXPECT_EQ(frm->Code->annotation(2), "Warning: Undefined variable $missing");
    EXPECT_EQ(frm->Code->markersAtLine(3), 0u);
    // PHP's own report stays in the output.
    EXPECT_NE(frm->Output().find("Warning: Undefined variable $missing in Generated Code on line"),
              std::string::npos);
    // A double click on a message goes to its line.
    ClickPage(*frm->pc, frm->tsOutput);
    const QTextBlock block = frm->MemoMessages->document()->findBlockByNumber(3);
    QTextCursor cursor(block);
    const QPoint at = frm->MemoMessages->cursorRect(cursor).center();
    QTest::mouseDClick(frm->MemoMessages->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The double click also brings the Template page to the front.
    EXPECT_EQ(frm->pc->currentWidget(), frm->tsCode);
    int line = -1, index = -1;
    frm->Code->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 4);
    // The next run starts without the marks of the last.
    frm->SetTemplateText("fine");
    Boxes->SetNextFileName(std::nullopt);
    Exec(*frm);
    EXPECT_EQ(frm->Code->markersAtLine(0), 0u);
    // Back to the two lines of a clean run.
    EXPECT_EQ(frm->MemoMessages->blockCount(), 2);
}

// The live preview: runs a moment after an edit, saves nothing and writes no file, has a time
// limit, and remembers whether it is on.
TEST_F(MainFrmTest, LivePreviewRunsAfterEditsAndSavesNothing) {
    // Limits a preview run to half a second, so the endless loop below ends quickly.
    WriteTestFile(Settings(), "<Configuration><LIVE_PREVIEW_TIME_LIMIT>0.5</LIVE_PREVIEW_TIME_LIMIT>"
                              "</Configuration>");
    const std::string project = Dir.File("preview.plintor");
    // The project auto-saves its output to auto.txt. The preview must not do that.
    WriteTestFile(project, "<TProjectFile><TemplateCode>start</TemplateCode>"
                           "<AdapterName>TInterbaseReader</AdapterName><DisconnectedMode>"
                           "TRUE</DisconnectedMode><AutoSaveOutput>TRUE</AutoSaveOutput>"
                           "<AutoSaveToFile>" + Dir.File("auto.txt") + "</AutoSaveToFile>"
                           "</TProjectFile>");
    // The file's exact bytes, used to prove that the preview saved nothing.
    const std::string saved = ReadTestFile(project);
    auto frm = ShowActive({project});
    EXPECT_FALSE(frm->acLivePreview->isChecked());
    Trigger(*frm, "acLivePreview");
    EXPECT_TRUE(frm->acLivePreview->isChecked());
    // Turning the preview on is written to the settings at once, not only at close.
    EXPECT_NE(ReadTestFile(Settings()).find("<LIVE_PREVIEW>TRUE</LIVE_PREVIEW>"), std::string::npos);
    frm->Code->setFocus();
    // Moves the caret to the end, so the typed code follows "start".
    frm->Code->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    // Typed key by key, so the edit itself starts the preview. "G" goes to gen.txt; then the main
    // output gets a space and 6 * 7 = 42.
    QTest::keyClicks(frm->Code, "<?php plintor_file('gen.txt'); echo 'G'; plintor_file(''); echo ' ', 6 * 7; ?>");
    // "start" + " " + "42". gen.txt's "G" went to the file, not to the main output.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->Output() == "start 42"; }, 5000)) << frm->Output();
    WaitForRun(*frm);
    EXPECT_EQ(ReadTestFile(project), saved);
    EXPECT_FALSE(TestFileExists(Dir.File("gen.txt")));
    EXPECT_FALSE(TestFileExists(Dir.File("auto.txt")));
    ASSERT_EQ(frm->lvGeneratedFiles->topLevelItemCount(), 1);
    // The file written in preview is listed but left unwritten.
    EXPECT_EQ(frm->lvGeneratedFiles->topLevelItem(0)->text(1).toStdString(), "preview, not written");
    // The preview must not ask anything, not even to save the untitled output.
    for (const auto& shown : Boxes->Shown)
        ADD_FAILURE() << shown.Text;

    // An endless loop ends at the time limit; the window answers throughout.
    frm->SetTemplateText("<?php echo 'x'; while (true) {} ?>");
    // Setting the text is an edit, so a preview run starts shortly after.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->Running(); }, 5000));
    QTest::qWait(100);
    // Still running 100 ms in, well before the 0.5 s limit.
    EXPECT_TRUE(frm->Running());
    WaitForRun(*frm);
    EXPECT_NE(frm->MemoMessages->toPlainText().toStdString().find(
                  "Fatal error: The live preview's time limit of 0.5 seconds was reached"),
              std::string::npos)
        << frm->MemoMessages->toPlainText().toStdString();

    // Exec Template has no time limit and writes as always; the preview is remembered.
    frm->SetTemplateText("<?php usleep(700000); echo 'slow'; ?>");
    WaitForRun(*frm);
    // Turning the preview off before Exec, so the run below is a plain one.
    Trigger(*frm, "acLivePreview");
    EXPECT_FALSE(frm->acLivePreview->isChecked());
    WaitForRun(*frm);
    Exec(*frm);
    EXPECT_EQ(frm->Output(), "slow");
    // Exec still writes the auto-save file the preview left alone.
    EXPECT_EQ(ReadTestFile(Dir.File("auto.txt")), "slow");
}

// The Schema page shows what a connected template sees, with the PHP expression of the
// selection; Refresh Schema reads it again without running the template.
TEST_F(MainFrmTest, SchemaPageAndRefresh) {
    namespace fs = std::filesystem;
    // A copy, so adding a table below leaves the example database untouched.
    fs::copy_file(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite", Dir.File("shop.sqlite"));
    const std::string project = Dir.File("schema.plintor");
    // The relative database name is taken from the project's folder (see
    // RelativeDatabaseFilesBelongToTheProjectsFolder), and the template prints the table count.
    WriteTestFile(project, "<TProjectFile><TemplateCode>&amp;lt;?= count($DB-&amp;gt;Tables()) "
                           "?&amp;gt;</TemplateCode><AdapterName>TSQLiteReader</AdapterName>"
                           "<ConnectionString>Database=shop.sqlite</ConnectionString>"
                           "<DisconnectedMode>FALSE</DisconnectedMode></TProjectFile>");
    auto frm = Show({project});
    Exec(*frm);
    EXPECT_EQ(frm->Output(), "6");
    // One top-level item per table.
    ASSERT_EQ(frm->tvSchema->topLevelItemCount(), 6);
    // The item at index 1 is CUSTOMER. ADDED, added later, takes index 0 ahead of it.
    QTreeWidgetItem* customer = frm->tvSchema->topLevelItem(1);
    EXPECT_EQ(customer->text(0), "CUSTOMER");
    frm->tvSchema->setCurrentItem(customer);
    // A table gives its Fields call. A column in it adds its index, so the third child, EMAIL,
    // gives "[2]".
    EXPECT_EQ(frm->edtSchemaExpression->text(), "$DB->Fields('CUSTOMER')");
    frm->tvSchema->setCurrentItem(customer->child(2));
    EXPECT_EQ(customer->child(2)->text(0), "EMAIL");
    EXPECT_EQ(frm->edtSchemaExpression->text(), "$DB->Fields('CUSTOMER')[2]");
    QStringList children;
    for (int i = 0; i < customer->childCount(); ++i)
        children << customer->child(i)->text(0);
    // Besides its columns, a table lists the tables that reference it and its indexes.
    EXPECT_TRUE(children.contains("Referenced by ORDERS")) << children.join(",").toStdString();
    EXPECT_TRUE(children.contains("Index UQ_CUSTOMER_EMAIL")) << children.join(",").toStdString();

    // A table added since: Refresh Schema shows it; the output stays the last run's.
    TProcessOptions options;
    // With SearchPath, python3 is looked up on the PATH.
    options.SearchPath = true;
    ASSERT_EQ(RunProcess("python3", {"-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                           "c.execute('create table ADDED (X integer)'); c.commit()",
                                     Dir.File("shop.sqlite")}, options).ExitStatus, 0);
    // The schema is read again without a run, so Output keeps the last run's "6".
    Trigger(*frm, "acRefreshSchema");
    WaitForRun(*frm);
    EXPECT_EQ(frm->tvSchema->topLevelItemCount(), 7);
    EXPECT_EQ(frm->tvSchema->topLevelItem(0)->text(0), "ADDED");
    EXPECT_EQ(frm->Output(), "6");
    for (const auto& shown : Boxes->Shown)
        ADD_FAILURE() << shown.Text;
}

// Database Options hold the snapshot to run from and the table filter, saved with the project;
// a run from a snapshot needs no database.
TEST_F(MainFrmTest, SnapshotAndTableFilterFromDatabaseOptions) {
    // An in-memory model of three tables with one integer column each; the last is marked a view.
    TDBInfo model;
    for (const char* name : {"ALPHA", "BETA", "V_GAMMA"}) {
        model.Tables.push_back(std::make_unique<TTableInfo>(name));
        model.Tables.back()->Fields.push_back(std::make_unique<TFieldInfo>("ID", "INTEGER", 4, 0, 0, true));
    }
    model.Tables.back()->IsView = true;
    WriteTestFile(Dir.File("schema.json"), SchemaToJson(model));
    const std::string project = Dir.File("snap.plintor");
    // The host name cannot resolve, so any output at all shows that the run read the snapshot and
    // never connected.
    WriteTestFile(project, "<TProjectFile><TemplateCode>&amp;lt;?= implode(',', "
                           "$DB-&amp;gt;Tables()) ?&amp;gt;</TemplateCode><AdapterName>"
                           "TMySQLReader</AdapterName><ConnectionString>HostName=nowhere.invalid"
                           "</ConnectionString><DisconnectedMode>FALSE</DisconnectedMode>"
                           "<SchemaFile>schema.json</SchemaFile></TProjectFile>");
    auto frm = Show({project});
    EXPECT_EQ(frm->edtSchemaFile->Edit->text(), "schema.json");
    Exec(*frm);
    EXPECT_EQ(frm->Output(), "ALPHA,BETA,V_GAMMA");
    // Comma-separated patterns. "*A*" keeps ALPHA, BETA and V_GAMMA, "!beta" drops BETA whatever
    // its case, and No Views drops the view V_GAMMA, which leaves "ALPHA".
    frm->edtTableFilter->setText("*A*,!beta");
    frm->chkNoViews->setChecked(true);
    Exec(*frm);
    EXPECT_EQ(frm->Output(), "ALPHA");
    // The run saved the titled project, filter and check box included.
    const std::string saved = ReadTestFile(project);
    EXPECT_NE(saved.find("<TableFilter>*A*,!beta</TableFilter>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<NoViews>TRUE</NoViews>"), std::string::npos) << saved;
    // New Project clears all three database options.
    Trigger(*frm, "acNewProject");
    EXPECT_EQ(frm->edtSchemaFile->Edit->text(), "");
    EXPECT_EQ(frm->edtTableFilter->text(), "");
    EXPECT_FALSE(frm->chkNoViews->isChecked());
    for (const auto& shown : Boxes->Shown)
        ADD_FAILURE() << shown.Text;
}

// Save As, the recent projects, the modified marker in the title and Quit, as desktop editors
// have them.
TEST_F(MainFrmTest, SaveAsRecentProjectsAndTheModifiedMarker) {
    auto frm = ShowActive();
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [Untitled]");
    // The recent list is empty, so its menu is disabled.
    EXPECT_FALSE(frm->mnuRecentProjects->isEnabled());
    frm->SetTemplateText("one");
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [Untitled]*");
    const std::string first = Dir.File("first.plintor"), second = Dir.File("second.plintor");
    Boxes->SetNextFileName(first);
    // Save As on an untitled project saves it under the chosen name and clears the marker.
    Press(*frm, "Ctrl+Shift+S");
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [" + first + "]");
    EXPECT_NE(ReadTestFile(first).find("<TemplateCode>one</TemplateCode>"), std::string::npos);
    frm->SetTemplateText("two");
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [" + first + "]*");
    Boxes->SetNextFileName(second);
    Trigger(*frm, "acSaveProjectAs");
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [" + second + "]");
    // Save As writes only the new file and switches the project to it.
    EXPECT_EQ(ReadTestFile(first).find("two"), std::string::npos) << "the first file is left as it was";
    // Most recent first. Each save adds its file at the front.
    EXPECT_EQ(frm->RecentProjects(), (std::vector<std::string>{second, first}));
    ASSERT_EQ(frm->mnuRecentProjects->actions().size(), 2);
    // Entries are numbered with a mnemonic, "&1 " before the full path.
    EXPECT_EQ(frm->mnuRecentProjects->actions()[0]->text().toStdString(), "&1 " + second);

    // A recent project opens as Load Project does; one that is gone is greyed out.
    frm->mnuRecentProjects->actions()[1]->trigger();
    EXPECT_EQ(frm->ProjectFileName(), first);
    EXPECT_EQ(frm->TemplateText(), "one");
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [" + first + "]");
    // Opening a recent project moves it to the front.
    EXPECT_EQ(frm->RecentProjects(), (std::vector<std::string>{first, second}));
    ::unlink(second.c_str());
    Trigger(*frm, "acNewProject");
    EXPECT_EQ(Caption(*frm), "Plintor - Project: [Untitled]");
    ASSERT_EQ(frm->mnuRecentProjects->actions().size(), 2);
    // Emits the menu's signal directly, as opening the menu would. The check of each entry hangs
    // on it.
    frm->mnuRecentProjects->aboutToShow();
    EXPECT_TRUE(frm->mnuRecentProjects->actions()[0]->isEnabled());
    // The deleted second project stays listed but disabled.
    EXPECT_FALSE(frm->mnuRecentProjects->actions()[1]->isEnabled());

    // Quit asks about unsaved changes as closing does.
    frm->SetTemplateText("changed");
    Boxes->SetNextChoice(TAnswer::Cancel);
    // Ctrl+Q is Quit. Cancel on the question keeps the window open.
    Press(*frm, "Ctrl+Q");
    EXPECT_TRUE(frm->isVisible());
    ASSERT_FALSE(Boxes->Shown.empty());
    EXPECT_EQ(Boxes->Shown.back().Text, "Save changes to the project?");
    Boxes->SetNextChoice(TAnswer::No);
    Press(*frm, "Ctrl+Q");
    EXPECT_FALSE(frm->isVisible());
    // The list outlives the window.
    auto again = Show();
    EXPECT_EQ(again->RecentProjects(), (std::vector<std::string>{first, second}));
}

// The window comes back as it was left: size, splitters, the inspector's columns, the page in
// front and the zoom; a geometry saved on a larger screen is moved onto this one.
TEST_F(MainFrmTest, LayoutIsRememberedAndKeptOnTheScreen) {
    {
        auto frm = Show();
        // A layout different from the defaults in every checked respect.
        frm->resize(720, 520);
        frm->move(20, 30);
        auto* splitter = frm->findChild<QSplitter*>("Splitter1");
        ASSERT_NE(splitter, nullptr);
        splitter->setSizes({250, 470});
        frm->Properties->SetNameColumnWidth(120);
        ClickPage(*frm->pc, frm->TabSheet1);
        // Each zoom step applies to all editors alike: two steps give Scintilla zoom 2 in Code and
        // OutputCode.
        Trigger(*frm, "acZoomIn");
        Trigger(*frm, "acZoomIn");
        EXPECT_EQ(frm->Code->SendScintilla(QsciScintilla::SCI_GETZOOM), 2);
        EXPECT_EQ(frm->OutputCode->SendScintilla(QsciScintilla::SCI_GETZOOM), 2);
        // Closing writes the layout to the settings.
        EXPECT_TRUE(frm->close());
    }
    auto frm = Show();
    EXPECT_EQ(frm->size(), QSize(720, 520));
    EXPECT_EQ(frm->findChild<QSplitter*>("Splitter1")->sizes().first(), 250);
    EXPECT_EQ(frm->Properties->columnWidth(0), 120);
    EXPECT_EQ(frm->pc->currentWidget(), frm->TabSheet1);
    EXPECT_EQ(frm->Zoom(), 2);
    // GenCode was never shown zoomed, yet it starts at 2 too, so the zoom is restored for every
    // editor.
    EXPECT_EQ(frm->GenCode->SendScintilla(QsciScintilla::SCI_GETZOOM), 2);
    Trigger(*frm, "acZoomReset");
    // Zoom Reset goes back to Scintilla's zoom 0.
    EXPECT_EQ(frm->Code->SendScintilla(QsciScintilla::SCI_GETZOOM), 0);
    frm->close();

    // Saved far off a much larger screen.
    {
        auto big = Create();
        // Far outside any offscreen screen, and larger than it.
        big->setGeometry(3000, 2500, 2400, 1800);
        // saveGeometry's bytes in Base64 text, the form the WINDOW_GEOMETRY key holds.
        const std::string geometry = big->saveGeometry().toBase64().toStdString();
        WriteTestFile(Settings(), "<Configuration><WINDOW_GEOMETRY>" + geometry +
                                      "</WINDOW_GEOMETRY></Configuration>");
    }
    auto moved = Show();
    const QRect screen = moved->screen()->availableGeometry();
    // The frame, title included, must fit on the available screen area, not merely overlap it.
    EXPECT_TRUE(screen.contains(moved->frameGeometry()))
        << moved->frameGeometry().x() << "," << moved->frameGeometry().y() << " "
        << moved->frameGeometry().width() << "x" << moved->frameGeometry().height();
}

// Find, Find Next, Replace and Go to Line in the template editor and the read-only pages.
TEST_F(MainFrmTest, FindReplaceAndGoToLine) {
    auto frm = ShowActive();
    frm->SetTemplateText("alpha beta\r\nALPHA gamma\r\nalpha");
    frm->Code->setFocus();
    frm->Code->setCursorPosition(0, 0);
    // Ctrl+F opens the bar without its replace field.
    Press(*frm, "Ctrl+F");
    ASSERT_TRUE(frm->FindBar->isVisible());
    EXPECT_FALSE(frm->FindBar->edtReplace->isVisible());
    frm->FindBar->edtFind->setText("alpha");
    QTest::keyClick(frm->FindBar->edtFind, Qt::Key_Return);
    int line = -1, index = -1, lineTo = -1, indexTo = -1;
    frm->Code->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 0);
    Press(*frm, "F3");
    frm->Code->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 1) << "ignoring case";
    frm->FindBar->chkMatchCase->setChecked(true);
    Press(*frm, "F3");
    frm->Code->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 2);

    frm->Code->setFocus();
    Press(*frm, "Ctrl+H");
    ASSERT_TRUE(frm->FindBar->edtReplace->isVisible());
    frm->FindBar->edtFind->setText("alpha");
    frm->FindBar->edtReplace->setText("omega");
    // Match Case is still on, so only the two lower-case "alpha" are replaced.
    EXPECT_EQ(frm->FindBar->ReplaceAll(), 2);
    EXPECT_EQ(frm->TemplateText(), "omega beta\r\nALPHA gamma\r\nomega");
    // A single undo takes back both replacements.
    frm->Code->undo();
    EXPECT_EQ(frm->TemplateText(), "alpha beta\r\nALPHA gamma\r\nalpha") << "one undo step";

    // Go to Line.
    frm->Code->setFocus();
    Press(*frm, "Ctrl+G");
    ASSERT_TRUE(frm->FindBar->edtLine->isVisible());
    frm->FindBar->edtLine->setText("3");
    QTest::keyClick(frm->FindBar->edtLine, Qt::Key_Return);
    frm->Code->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    EXPECT_FALSE(frm->FindBar->isVisible());

    // A read-only page: found, never replaced.
    frm->SetOutput("one\ntwo\nthree");
    ClickPage(*frm->pc, frm->tsOutput);
    frm->OutputCode->setFocus();
    Press(*frm, "Ctrl+H");
    // The Output page is read-only, so Ctrl+H shows no replace field and ReplaceAll replaces
    // nothing.
    EXPECT_FALSE(frm->FindBar->edtReplace->isVisible());
    frm->FindBar->edtFind->setText("two");
    EXPECT_TRUE(frm->FindBar->FindNext());
    frm->OutputCode->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(frm->FindBar->ReplaceAll(), 0);
    frm->FindBar->edtFind->setText("absent");
    EXPECT_FALSE(frm->FindBar->FindNext());
    // A failed search says so in the bar's status label.
    EXPECT_EQ(frm->FindBar->lblStatus->text(), "Not found");
}

// The text of the item a completion list shows selected; empty when no list is open.
std::string CompletionSelected(TCodeEditor& editor) {
    // SCI_AUTOCACTIVE is non-zero only while a completion list is shown.
    if (!editor.SendScintilla(QsciScintilla::SCI_AUTOCACTIVE))
        return std::string();
    // Called with a null buffer, SCI_AUTOCGETCURRENTTEXT returns the text's length. The second
    // call writes the text plus a terminating NUL, hence the one extra byte, which the resize
    // drops again.
    const long length = editor.SendScintilla(QsciScintilla::SCI_AUTOCGETCURRENTTEXT, 0UL, (const char*)nullptr);
    std::string text(size_t(length) + 1, '\0');
    editor.SendScintilla(QsciScintilla::SCI_AUTOCGETCURRENTTEXT, 0UL, text.data());
    text.resize(size_t(length));
    return text;
}

// Completion offers the API's methods after "$DB->", the properties after "$", and, once a
// schema was read, the table names inside Fields('...'); choosing a method shows its parameters.
TEST_F(MainFrmTest, CompletionKnowsTheApiThePropertiesAndTheSchema) {
    namespace fs = std::filesystem;
    fs::copy_file(std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite", Dir.File("shop.sqlite"));
    const std::string project = Dir.File("complete.plintor");
    // One property, Author, for the "$" completion below.
    WriteTestFile(project, "<TProjectFile><Properties>Author=Ann\r\n</Properties><TemplateCode>x"
                           "</TemplateCode><AdapterName>TSQLiteReader</AdapterName>"
                           "<ConnectionString>Database=shop.sqlite</ConnectionString>"
                           "<DisconnectedMode>FALSE</DisconnectedMode></TProjectFile>");
    auto frm = ShowActive({project});
    frm->Code->clear();
    frm->Code->setFocus();
    // "Fi" narrows the method list, and Fields is selected.
    QTest::keyClicks(frm->Code, "<?php $DB->Fi");
    EXPECT_EQ(CompletionSelected(*frm->Code), "Fields");
    // Choosing a method inserts its name with the opening parenthesis.
    QTest::keyClick(frm->Code, Qt::Key_Return);
    EXPECT_EQ(frm->TemplateText(), "<?php $DB->Fields(");
    // The parameter tip opens right after the parenthesis.
    EXPECT_TRUE(frm->Code->SendScintilla(QsciScintilla::SCI_CALLTIPACTIVE));
    // No schema read yet: no table names.
    QTest::keyClicks(frm->Code, "'");
    EXPECT_EQ(CompletionSelected(*frm->Code), "");
    frm->Code->clear();
    QTest::keyClicks(frm->Code, "<?= $Au");
    // After "$", the list offers the project's properties by name.
    EXPECT_EQ(CompletionSelected(*frm->Code), "Author");
    QTest::keyClick(frm->Code, Qt::Key_Escape);

    // Reads the schema without a run, so table names become known to completion.
    Trigger(*frm, "acRefreshSchema");
    WaitForRun(*frm);
    frm->Code->clear();
    frm->Code->setFocus();
    QTest::keyClicks(frm->Code, "<?php foreach ($DB->Fields('ORD");
    // "ORD" matches two tables, and the list selects ORDER_LINE.
    EXPECT_EQ(CompletionSelected(*frm->Code), "ORDER_LINE");
    QTest::keyClick(frm->Code, Qt::Key_Escape);
    // Closes the Fields call with ORDERS and starts a key on the column array. "NOT" selects the
    // key "NOT NULL".
    QTest::keyClicks(frm->Code, "ERS') as $f) echo $f['NOT");
    EXPECT_EQ(CompletionSelected(*frm->Code), "NOT NULL");
    QTest::keyClick(frm->Code, Qt::Key_Return);
    EXPECT_EQ(frm->TemplateText(), "<?php foreach ($DB->Fields('ORDERS') as $f) echo $f['NOT NULL");
}

// CompleteAt works on the text before the caret and needs no window. Start is the column where the
// word being completed begins, and what a choice replaces.
TEST(Completion, WhatIsOfferedWhere) {
    TCompletionSource source;
    // "my prop" is no PHP variable name, so the "$" cases below leave it out.
    source.Properties = {"Author", "my prop", "Title"};
    source.Tables = {"CUSTOMER", "customer_notes", "ORDERS"};
    struct Case {
        const char* Line;
        TCompletion::TKind Kind;
        std::vector<std::string> Items;
        size_t Start;
    } cases[] = {
        {"<?php $DB->", TCompletion::ckMethods, {}, 11},
        {"<?php $DB->Key", TCompletion::ckMethods, {"KeyFields", "KeyFieldNames"}, 11},
        {"<?= $DB->fi", TCompletion::ckMethods, {"Fields", "FieldNames"}, 9},
        {"$", TCompletion::ckVariables, {"DB", "Properties", "Author", "Title"}, 1},
        {"x $t", TCompletion::ckVariables, {"Title"}, 3},
        {"$DB->Fields('", TCompletion::ckTables, {"CUSTOMER", "customer_notes", "ORDERS"}, 13},
        {"$DB->References( \"cust", TCompletion::ckTables, {"CUSTOMER", "customer_notes"}, 18},
        {"$DB->SqlType('", TCompletion::ckNone, {}, 14},
        {"strlen('", TCompletion::ckNone, {}, 8},
        {"$f['RE", TCompletion::ckKeys, {"REF_TABLE", "REF_COLUMNS"}, 4},
        {"$Properties['t", TCompletion::ckPropertyNames, {"Title"}, 13},
        {"plain text", TCompletion::ckNone, {}, 6},
    };
    for (const auto& c : cases) {
        const TCompletion completion = CompleteAt(c.Line, source);
        EXPECT_EQ(completion.Kind, c.Kind) << c.Line;
        // An empty Items list in a methods case stands for the whole method list, compared by its
        // size.
        if (c.Kind == TCompletion::ckMethods && c.Items.empty())
            EXPECT_EQ(completion.Items.size(), ApiMethods().size()) << c.Line;
        else
            EXPECT_EQ(completion.Items, c.Items) << c.Line;
        EXPECT_EQ(completion.Start, c.Start) << c.Line;
    }
    // The tip gives the method's signature and a short description.
    EXPECT_EQ(MethodTip("Fields"), "Fields($table): the table's columns, in column order");
}

// The inspector: the name column fits its names, Add leaves the new name in edit mode, Tab on
// the last cell leaves the grid, and a name that is no PHP variable name is marked.
TEST_F(MainFrmTest, InspectorConventions) {
    auto frm = ShowActive();
    frm->Properties->SetLines({"a_rather_long_property_name=1", "my prop=2"});
    // The name column was widened to fit the long name.
    EXPECT_GT(frm->Properties->columnWidth(0), 100);
    EXPECT_TRUE(frm->Properties->item(0, 0)->toolTip().isEmpty());
    // A valid name gets no tooltip. One with a space gets one naming the two ways a template can
    // read it.
    EXPECT_EQ(frm->Properties->item(1, 0)->toolTip(),
              "Not a PHP variable name: the template reads it as ${'my prop'} or $Properties['my prop']");
    QTest::mouseClick(frm->findChild<QToolButton*>("btnAddProp"), Qt::LeftButton);
    // The new row is the third, with its name cell current.
    EXPECT_EQ(frm->Properties->currentRow(), 2);
    EXPECT_EQ(frm->Properties->currentColumn(), 0);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    // The cell's editor has the keyboard, its text the new name.
    EXPECT_TRUE(frm->Properties->isAncestorOf(editor));
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    // With two lines the new name is NewProp3.
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), "NewProp3");
    qobject_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "Typed");
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), "Typed");
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the editor's commit reach the grid before Key(2) is read.
    QApplication::processEvents();
    EXPECT_EQ(frm->Properties->Key(2), "Typed");
    // Tab moves through the cells, and out of the grid at its last one.
    frm->Properties->setFocus();
    frm->Properties->setCurrentCell(2, 0);
    QTest::keyClick(frm->Properties, Qt::Key_Tab);
    // The first Tab moves from the name to the value and keeps the focus in the grid.
    EXPECT_EQ(frm->Properties->currentColumn(), 1);
    EXPECT_TRUE(frm->Properties->hasFocus());
    QTest::keyClick(frm->Properties, Qt::Key_Tab);
    // The second Tab, from the last cell, leaves the grid.
    EXPECT_FALSE(frm->Properties->hasFocus());
}

// F1 opens the template API section of the README beside the program in the browser.
TEST_F(MainFrmTest, HelpOpensTheTemplateApiSection) {
    auto frm = ShowActive();
    QUrl opened;
    // Records the URL and reports it opened, so no browser starts.
    auto previous = std::exchange(OpenUrlHook(), [&](const QUrl& url) {
        opened = url;
        return true;
    });
    auto restore = qScopeGuard([&] { OpenUrlHook() = previous; });
    Press(*frm, "F1");
    EXPECT_TRUE(opened.isLocalFile());
    // A local HTML file whose fragment names the template API section.
    EXPECT_TRUE(opened.toLocalFile().endsWith(QStringLiteral("/plintor-help.html")));
    EXPECT_EQ(opened.fragment(), "the-template-api-in-connected-mode");
    // The anchor exists in the file, so the browser would land on the section.
    EXPECT_NE(ReadTestFile(opened.toLocalFile().toStdString()).find("id=\"the-template-api-in-connected-mode\""),
              std::string::npos);
}

// Not a check: with PLINTOR_SCREENSHOT=FILE set, writes the README's picture of the window with
// the SQLite example after a run.
TEST_F(MainFrmTest, Screenshot) {
    // Without the variable the test is skipped and writes nothing.
    const QString target = qEnvironmentVariable("PLINTOR_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "PLINTOR_SCREENSHOT is not set";
    namespace fs = std::filesystem;
    const std::string examples = std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples";
    // Both files beside each other in the temporary folder, so the project finds its database by a
    // relative name.
    for (const char* name : {"shop-sqlite-dictionary.plintor", "shop.sqlite"})
        fs::copy_file(examples + "/" + name, Dir.File(name));
    auto frm = Show({Dir.File("shop-sqlite-dictionary.plintor")});
    // The picture's size, larger than the default window.
    frm->resize(1100, 700);
    Exec(*frm);
    ClickPage(*frm->pc, frm->tsSchema);
    frm->tvSchema->expandItem(frm->tvSchema->topLevelItem(1));
    // CUSTOMER is expanded with its third column selected, so the picture shows the expression
    // field filled.
    frm->tvSchema->setCurrentItem(frm->tvSchema->topLevelItem(1)->child(2));
    QApplication::processEvents();
    // grab() renders the window into a pixmap even on the offscreen platform.
    EXPECT_TRUE(frm->grab().save(target));
}

TEST_F(MainFrmTest, RelativeDatabaseFilesBelongToTheProjectsFolder) {
    const std::string folder = Dir.File("work");
    ::mkdir(folder.c_str(), 0755);
    // The database lies in the project's folder "work", not in the working folder.
    CreateFirebirdDatabase(folder + "/rel.fdb", "create table REL (ID integer);");
    const std::string project = folder + "/p.plintor";
    // "Database=rel.fdb" is resolved against the project's folder, so the connect finds
    // work/rel.fdb.
    WriteTestFile(project, "<TProjectFile><TemplateCode>&amp;lt;?= implode(',', "
                           "$DB-&amp;gt;Tables()) ?&amp;gt;</TemplateCode><AdapterName>"
                           "TFirebird20Reader</AdapterName><ConnectionString>Database=rel.fdb"
                           "</ConnectionString><DisconnectedMode>FALSE</DisconnectedMode>"
                           "</TProjectFile>");
    auto frm = Show({project});
    Exec(*frm);
    // The run connected and listed the single table.
    EXPECT_EQ(frm->Output(), "REL");
    for (const auto& shown : Boxes->Shown)
        ADD_FAILURE() << shown.Text;
}

TEST_F(MainFrmTest, SaveProjectTellsWhetherTheProjectWasSaved) {
    // Closing, New and Load rely on it: a cancelled or failed save is no save.
    auto frm = Show();
    Boxes->SetNextFileName(std::nullopt);
    // Cancelled: false, and nothing was saved.
    EXPECT_FALSE(frm->acSaveProjectExecute());
    Boxes->SetNextFileName(Dir.File("ok"));
    // "ok" gets the default extension, which gives ok.plintor.
    EXPECT_TRUE(frm->acSaveProjectExecute());
    ::chmod(Dir.File("ok.plintor").c_str(), 0444);
    // The file is now read-only, so saving the titled project fails and returns false.
    EXPECT_FALSE(frm->acSaveProjectExecute());
    // Save Output keeps its shortcut, though disabled.
    EXPECT_EQ(frm->acSaveOutput->shortcut().toString().toStdString(), "Ctrl+T");
}

TEST_F(MainFrmTest, ProjectThatCannotBeWrittenIsReported) {
    auto frm = Show();
    const std::string file = Dir.File("ro.plintor");
    // An existing project file that cannot be written.
    WriteTestFile(file, "<TProjectFile/>");
    ::chmod(file.c_str(), 0444);
    Boxes->SetNextFileName(file);
    Trigger(*frm, "acSaveProject");
    ASSERT_EQ(Boxes->Shown.back().Kind, TShownDialog::dkError);
    EXPECT_NE(Boxes->Shown.back().Text.find(file), std::string::npos);
    // The failed save left the file exactly as it was.
    EXPECT_EQ(ReadTestFile(file), "<TProjectFile/>");

    // A save that failed does not count as saved: closing with changes stays open.
    QTest::keyClicks(frm->Code, "x");
    ASSERT_TRUE(frm->Modified());
    const size_t shown = Boxes->Shown.size();
    // Yes tries to save. The save fails, so close() must not go on.
    Boxes->SetNextChoice(TAnswer::Yes);
    EXPECT_FALSE(frm->close());
    // The question, then the error box of the failed save, in that order.
    ASSERT_EQ(Boxes->Shown.size(), shown + 2);
    EXPECT_EQ(Boxes->Shown[shown].Kind, TShownDialog::dkYesNoCancel);
    EXPECT_EQ(Boxes->Shown[shown + 1].Kind, TShownDialog::dkError);
    EXPECT_NE(Boxes->Shown[shown + 1].Text.find(file), std::string::npos);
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
    // Save Project is asked only while the project is untitled. Only the auto-save dialog shows a
    // file name, and only once one is set.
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
        // The first pass runs on the untitled project. Its end saves it, so the second pass sees a
        // titled one.
        const bool untitled = frm->ProjectFileName() == "Untitled";
        for (const Case& c : cases) {
            if (c.Name == std::string("Save Project") && !untitled)
                continue; // a titled project is saved without a question
            const size_t shown = Boxes->Shown.size();
            // Cancels each dialog, so only its options are looked at.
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
            // Set before the save, so the titled pass shows "out.txt" as the auto-save dialog's
            // initial name.
            frm->SetAutoSaveFileName("out.txt");
            Boxes->SetNextFileName(Dir.File("project"));
            Trigger(*frm, "acSaveProject");
            // "project" gets the default extension, and the project's folder is now Dir.
            ASSERT_EQ(frm->ProjectFileName(), Dir.File("project.plintor"));
        }
    }

    // Output is written under exactly the chosen name, with no extension added.
    frm->SetOutput("generated");
    // "out" is kept as it is: the output dialog has no default extension.
    Boxes->SetNextFileName(Dir.File("out"));
    Trigger(*frm, "acSaveTemplateOutput");
    EXPECT_EQ(ReadTestFile(Dir.File("out")), "generated");
    EXPECT_FALSE(TestFileExists(Dir.File("out.plintor")));
    Boxes->SetNextFileName(Dir.File("auto"));
    frm->findChild<TFilenameEdit*>("AutoSaveFilenameEdit")->Button->click();
    // The chosen auto-save name is taken exactly as returned.
    EXPECT_EQ(frm->AutoSaveFileName(), Dir.File("auto"));
}

// The boxes and file dialogs of the window itself, answered as a user would.
TEST_F(MainFrmTest, QtBoxesHaveOnlyATitleAndACloseButton) {
    // The real Qt dialogs, not the scripted ones, so each box is answered with a click.
    TQtDialogs dialogs;
    struct Case {
        const char* Name;
        std::function<int()> Show;
        QMessageBox::Icon Icon;
        QMessageBox::StandardButton Click;
        int Result;
    };
    // Each case gives the icon the box must show, the button to click and the value the call
    // returns. Confirm's Yes returns true, which is 1 as an int.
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
        // Scheduled before Show, because the box blocks until answered.
        AnswerNextModal<QMessageBox>([&](QMessageBox& box) {
            flags = box.windowFlags();
            title = box.windowTitle();
            icon = box.icon();
            box.button(c.Click)->click();
        });
        EXPECT_EQ(c.Show(), c.Result) << c.Name;
        EXPECT_EQ(title, "Plintor") << c.Name;
        EXPECT_EQ(icon, c.Icon) << c.Name;
        // CustomizeWindowHint makes only the listed hints count: a title and a close button, no
        // minimize or maximize.
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << c.Name;
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint)) << c.Name;
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << c.Name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << c.Name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint)) << c.Name;
    }
}

TEST_F(MainFrmTest, QtFileDialogsShowTheirFiltersAndFolder) {
    // Each case gives the options the call passes and what Qt must show: its name filters and
    // folder, the text to type and the name to expect back.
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
    // "p" in the project filter gets "plintor" added; "out" gets nothing. An empty InitialDir
    // opens in the working folder.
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
        // An open dialog accepts only an existing file, so q.plintor is created before each case.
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
    // The old PATH is restored by the scope guard, even on an early ASSERT.
    const QByteArray path = qgetenv("PATH");
    auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    // Only the temporary folder is on the PATH, so the script below is the xdg-open that is found.
    qputenv("PATH", QByteArray::fromStdString(dir.Path()));
    const std::string launcher = dir.File("xdg-open");
    // Exit status 0 stands for a desktop that opened the URL, 3 for one with nothing set up.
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
    // Open acts on the auto-save file, so its name decides the URL.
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
        // The file is opened exactly once, as a local-file URL.
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file))});
        if (started) {
            EXPECT_TRUE(Boxes->Shown.empty());
        } else {
            ASSERT_EQ(Boxes->Shown.size(), 1u);
            EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError);
            // When the hook reports that nothing started, the user gets one error box naming the
            // file.
            EXPECT_EQ(Boxes->Shown[0].Text,
                      "Cannot open \"" + file + "\": no program is set up to open it.");
        }
    }
}

TEST_F(MainFrmTest, NoStripBelowThePages) {
    auto frm = Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    const QStatusBar* bar = frm->findChild<QStatusBar*>();
    // Either no status bar exists or it is hidden.
    EXPECT_TRUE(!bar || bar->isHidden());
    for (const QSizeGrip* grip : frm->findChildren<QSizeGrip*>())
        EXPECT_FALSE(grip->isVisible());
    // Nothing takes space below the pages, so the central widget reaches the window's last pixel
    // row.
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
            // 2000 characters is wider than any editor here.
            editor->SetBytes(std::string(2000, 'x'));
            // Lines are measured as they are drawn; the scroll bar follows shortly after.
            EXPECT_TRUE(QTest::qWaitFor([&] { return editor->horizontalScrollBar()->isVisible(); }))
                << editor->objectName().toStdString();
        }
    }
}

TEST_F(MainFrmTest, ReplacedTextShowsItsBeginning) {
    auto frm = Show();
    // 300 lines of 3000 characters, so the view can scroll both right and down.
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
                // tall.size() - 1 is the final "\n" and -2 the "\r", so -3 is the last "w" of the
                // last line. The caret there scrolls the view to the far right and bottom.
                editor->SendScintilla(QsciScintilla::SCI_GOTOPOS,
                                      static_cast<unsigned long>(tall.size() - 3));
                QApplication::processEvents();
                // Both offsets must be non-zero first, or the checks below would prove nothing.
                ASSERT_GT(editor->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 0) << what;
                ASSERT_GT(editor->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE), 0) << what;
                // Each way of replacing the text must bring back the top-left view.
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
    auto* add = frm->findChild<QToolButton*>("btnAddProp");
    auto* del = frm->findChild<QToolButton*>("btnDelProp");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(del, nullptr);
    p.SetLines({});
    // RowCount() gives 2 for an empty list, and the first Add names its row NewProp2.
    EXPECT_EQ(p.RowCount(), 2);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"NewProp2=NewValue"}));
    // NewProp2 again, each time: refused, and the user is told why.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Boxes->Shown.clear();
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_EQ(Boxes->Shown.size(), 1u) << attempt;
        EXPECT_EQ(Boxes->Shown[0].Kind, TShownDialog::dkError) << attempt;
        EXPECT_EQ(Boxes->Shown[0].Text, "A key with the name of \"NewProp2\" already exists")
            << attempt;
        EXPECT_EQ(p.Lines(), (std::vector<std::string>{"NewProp2=NewValue"})) << attempt;
    }
    // Renaming the row frees NewProp2, so the next two Adds give NewProp2 and NewProp3.
    p.SetRow(0, "a", "1");
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(p.Lines(),
              (std::vector<std::string>{"a=1", "NewProp2=NewValue", "NewProp3=NewValue"}));

    // Selects the NewProp3 row for deletion.
    p.setCurrentCell(2, 0);
    Boxes->SetNextAnswer(false);
    QTest::mouseClick(del, Qt::LeftButton);
    // No keeps all three rows.
    EXPECT_EQ(p.Lines().size(), 3u);
    Boxes->SetNextAnswer(true);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"a=1", "NewProp2=NewValue"}));
    // After deleting the last row, the row above becomes current.
    EXPECT_EQ(p.currentRow(), 1) << "the row above became current";
    EXPECT_EQ(Boxes->Shown.back().Text, "Are you sure?");
}

TEST_F(MainFrmTest, InspectorRulesAndKeyboard) {
    auto frm = Show();
    TPropertiesInspector& p = *frm->Properties;
    std::vector<std::string> errors;
    // Collects the messages instead of showing boxes, by rethrowing to reach the Exception object.
    p.OnError = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& x) {
            errors.push_back(x.Message());
        }
    };
    p.SetLines({"a=1", "b=2"});
    p.setCurrentCell(1, 0);
    // Each setText is checked as an edit. "A" clashes with "a" regardless of case, and "x=y"
    // contains "=".
    p.item(1, 0)->setText("A");
    p.item(1, 0)->setText("x=y");
    EXPECT_EQ(errors, (std::vector<std::string>{"A key with the name of \"A\" already exists",
                                                "Key may not contain equals sign (\"=\")"}));
    EXPECT_EQ(p.Key(1), "b") << "refused edits are undone";
    // "K" repeats "k" regardless of case, so SetLines throws at the second line, keeping only what
    // came before it.
    EXPECT_THROW(p.SetLines({"k=1", "K=2", "z=3"}), Exception);
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"k=1"})) << "lines before the repeated key stay";

    p.SetLines({"a=1", "b=2"});
    p.setFocus();
    p.setCurrentCell(1, 0);
    // Insert adds an empty row at the current row's place and leaves the cursor on it.
    QTest::keyClick(&p, Qt::Key_Insert);
    EXPECT_EQ(p.rowCount(), 3);
    EXPECT_EQ(p.currentRow(), 1);
    EXPECT_EQ(p.Key(1), "");
    QTest::keyClick(&p, Qt::Key_Insert);
    EXPECT_EQ(p.rowCount(), 3) << "no insert above a row with an empty key";
    // Ctrl+Down leaves the empty row, which is removed, leaving the cursor on row 1 ("b").
    QTest::keyClick(&p, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(p.rowCount(), 2) << "the empty row left behind is removed";
    EXPECT_EQ(p.currentRow(), 1);
    QTest::keyClick(&p, Qt::Key_Down);
    EXPECT_EQ(p.rowCount(), 3) << "Down on the last row appends";
    // Ctrl+Up moves to row 0 and removes the empty row that Down appended.
    QTest::keyClick(&p, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(p.currentRow(), 0);
    EXPECT_EQ(p.rowCount(), 2);
    p.item(0, 1)->setText("edited");
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_EQ(p.Value(0), "1") << "Esc undoes the edit of the current row";
    // Ctrl+Delete deletes the current row. After both, one empty row stays shown.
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
        // F2 opens the editor of the current cell.
        p.setCurrentCell(0, column);
        QTest::keyClick(&p, Qt::Key_F2);
        // nullptr when F2 opened no editor, which the cases then fail on.
        auto* editor = qobject_cast<QLineEdit*>(p.indexWidget(p.currentIndex()));
        if (!editor)
            return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    };
    // Enter commits the editor. processEvents lets the commit reach the grid.
    auto commitWithEnter = [&](QWidget* editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    };
    struct Case {
        const char* Name;
        std::function<void()> EditAndEscape;
    };
    // Three ways of changing both cells of row 0 before Esc. Each must restore "a=1" exactly.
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
        // Every case starts from the same two rows, with the name cell of row 0 current.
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
    bool shown = false;
    // Scheduled before the click, since the box is modal.
    AnswerNextModal<TAboutBox>([&](TAboutBox& box) {
        shown = true;
        EXPECT_EQ(box.parentWidget(), frm.get());
        // Sizes set by the box's form.
        EXPECT_EQ(box.size(), QSize(336, 326));
        EXPECT_EQ(box.windowTitle(), "About");
        EXPECT_EQ(box.Version->text(), "Rel. 1.0.0.0");
        EXPECT_FALSE(box.Picture->pixmap().isNull()) << "the JPEG picture is decoded";
        EXPECT_EQ(box.Picture->pixmap().size(), QSize(300, 150));
        EXPECT_TRUE(box.lblWebPage->text().contains("Get Latest version at: "));
        EXPECT_TRUE(box.OKButton->isDefault());
        // Enter is OK.
        QTest::keyClick(&box, Qt::Key_Return);
        // If Enter left it open, reject() closes the box, so the menu click below can return.
        if (box.isVisible()) {
            ADD_FAILURE() << "Enter did not close the box";
            box.reject();
        }
    });
    ClickMenuItem(*frm, "?", frm->acAbout);
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
