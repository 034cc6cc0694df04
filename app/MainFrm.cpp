/*
 * Builds the main window: its actions and menus, the properties inspector, the Template, Output,
 * Generated Code, Database Options and Schema pages, and the find bar below them. Template runs,
 * schema reads and previews go through StartRun, which posts the work to the engine thread and
 * returns to the window by a queued call to RunFinished. FRunning gates the commands during a run,
 * while FPreviewPending and FCloseWhenStopped hold what should happen once it ends. FLoading mutes
 * the modified mark and the preview trigger while content is set by the program. Window layout,
 * zoom, recent projects, the last project and live preview are kept in AppXMLFileStorage, and the
 * accessors at the end are the view that project loading, saving and the run read and write.
 */
#include "app/MainFrm.h"

#include "adapters/AdaptersU.h"
#include "app/AboutFrm.h"
#include "app/CodeEditorU.h"
#include "app/CompletionU.h"
#include "app/FindBarU.h"
#include "app/PropertyGridU.h"
#include "app/TextConvU.h"
#include "dialogs/DialogsU.h"
#include "dialogs/OpenUrlU.h"
#include "errors/ApplicationErrorsU.h"
#include "base/ExceptionsU.h"
#include "base/ScopeGuardU.h"
#include "base/SysUtilsU.h"
#include "run/GeneratedFilesU.h"
#include "PlintorVersion.h"

#include <QAction>
#include <QScreen>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

// Set in FormShow from PLINTOR_VERSION, so it is empty until the window is first shown.
std::string ApplicationVersion;

namespace {

// The name of a project that has no file yet. Save asks for a name when it sees this, and
// ProjectFolder gives an empty folder for it.
const char* const kUntitled = "Untitled";
// Dialog filters are written as pairs of description and pattern, separated by "|".
const char* const kProjectFilter = "Plintor projects|*.plintor|All files|*";
const char* const kAllFilesFilter = "All files|*";

// "2 seconds", "0.5 seconds", "1 second".
std::string FormatSeconds(int milliseconds) {
    // Exactly one second is the only singular case. Other values print with %g, which drops
    // trailing zeros: 2500 gives "2.5 seconds".
    if (milliseconds == 1000)
        return "1 second";
    char text[32];
    std::snprintf(text, sizeof text, "%g seconds", milliseconds / 1000.0);
    return text;
}

// Builds a read-only plain text memo with an object name; it is used for the messages and for the
// connection string help and sample.
QPlainTextEdit* ReadOnlyMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    return memo;
}

} // namespace

// A line edit with a "..." button beside it. Callers connect Button to a file or folder dialog and
// read Edit. Every instance gives its edit the same object name, so callers with several instances
// rename it (edtOutputFolder, edtSchemaFile).
TFilenameEdit::TFilenameEdit(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("AutoSaveFilenameEditText"));
    Button = new QToolButton(this);
    Button->setText(QStringLiteral("..."));
    layout->addWidget(Edit);
    layout->addWidget(Button);
}

// The order matters: the actions must exist before CreateControls puts them into menus, the tool
// bar and buttons. SetInitialContent then fills the editors before the storage is read.
TfrmMain::TfrmMain(const TMainOptions& options, QWidget* parent)
    : QMainWindow(parent), FOptions(options) {
    setObjectName(QStringLiteral("frmMain"));
    CreateActions();
    CreateControls();
    SetInitialContent();
    resize(713, 507);
    // Runs go on the engine's own thread and reach the window through the bridge, boxes
    // included, so the window keeps painting and answering.
    FRun = std::make_unique<TTemplateRun>(FRunView, PHP);
    // The flag is set on the run object built here.
    FRun->ShowErrorLines = true;
    FEngineThread = std::make_unique<TEngineThread>();
    // The destructor undoes this by passing nullptr.
    SetDialogsDispatcher([this](const std::function<void()>& call) { FBridge.Call(call); });
    FPreviewTimer = new QTimer(this);
    FPreviewTimer->setObjectName(QStringLiteral("tmrPreview"));
    // The timer is single-shot and start() restarts it, so a preview runs 300 ms after the last of
    // a burst of edits rather than after each one.
    FPreviewTimer->setSingleShot(true);
    FPreviewTimer->setInterval(300);
    connect(FPreviewTimer, &QTimer::timeout, this, [this] { RunHandler([&] { StartPreview(); }); });
    // Double-clicks on the messages reach eventFilter, which jumps to the line an error message
    // names.
    MemoMessages->viewport()->installEventFilter(this);
    // Completion knows the properties, and the schema once one was read.
    Completer = new TCompleter(Code, [this] {
        // The source is built afresh on each request. Properties with an empty key are skipped,
        // and tables are offered only while FSchemaRead is set, which is false during a run, so a
        // model still being rebuilt is not offered.
        TCompletionSource source;
        for (const auto& row : Properties->Rows())
            if (!row.Key.empty())
                source.Properties.push_back(row.Key);
        if (FSchemaRead && FDBInfo)
            for (const auto& table : FDBInfo->Tables)
                source.Tables.push_back(table->TableName());
        return source;
    });
    // Lets eventFilter take Esc away from the editors while a run goes on, so it reaches Stop.
    for (QWidget* editor : {static_cast<QWidget*>(Code), static_cast<QWidget*>(GenCode),
                            static_cast<QWidget*>(OutputCode), static_cast<QWidget*>(GeneratedFilePreview)})
        editor->installEventFilter(this);
    // Starts with Stop disabled and the running label hidden.
    UpdateRunState();

    // The settings storage is pointed at its file as the window is created.
    AppXMLFileStorage.SetRootNodeName("Configuration");
    AppXMLFileStorage.AutoFlush = true;
    AppXMLFileStorage.AutoReload = true;
    AppXMLFileStorage.FlushOnDestroy = true;
    // With no settings file given, the free function ::SettingsFileName() chooses the path; the
    // qualified name is needed to call it rather than the option field of the same name.
    if (options.SettingsFileName.empty()) {
        // Beside the program, else in the user's configuration folder, which is the user's alone.
        AppXMLFileStorage.Location = TXMLFileStorage::flCustom;
        // Folders created for the settings file get octal mode 0700, which means read, write and
        // enter for the owner and nothing for anyone else.
        AppXMLFileStorage.NewFolderMode = 0700;
        AppXMLFileStorage.SetFileName(::SettingsFileName());
    } else {
        AppXMLFileStorage.Location = TXMLFileStorage::flCustom;
        AppXMLFileStorage.SetFileName(options.SettingsFileName);
    }
    // These run only once the storage points at its file, because both read from it.
    RestoreLayout();
    UpdateRecentMenu();
}

TfrmMain::~TfrmMain() {
    // A run still going is ended and unwinds without touching the window; the engine is shut
    // down on its own thread; boxes go back to being shown where they are asked for.
    FBridge.Abandon();
    FRun->RequestStop();
    PHP.Interrupt("The window was closed");
    // Finish runs the engine's shutdown on the engine thread, after the stop request and the
    // interrupt have ended any script still running.
    FEngineThread->Finish([this] { PHP.Shutdown(); });
    SetDialogsDispatcher(nullptr);
}

// Names the action and sets its shortcut when it has one. A handler is called through RunHandler,
// and a null handler leaves the action unconnected (acSaveOutput).
QAction* TfrmMain::MakeAction(const char* name, const QString& caption,
                              const QKeySequence& shortcut, void (TfrmMain::*handler)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { RunHandler([&] { (this->*handler)(); }); });
    return action;
}

void TfrmMain::CreateActions() {
    acNewProject = MakeAction("acNewProject", QStringLiteral("New Project"),
                              QKeySequence(QStringLiteral("Ctrl+N")), &TfrmMain::acNewProjectExecute);
    acLoadProject = MakeAction("acLoadProject", QStringLiteral("&Load Project"),
                               QKeySequence(QStringLiteral("Ctrl+O")), &TfrmMain::acLoadProjectExecute);
    // Built by hand because acSaveProjectExecute returns bool, which does not fit the void member
    // pointer that MakeAction takes; acSaveProjectAs below is built the same way.
    acSaveProject = new QAction(QStringLiteral("Save &Project"), this);
    acSaveProject->setObjectName(QStringLiteral("acSaveProject"));
    acSaveProject->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(acSaveProject, &QAction::triggered, this,
            [this] { RunHandler([&] { acSaveProjectExecute(); }); });
    acExecTemplate = MakeAction("acExecTemplate", QStringLiteral("&Exec Template"),
                                QKeySequence(QStringLiteral("Ctrl+F9")), &TfrmMain::acExecTemplateExecute);
    // Has no handler and starts disabled.
    acSaveOutput = MakeAction("acSaveOutput", QStringLiteral("Save Output"),
                              QKeySequence(QStringLiteral("Ctrl+T")), nullptr);
    acSaveOutput->setEnabled(false);
    acSaveTemplateOutput = MakeAction("acSaveTemplateOutput", QStringLiteral("Save &Output"),
                                      QKeySequence(), &TfrmMain::acSaveTemplateOutputExecute);
    acAddProp = MakeAction("acAddProp", QStringLiteral("Add"), QKeySequence(), &TfrmMain::acAddPropExecute);
    acDelProp = MakeAction("acDelProp", QStringLiteral("Del"), QKeySequence(), &TfrmMain::acDelPropExecute);
    acOpenDefEditor = MakeAction("acOpenDefEditor", QStringLiteral("&Open"), QKeySequence(),
                                 &TfrmMain::acOpenDefEditorExecute);
    acAbout = MakeAction("acAbout", QStringLiteral("About"), QKeySequence(), &TfrmMain::acAboutExecute);
    acSaveProjectAs = new QAction(QStringLiteral("Save Project &As..."), this);
    acSaveProjectAs->setObjectName(QStringLiteral("acSaveProjectAs"));
    acSaveProjectAs->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    connect(acSaveProjectAs, &QAction::triggered, this,
            [this] { RunHandler([&] { acSaveProjectAsExecute(); }); });
    acQuit = MakeAction("acQuit", QStringLiteral("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q")),
                        &TfrmMain::acQuitExecute);
    // With QuitRole, Qt may move Quit into the application menu on platforms that have one.
    acQuit->setMenuRole(QAction::QuitRole);
    acFind = MakeAction("acFind", QStringLiteral("&Find..."), QKeySequence(QStringLiteral("Ctrl+F")),
                        &TfrmMain::acFindExecute);
    acFindNext = MakeAction("acFindNext", QStringLiteral("Find &Next"),
                            QKeySequence(QStringLiteral("F3")), &TfrmMain::acFindNextExecute);
    acReplace = MakeAction("acReplace", QStringLiteral("&Replace..."),
                           QKeySequence(QStringLiteral("Ctrl+H")), &TfrmMain::acReplaceExecute);
    acGoToLine = MakeAction("acGoToLine", QStringLiteral("&Go to Line..."),
                            QKeySequence(QStringLiteral("Ctrl+G")), &TfrmMain::acGoToLineExecute);
    acZoomIn = MakeAction("acZoomIn", QStringLiteral("Zoom &In"), QKeySequence(QKeySequence::ZoomIn),
                          &TfrmMain::acZoomInExecute);
    // Ctrl+= is added next to the standard Zoom In keys, so zooming in works without Shift on
    // layouts where + needs it.
    acZoomIn->setShortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence(QStringLiteral("Ctrl+="))});
    acZoomOut = MakeAction("acZoomOut", QStringLiteral("Zoom &Out"),
                           QKeySequence(QKeySequence::ZoomOut), &TfrmMain::acZoomOutExecute);
    acZoomReset = MakeAction("acZoomReset", QStringLiteral("&Normal Size"),
                             QKeySequence(QStringLiteral("Ctrl+0")), &TfrmMain::acZoomResetExecute);
    acHelp = MakeAction("acHelp", QStringLiteral("Template API &Help"),
                        QKeySequence(QKeySequence::HelpContents), &TfrmMain::acHelpExecute);
    // Belongs to no menu. It is added to the window so Ctrl+Space works wherever focus is, but it
    // completes only while the template editor has focus.
    acComplete = new QAction(QStringLiteral("Complete"), this);
    acComplete->setObjectName(QStringLiteral("acComplete"));
    acComplete->setShortcut(QKeySequence(QStringLiteral("Ctrl+Space")));
    connect(acComplete, &QAction::triggered, this, [this] {
        if (Code->hasFocus())
            Completer->Complete(true);
    });
    addAction(acComplete);
    // Esc is also the editors' own key. eventFilter hands it to this action while a run goes on.
    acStop = MakeAction("acStop", QStringLiteral("Stop"), QKeySequence(Qt::Key_Escape),
                        &TfrmMain::acStopExecute);
    acStop->setToolTip(QStringLiteral("End the running template (Esc)"));
    // Checkable. acLivePreviewExecute saves its state, and FormShow restores it with signals
    // blocked.
    acLivePreview = MakeAction("acLivePreview", QStringLiteral("&Live Preview"),
                               QKeySequence(QStringLiteral("Ctrl+Shift+P")),
                               &TfrmMain::acLivePreviewExecute);
    acLivePreview->setCheckable(true);
    acLivePreview->setToolTip(QStringLiteral("Run the template again a moment after each edit"));
    acRefreshSchema = MakeAction("acRefreshSchema", QStringLiteral("Refresh &Schema"),
                                 QKeySequence(QStringLiteral("F5")), &TfrmMain::acRefreshSchemaExecute);
}

void TfrmMain::CreateControls() {
    // Main menu.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(acNewProject);
    file->addAction(acLoadProject);
    mnuRecentProjects = file->addMenu(QStringLiteral("&Recent Projects"));
    mnuRecentProjects->setObjectName(QStringLiteral("mnuRecentProjects"));
    file->addAction(acSaveProject);
    file->addAction(acSaveProjectAs);
    file->addSeparator();
    file->addAction(acQuit);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    for (QAction* action : {acFind, acFindNext, acReplace, acGoToLine})
        edit->addAction(action);
    edit->addSeparator();
    for (QAction* action : {acZoomIn, acZoomOut, acZoomReset})
        edit->addAction(action);
    QMenu* project = menuBar()->addMenu(QStringLiteral("&Project"));
    project->addAction(acExecTemplate);
    project->addAction(acSaveOutput);
    project->addAction(acSaveTemplateOutput);
    project->addSeparator();
    project->addAction(acStop);
    project->addAction(acLivePreview);
    project->addAction(acRefreshSchema);
    // The help menu's title is a bare "?".
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    help->addAction(acHelp);
    help->addAction(acAbout);

    // Top bar.
    QToolBar* bar = addToolBar(QStringLiteral("Tools"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(acNewProject);
    bar->addAction(acLoadProject);
    bar->addAction(acSaveProject);
    bar->addAction(acExecTemplate);
    bar->addAction(acStop);
    bar->addAction(acLivePreview);
    bar->addSeparator();
    lblRunning = new QLabel(QStringLiteral(" Running... (Esc stops it) "), bar);
    lblRunning->setObjectName(QStringLiteral("lblRunning"));
    // addWidget returns an action for the label; UpdateRunState shows and hides the label through
    // it.
    FRunningLabel = bar->addWidget(lblRunning);
    FRunningLabel->setObjectName(QStringLiteral("acRunningLabel"));
    chkNoDBMode = new QCheckBox(QStringLiteral("Disconnected Mode"), bar);
    chkNoDBMode->setObjectName(QStringLiteral("chkNoDBMode"));
    bar->addWidget(chkNoDBMode);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    setCentralWidget(splitter);

    // Left panel: the properties inspector.
    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("pnlLeft"));
    // Keeps the inspector wide enough for its two columns when the splitter is dragged.
    left->setMinimumWidth(170);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 2, 2);
    auto* header = new QLabel(QStringLiteral("Properties Inspector"), left);
    header->setObjectName(QStringLiteral("lblPropertiesInspector"));
    header->setFrameShape(QFrame::Panel);
    leftLayout->addWidget(header);
    auto* buttons = new QHBoxLayout();
    for (QAction* action : {acAddProp, acDelProp}) {
        auto* button = new QToolButton(left);
        button->setDefaultAction(action);
        // The button's object name is "btn" plus the action's name without its "ac" prefix:
        // acAddProp gives btnAddProp.
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(2));
        buttons->addWidget(button);
    }
    buttons->addStretch();
    leftLayout->addLayout(buttons);
    Properties = new TPropertiesInspector(left);
    Properties->setObjectName(QStringLiteral("Properties"));
    // Errors raised inside the inspector go to the application's error handling.
    Properties->OnError = [](std::exception_ptr e) { HandleApplicationException(e); };
    leftLayout->addWidget(Properties);

    // The pages.
    // The pages, with the find bar below them.
    auto* right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("pnlRight"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    pc = new QTabWidget(right);
    pc->setObjectName(QStringLiteral("pc"));
    rightLayout->addWidget(pc, 1);
    FindBar = new TFindBar(right);
    // The bar asks for the editor each time it acts, so it follows focus and the page in front.
    FindBar->Editor = [this] { return CurrentEditor(); };
    rightLayout->addWidget(FindBar);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // The pages get the extra width when the window grows; 185 and 528 are only the first widths,
    // and RestoreLayout may replace them.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({185, 528});

    // Pages are added in a fixed order, with the template page at index 0, which chkNoDBModeClick
    // and acNewProjectExecute switch to.
    tsCode = new QWidget();
    tsCode->setObjectName(QStringLiteral("tsCode"));
    auto* codeLayout = new QVBoxLayout(tsCode);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    auto* codeSplitter = new QSplitter(Qt::Vertical, tsCode);
    codeSplitter->setObjectName(QStringLiteral("Splitter2"));
    Code = new TCodeEditor(true, false, codeSplitter);
    Code->setObjectName(QStringLiteral("Code"));
    MemoMessages = ReadOnlyMemo(codeSplitter, "MemoMessages");
    MemoMessages->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    MemoMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoMessages->setLineWrapMode(QPlainTextEdit::NoWrap);
    codeSplitter->addWidget(Code);
    codeSplitter->addWidget(MemoMessages);
    // The editor gets the extra height, and the messages keep their share.
    codeSplitter->setStretchFactor(0, 1);
    codeSplitter->setSizes({360, 90});
    codeLayout->addWidget(codeSplitter);
    pc->addTab(tsCode, QStringLiteral("Template"));

    tsOutput = new QWidget();
    tsOutput->setObjectName(QStringLiteral("tsOutput"));
    auto* outLayout = new QVBoxLayout(tsOutput);
    auto* outRow = new QHBoxLayout();
    outRow->addWidget(new QLabel(QStringLiteral("Output file name"), tsOutput));
    AutoSaveFilenameEdit = new TFilenameEdit(tsOutput);
    AutoSaveFilenameEdit->setObjectName(QStringLiteral("AutoSaveFilenameEdit"));
    outRow->addWidget(AutoSaveFilenameEdit, 1);
    for (QAction* action : {acSaveTemplateOutput, acOpenDefEditor}) {
        auto* button = new QToolButton(tsOutput);
        button->setDefaultAction(action);
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(2));
        outRow->addWidget(button);
    }
    outLayout->addLayout(outRow);
    chkAutoSaveOutput = new QCheckBox(QStringLiteral("AutoSave Output to this path"), tsOutput);
    chkAutoSaveOutput->setObjectName(QStringLiteral("chkAutoSaveOutput"));
    outLayout->addWidget(chkAutoSaveOutput);
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(new QLabel(QStringLiteral("Output Folder"), tsOutput));
    edtOutputFolder = new TFilenameEdit(tsOutput);
    edtOutputFolder->setObjectName(QStringLiteral("edtOutputFolder"));
    edtOutputFolder->Edit->setObjectName(QStringLiteral("edtOutputFolderText"));
    // An empty folder means the project's folder, as GeneratedFilesFolder resolves it.
    edtOutputFolder->Edit->setPlaceholderText(QStringLiteral("the project's folder"));
    edtOutputFolder->Edit->setToolTip(
        QStringLiteral("Where the files the template writes with plintor_file() go; a relative "
                       "folder is taken from the project file's folder"));
    folderRow->addWidget(edtOutputFolder, 1);
    folderRow->addWidget(new QLabel(QStringLiteral("Line breaks"), tsOutput));
    cboLineBreaks = new QComboBox(tsOutput);
    cboLineBreaks->setObjectName(QStringLiteral("cboLineBreaks"));
    // Index 0 is CR LF and index 1 is LF; LineBreaksLF and SetLineBreaksLF depend on this order.
    cboLineBreaks->addItems({QStringLiteral("CR LF"), QStringLiteral("LF")});
    cboLineBreaks->setToolTip(QStringLiteral("The line breaks of everything a run builds and saves"));
    folderRow->addWidget(cboLineBreaks);
    outLayout->addLayout(folderRow);
    auto* outSplitter = new QSplitter(Qt::Horizontal, tsOutput);
    OutputCode = new TCodeEditor(false, true, outSplitter);
    OutputCode->setObjectName(QStringLiteral("OutputCode"));
    pnlGeneratedFiles = new QSplitter(Qt::Vertical, outSplitter);
    pnlGeneratedFiles->setObjectName(QStringLiteral("pnlGeneratedFiles"));
    lvGeneratedFiles = new QTreeWidget(pnlGeneratedFiles);
    lvGeneratedFiles->setObjectName(QStringLiteral("lvGeneratedFiles"));
    lvGeneratedFiles->setHeaderLabels({QStringLiteral("Generated file"), QStringLiteral("Status")});
    lvGeneratedFiles->setRootIsDecorated(false);
    GeneratedFilePreview = new TCodeEditor(false, true, pnlGeneratedFiles);
    GeneratedFilePreview->setObjectName(QStringLiteral("GeneratedFilePreview"));
    // Stays hidden until a run or preview lists generated files.
    pnlGeneratedFiles->hide();
    outLayout->addWidget(outSplitter, 1);
    pc->addTab(tsOutput, QStringLiteral("Template Output"));

    TabSheet1 = new QWidget();
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* genLayout = new QVBoxLayout(TabSheet1);
    genLayout->setContentsMargins(0, 0, 0, 0);
    GenCode = new TCodeEditor(true, true, TabSheet1);
    GenCode->setObjectName(QStringLiteral("GenCode"));
    genLayout->addWidget(GenCode);
    pc->addTab(TabSheet1, QStringLiteral("Generated Code"));

    tsDBOptions = new QWidget();
    tsDBOptions->setObjectName(QStringLiteral("tsDBOptions"));
    auto* dbLayout = new QVBoxLayout(tsDBOptions);
    dbLayout->addWidget(new QLabel(QStringLiteral("Database Adapter:"), tsDBOptions));
    cboAdapters = new QComboBox(tsDBOptions);
    cboAdapters->setObjectName(QStringLiteral("cboAdapters"));
    cboAdapters->setEditable(false);
    dbLayout->addWidget(cboAdapters);
    dbLayout->addWidget(new QLabel(QStringLiteral("Connection String:"), tsDBOptions));
    edtConnectionString = new QLineEdit(tsDBOptions);
    edtConnectionString->setObjectName(QStringLiteral("edtConnectionString"));
    dbLayout->addWidget(edtConnectionString);
    dbLayout->addWidget(new QLabel(QStringLiteral("Schema File (a snapshot to run from, instead of "
                                                  "the database):"),
                                   tsDBOptions));
    edtSchemaFile = new TFilenameEdit(tsDBOptions);
    edtSchemaFile->setObjectName(QStringLiteral("edtSchemaFile"));
    edtSchemaFile->Edit->setObjectName(QStringLiteral("edtSchemaFileText"));
    edtSchemaFile->Edit->setPlaceholderText(QStringLiteral("none: the database is read"));
    dbLayout->addWidget(edtSchemaFile);
    auto* filterRow = new QHBoxLayout();
    filterRow->addWidget(new QLabel(QStringLiteral("Tables:"), tsDBOptions));
    edtTableFilter = new QLineEdit(tsDBOptions);
    edtTableFilter->setObjectName(QStringLiteral("edtTableFilter"));
    edtTableFilter->setPlaceholderText(QStringLiteral("all; e.g. CUSTOMER*, ORDER*, !*_LOG"));
    edtTableFilter->setToolTip(QStringLiteral(
        "Comma-separated patterns (* ? [...]) of the tables to read, ignoring case; a pattern "
        "with ! in front leaves tables out"));
    filterRow->addWidget(edtTableFilter, 1);
    chkNoViews = new QCheckBox(QStringLiteral("Leave out views"), tsDBOptions);
    chkNoViews->setObjectName(QStringLiteral("chkNoViews"));
    filterRow->addWidget(chkNoViews);
    dbLayout->addLayout(filterRow);
    dbLayout->addWidget(new QLabel(QStringLiteral("Connection String Help"), tsDBOptions));
    MemoConnStringHelp = ReadOnlyMemo(tsDBOptions, "MemoConnStringHelp");
    dbLayout->addWidget(MemoConnStringHelp);
    dbLayout->addWidget(new QLabel(QStringLiteral("Connection String Samples"), tsDBOptions));
    MemoConnStringSample = ReadOnlyMemo(tsDBOptions, "MemoConnStringSample");
    dbLayout->addWidget(MemoConnStringSample);
    pc->addTab(tsDBOptions, QStringLiteral("Database Options"));

    tsSchema = new QWidget();
    tsSchema->setObjectName(QStringLiteral("tsSchema"));
    auto* schemaLayout = new QVBoxLayout(tsSchema);
    tvSchema = new QTreeWidget(tsSchema);
    tvSchema->setObjectName(QStringLiteral("tvSchema"));
    tvSchema->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Details")});
    schemaLayout->addWidget(tvSchema, 1);
    auto* expressionRow = new QHBoxLayout();
    expressionRow->addWidget(new QLabel(QStringLiteral("PHP"), tsSchema));
    edtSchemaExpression = new QLineEdit(tsSchema);
    edtSchemaExpression->setObjectName(QStringLiteral("edtSchemaExpression"));
    // Shows the PHP expression that ShowSchema stored in the selected item, which the Copy button
    // puts on the clipboard.
    edtSchemaExpression->setReadOnly(true);
    expressionRow->addWidget(edtSchemaExpression, 1);
    auto* copyExpression = new QToolButton(tsSchema);
    copyExpression->setObjectName(QStringLiteral("btnCopySchemaExpression"));
    copyExpression->setText(QStringLiteral("Copy"));
    expressionRow->addWidget(copyExpression);
    auto* refresh = new QToolButton(tsSchema);
    refresh->setObjectName(QStringLiteral("btnRefreshSchema"));
    refresh->setDefaultAction(acRefreshSchema);
    expressionRow->addWidget(refresh);
    schemaLayout->addLayout(expressionRow);
    pc->addTab(tsSchema, QStringLiteral("Schema"));
    // The name column is resized on expansion so that the names of nested items fit.
    connect(tvSchema, &QTreeWidget::itemExpanded, this, [this] { tvSchema->resizeColumnToContents(0); });
    connect(tvSchema, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        edtSchemaExpression->setText(item ? item->data(0, Qt::UserRole).toString() : QString());
    });
    connect(copyExpression, &QToolButton::clicked, this, [this] {
        QApplication::clipboard()->setText(edtSchemaExpression->text());
    });

    // Events.
    connect(cboAdapters, qOverload<int>(&QComboBox::activated), this, [this] {
        RunHandler([&] { cboAdaptersChange(); });
        MarkModified();
    });
    // toggled is also emitted when the program changes the box. The pages follow it either way,
    // and FLoading keeps a load from marking the project modified.
    connect(chkNoDBMode, &QCheckBox::toggled, this, [this] {
        RunHandler([&] { chkNoDBModeClick(); });
        MarkModified();
    });
    connect(AutoSaveFilenameEdit->Button, &QToolButton::clicked, this, [this] {
        RunHandler([&] {
            auto name = Dialogs().SaveFileName(
                {kAllFilesFilter, "", AutoSaveFileName(), FileDialogFolder()});
            if (name)
                AutoSaveFilenameEdit->Edit->setText(ToQString(*name));
        });
    });
    connect(Properties, &TPropertiesInspector::Changed, this, &TfrmMain::MarkModified);
    connect(Code, &QsciScintilla::textChanged, this, &TfrmMain::MarkModified);
    // The live preview runs a moment after the last edit.
    const auto edited = [this] {
        if (acLivePreview->isChecked() && !FLoading)
            FPreviewTimer->start();
    };
    connect(Properties, &TPropertiesInspector::Changed, this, edited);
    connect(Code, &QsciScintilla::textChanged, this, edited);
    connect(chkNoDBMode, &QCheckBox::toggled, this, edited);
    connect(cboLineBreaks, qOverload<int>(&QComboBox::activated), this, edited);
    connect(edtConnectionString, &QLineEdit::textChanged, this, &TfrmMain::MarkModified);
    connect(chkAutoSaveOutput, &QCheckBox::toggled, this, &TfrmMain::MarkModified);
    connect(AutoSaveFilenameEdit->Edit, &QLineEdit::textChanged, this, &TfrmMain::MarkModified);
    connect(edtOutputFolder->Button, &QToolButton::clicked, this, [this] {
        RunHandler([&] {
            auto folder = Dialogs().FolderName(FileDialogFolder());
            if (folder)
                edtOutputFolder->Edit->setText(ToQString(*folder));
        });
    });
    connect(edtOutputFolder->Edit, &QLineEdit::textChanged, this, &TfrmMain::MarkModified);
    connect(edtSchemaFile->Button, &QToolButton::clicked, this, [this] {
        RunHandler([&] {
            auto name = Dialogs().OpenFileName(
                {"Schema snapshots|*.json|All files|*", "", SchemaFile(), FileDialogFolder()});
            if (name)
                edtSchemaFile->Edit->setText(ToQString(*name));
        });
    });
    connect(edtSchemaFile->Edit, &QLineEdit::textChanged, this, &TfrmMain::MarkModified);
    connect(edtTableFilter, &QLineEdit::textChanged, this, &TfrmMain::MarkModified);
    connect(chkNoViews, &QCheckBox::toggled, this, &TfrmMain::MarkModified);
    connect(cboLineBreaks, qOverload<int>(&QComboBox::activated), this, &TfrmMain::MarkModified);
    connect(lvGeneratedFiles, &QTreeWidget::currentItemChanged, this, [this] {
        // The row indexes FGeneratedBytes, which is filled in the same order as the list's items.
        // No current item gives -1, and that clears the preview.
        const int row = lvGeneratedFiles->indexOfTopLevelItem(lvGeneratedFiles->currentItem());
        if (row >= 0 && size_t(row) < FGeneratedBytes.size())
            GeneratedFilePreview->SetBytes(FGeneratedBytes[size_t(row)]);
        else
            GeneratedFilePreview->Clear();
    });
}

// Placeholder content until FormShow loads the last project or starts a new one. FLoading keeps
// textChanged from marking it modified.
void TfrmMain::SetInitialContent() {
    FLoading = true;
    Properties->SetLines({"qwe=qwe", "qer=qwr", "qwr=qr"});
    Code->setText(QStringLiteral("<?php\r\n\r\necho \"Hello World\";\r\n\r\n$r = 3;\r\necho $r;\r\n\r\n"
                                 "?>\r\n\r\nI'm a normal Text!!!"));
    FLoading = false;
    setWindowTitle(QStringLiteral("Plintor"));
}

namespace {

// A byte array as the settings file keeps it: base64 text.
std::string Encoded(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }
// Decodes the base64 text written by Encoded. Empty or damaged text yields an empty or short
// array, which restoreGeometry rejects.
QByteArray Decoded(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text));
}

} // namespace

void TfrmMain::RestoreLayout() {
    // Each key on its own: one that is missing or damaged leaves its part as it was.
    const QByteArray geometry = Decoded(AppXMLFileStorage.ReadString("WINDOW_GEOMETRY", ""));
    if (!geometry.isEmpty() && restoreGeometry(geometry)) {
        // A geometry saved on a larger screen, or one no longer attached, is brought onto the
        // screen the window is on.
        if (QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            QRect frame = frameGeometry();
            // margins is the frame minus the client area, that is, the title bar and borders.
            // Subtracting them makes the whole frame fit: with 1920x1040 available, 2x30 of
            // margins and a saved 2000x1200, the size becomes 1918x1010.
            const QSize margins = frame.size() - size();
            QSize fitted = size().boundedTo(available.size() - margins);
            if (fitted != size())
                resize(fitted);
            // Read again because the resize changed the frame.
            frame = frameGeometry();
            // QRect::right() is inclusive, so the last valid x is right - width + 1. std::max
            // keeps the lower bound no greater than the upper, as std::clamp requires, when the
            // frame is as wide as the screen: left 0, right 1919, width 1920 gives 0..0, and x =
            // -5 becomes 0.
            const int x = std::clamp(frame.x(), available.left(),
                                     std::max(available.left(), available.right() - frame.width() + 1));
            const int y = std::clamp(frame.y(), available.top(),
                                     std::max(available.top(), available.bottom() - frame.height() + 1));
            if (x != frame.x() || y != frame.y())
                move(x, y);
        }
    }
    const QList<QSplitter*> splitters = findChildren<QSplitter*>();
    // The setting has the form "name=base64,name=base64". Base64 has no commas, and splitting at
    // the first "=" keeps its trailing "=" padding in the state.
    const QStringList states = QString::fromStdString(AppXMLFileStorage.ReadString("SPLITTERS", ""))
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : states) {
        const int eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Entries naming a splitter that no longer exists are skipped.
        auto* splitter = findChild<QSplitter*>(entry.left(eq));
        if (splitter)
            splitter->restoreState(QByteArray::fromBase64(entry.mid(eq + 1).toLatin1()));
    }
    // Only a width the user chose: otherwise the column keeps fitting its names.
    const int nameWidth = std::atoi(AppXMLFileStorage.ReadString("INSPECTOR_NAME_WIDTH", "0").c_str());
    if (nameWidth > 0)
        Properties->SetNameColumnWidth(nameWidth);
    // Clamped to the same range of -10 to 20 that the zoom actions keep; a value that is not a
    // number reads as 0.
    FZoom = std::clamp(std::atoi(AppXMLFileStorage.ReadString("ZOOM", "0").c_str()), -10, 20);
    ApplyZoom();
}

// Called from closeEvent. PAGE is restored in FormShow instead of RestoreLayout, because which
// pages show depends on the project loaded there.
void TfrmMain::SaveLayout() {
    AppXMLFileStorage.WriteString("WINDOW_GEOMETRY", Encoded(saveGeometry()));
    QStringList states;
    // Splitters without an object name are skipped, since RestoreLayout finds splitters by name.
    for (QSplitter* splitter : findChildren<QSplitter*>())
        if (!splitter->objectName().isEmpty())
            states << splitter->objectName() + QLatin1Char('=') +
                          QString::fromLatin1(splitter->saveState().toBase64());
    AppXMLFileStorage.WriteString("SPLITTERS", states.join(QLatin1Char(',')).toStdString());
    // Saved only when the user sized the column, matching RestoreLayout, which applies only a
    // positive width.
    if (Properties->NameColumnSizedByUser())
        AppXMLFileStorage.WriteString("INSPECTOR_NAME_WIDTH", std::to_string(Properties->columnWidth(0)));
    AppXMLFileStorage.WriteString("PAGE", std::to_string(pc->currentIndex()));
    AppXMLFileStorage.WriteString("ZOOM", std::to_string(FZoom));
}

void TfrmMain::ApplyZoom() {
    // Every editor and page follows the template editor's font and size.
    for (TCodeEditor* editor : findChildren<TCodeEditor*>())
        editor->zoomTo(FZoom);
}

void TfrmMain::acZoomInExecute() {
    // Stops at 20, the same upper bound RestoreLayout uses, and writes the value at once rather
    // than only at close.
    FZoom = std::min(FZoom + 1, 20);
    ApplyZoom();
    AppXMLFileStorage.WriteString("ZOOM", std::to_string(FZoom));
}

void TfrmMain::acZoomOutExecute() {
    // Stops at -10, the lower bound RestoreLayout uses.
    FZoom = std::max(FZoom - 1, -10);
    ApplyZoom();
    AppXMLFileStorage.WriteString("ZOOM", std::to_string(FZoom));
}

void TfrmMain::acZoomResetExecute() {
    FZoom = 0;
    ApplyZoom();
    AppXMLFileStorage.WriteString("ZOOM", "0");
}

// A focused editor comes first. Otherwise the page in front decides, and pages without an editor
// (Database Options, Schema) fall back to the template editor.
TCodeEditor* TfrmMain::CurrentEditor() const {
    for (TCodeEditor* editor : {Code, OutputCode, GenCode, GeneratedFilePreview})
        if (editor->hasFocus())
            return editor;
    QWidget* page = pc->currentWidget();
    if (page == tsOutput)
        return OutputCode;
    if (page == TabSheet1)
        return GenCode;
    return Code;
}

void TfrmMain::acFindExecute() { FindBar->ShowFind(false); }

// F3 with nothing to find opens the bar instead of doing nothing.
void TfrmMain::acFindNextExecute() {
    if (FindBar->edtFind->text().isEmpty())
        FindBar->ShowFind(false);
    else
        FindBar->FindNext(true);
}

void TfrmMain::acReplaceExecute() { FindBar->ShowFind(true); }

void TfrmMain::acGoToLineExecute() { FindBar->ShowGoToLine(); }

void TfrmMain::acHelpExecute() {
    // The template API section of the README shipped beside the program (a page of its own).
    const std::string page = ExecutableDir() + "/plintor-help.html";
    if (!FileExists(page)) {
        Dialogs().ShowError("Cannot open the help: \"" + page + "\" is missing.");
        return;
    }
    // decodeName turns the local 8-bit path into a QString; the fragment below jumps to the
    // template API section.
    QUrl url = QUrl::fromLocalFile(QFile::decodeName(page.c_str()));
    url.setFragment(QStringLiteral("the-template-api-in-connected-mode"));
    if (!OpenUrl(url))
        Dialogs().ShowError("Cannot open \"" + page + "\": no program is set up to open it.");
}

// setWindowModified drives the "[*]" that SetProjectName puts in the title.
void TfrmMain::SetModified(bool modified) {
    FModified = modified;
    setWindowModified(modified);
}

// Content set by the program (a load, a new project, the initial text) is not counted as an edit.
void TfrmMain::MarkModified() {
    if (!FLoading)
        SetModified(true);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Later show events, after the first, do nothing here.
    if (FShown)
        return;
    FShown = true;
    RunHandler([&] { FormShow(); });
}

void TfrmMain::FormShow() {
    ApplicationVersion = PLINTOR_VERSION;
    // From here the window holds a model, empty until a run reads a schema; DiscardModel and
    // CreateModel replace it later.
    FDBInfo = std::make_unique<TDBInfo>();
    {
        // Blocked so that setting the restored state emits nothing.
        QSignalBlocker block(acLivePreview);
        acLivePreview->setChecked(AppXMLFileStorage.ReadBoolean("LIVE_PREVIEW", false));
    }
    // Seconds, a setting of its own: a slow machine may need more.
    const std::string limit = AppXMLFileStorage.ReadString("LIVE_PREVIEW_TIME_LIMIT", "2");
    // "2" gives 2000 ms and "0.5" gives 500. Zero, negative or non-numeric values are raised to
    // the 100 ms minimum.
    FPreviewTimeLimitMs = std::max(100, int(std::atof(limit.c_str()) * 1000));
    SetProjectName(kUntitled);
    LoadAdapters();
    {
        // Selecting by program raises no change event: help and sample stay empty for now.
        QSignalBlocker block(cboAdapters);
        cboAdapters->setCurrentIndex(0);
    }
    std::string name = AppXMLFileStorage.ReadString("LAST_OPENED_PROJECT", "");
    // A single argument naming an existing file wins over the last project. More arguments, or a
    // file that is missing, leave the last project in place.
    if (FOptions.Arguments.size() == 1 && FileExists(FOptions.Arguments[0]))
        name = FOptions.Arguments[0];
    // The window opens all the same; this line, written after the loading that starts the
    // messages afresh (or fails), is what tells why it shows another project.
    auto noteMissingArgument = [this] {
        if (FOptions.Arguments.size() == 1 && !FOptions.Arguments[0].empty() &&
            !FileExists(FOptions.Arguments[0]))
            AppendMessage("Project file not found: " + FOptions.Arguments[0]);
        // Said while the window is there to show it; at close it would go unseen.
        if (AppXMLFileStorage.ReadOnly())
            AppendMessage("The settings will not be saved: Cannot write file \"" +
                          AppXMLFileStorage.FullFileName() + "\". The file is read-only");
    };
    // With no project to load, a new one is started. When loading throws, the notes are still
    // written before the error goes on to RunHandler in showEvent.
    try {
        if (!name.empty() && FileExists(name))
            LoadProject(name);
        else
            acNewProjectExecute();
    } catch (...) {
        noteMissingArgument();
        throw;
    }
    noteMissingArgument();
    // The page in front when the window closed last, once the project has chosen its pages.
    const int page = std::atoi(AppXMLFileStorage.ReadString("PAGE", "0").c_str());
    if (page > 0 && page < pc->count() && pc->isTabVisible(page))
        pc->setCurrentIndex(page);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A run is stopped first; the window closes once it has ended.
    if (FRunning) {
        // RunFinished sees this flag once the run has ended and calls close() again; that time
        // FRunning is false, so the close goes through.
        FCloseWhenStopped = true;
        acStopExecute();
        event->ignore();
        return;
    }
    FCloseWhenStopped = false;
    bool proceed = false;
    // proceed stays false when asking throws, so an error keeps the window open.
    RunHandler([&] { proceed = QuerySaveChanges(); });
    if (!proceed) {
        event->ignore();
        return;
    }
    // FormClose: remember the project; the project itself is not saved. Settings that cannot be
    // written are told in the messages, and the window closes all the same.
    std::string settingsError;
    // Write failures are collected in settingsError rather than reported. The guard removes the
    // handler on leaving, since the handler refers to this local string.
    AppXMLFileStorage.OnError = [&](const std::string& message) { settingsError = message; };
    const auto forget = MakeScopeGuard([this] { AppXMLFileStorage.OnError = nullptr; });
    AppXMLFileStorage.WriteString("LAST_OPENED_PROJECT", FProjectFileName);
    SaveLayout();
    if (AppXMLFileStorage.ReadOnly())
        settingsError = "Cannot write file \"" + AppXMLFileStorage.FullFileName() +
                        "\". The file is read-only";
    if (!settingsError.empty()) {
        // The closing window shows it no more: standard error keeps it (the session's log).
        const std::string text = "The settings were not saved: " + settingsError;
        AppendMessage(text);
        std::fprintf(stderr, "plintor: %s\n", text.c_str());
    }
    event->accept();
}

// Returns true to go on. Yes goes on only when the save succeeded, so a cancelled name dialog or a
// failed write keeps the window or project. Cancel and any other answer stop.
bool TfrmMain::QuerySaveChanges() {
    if (!FModified)
        return true;
    switch (Dialogs().AskYesNoCancel("Save changes to the project?")) {
    case TAnswer::Yes:
        return acSaveProjectExecute();
    case TAnswer::No:
        return true;
    default:
        return false;
    }
}

void TfrmMain::SetProjectName(const std::string& name) {
    FProjectFileName = name;
    // "[*]" is where Qt shows the modified marker; the caption itself stays as it was.
    setWindowTitle(QStringLiteral("Plintor - Project: [") + ToQString(name) + QStringLiteral("][*]"));
}

void TfrmMain::LoadAdapters() {
    // Blocked so that clearing and refilling the list emits no index changes.
    QSignalBlocker block(cboAdapters);
    cboAdapters->clear();
    for (const auto& name : TAdapters::GetAdapterNames())
        cboAdapters->addItem(ToQString(name));
}

const TAdapterClass& TfrmMain::SelectedAdapter() const {
    // The combo box is filled in GetAdapterNames' order, so its index selects the same adapter
    // from TAdapters.
    return TAdapters::GetAdapter(cboAdapters->currentIndex());
}

// Shows the chosen adapter's help and sample for connection strings.
void TfrmMain::cboAdaptersChange() {
    const TAdapterClass& adapter = SelectedAdapter();
    MemoConnStringHelp->setPlainText(ToQString(adapter.GetConnectionStringHelp()));
    MemoConnStringSample->setPlainText(ToQString(adapter.GetConnectionStringSample()));
}

void TfrmMain::chkNoDBModeClick() {
    const int db = pc->indexOf(tsDBOptions);
    const int schema = pc->indexOf(tsSchema);
    // The page in front is moved to the template first when it is one of the pages about to be
    // hidden.
    if (pc->currentIndex() == db || pc->currentIndex() == schema)
        pc->setCurrentIndex(0);
    pc->setTabVisible(db, !chkNoDBMode->isChecked());
    pc->setTabVisible(schema, !chkNoDBMode->isChecked());
}

// A project that has a file is saved without asking. An untitled one goes through
// QuerySaveChanges, and Cancel ends the command there.
void TfrmMain::acNewProjectExecute() {
    if (FProjectFileName != kUntitled) {
        acSaveProjectExecute();
    } else if (!QuerySaveChanges()) {
        return;
    }
    FLoading = true;
    // The guard clears FLoading on leaving, also when a step throws.
    const auto done = MakeScopeGuard([this] { FLoading = false; });
    SetProjectName(kUntitled);
    const std::string value = Properties->Value(0);
    Properties->SetLines({"PROPERTY1=" + value});
    Properties->SetRow(0, "PROPERTY1", "DUMMY_VALUE");
    Code->setText(QStringLiteral("This is a normal text...\r\n<?php echo \"This is a property "
                                 "$PROPERTY1\"; ?>\r\n\r\nGoto in sample folder for other sample "
                                 "and complete DAL project"));
    ClearOutput();
    ClearMessages();
    edtConnectionString->clear();
    // The settings added later start as a project without them has them.
    edtOutputFolder->Edit->clear();
    cboLineBreaks->setCurrentIndex(0);
    edtSchemaFile->Edit->clear();
    edtTableFilter->clear();
    chkNoViews->setChecked(false);
    pc->setCurrentIndex(0);
    // toggled already calls chkNoDBModeClick when the state changes. The explicit call covers a
    // box that was already checked, for which no signal comes.
    chkNoDBMode->setChecked(true);
    chkNoDBModeClick();
    Code->setFocus();
    // The new project starts unmodified, although the resets above changed fields.
    SetModified(false);
}

void TfrmMain::acLoadProjectExecute() {
    if (!QuerySaveChanges())
        return;
    // Nothing happens when the dialog is cancelled.
    auto name = Dialogs().OpenFileName({kProjectFilter, "plintor", "", FileDialogFolder()});
    if (name)
        LoadProject(*name);
}

void TfrmMain::LoadProject(const std::string& fileName) {
    FLoading = true;
    const auto done = MakeScopeGuard([this] { FLoading = false; });
    // FLoading keeps each field set during the load from marking the project modified or starting
    // a preview.
    LoadProjectFromFile(*this, fileName);
    // Reached only when the load did not throw, so a failed load neither clears the modified mark
    // nor enters the recent list.
    SetModified(false);
    AddRecentProject(fileName);
}

bool TfrmMain::acSaveProjectExecute() {
    // An untitled project asks for a name first; a cancelled dialog returns false and writes
    // nothing.
    if (FProjectFileName == kUntitled) {
        auto name = Dialogs().SaveFileName({kProjectFilter, "plintor", "", FileDialogFolder()});
        if (!name)
            return false;
        SetProjectName(*name);
    }
    try {
        SaveProjectToFile(*this, FProjectFileName);
    } catch (const EFileError& e) {
        // A project that cannot be written is reported; the command (and a run) goes on.
        Dialogs().ShowError(e.Message());
        return false;
    }
    SetModified(false);
    AddRecentProject(FProjectFileName);
    return true;
}

bool TfrmMain::acSaveProjectAsExecute() {
    // Starts the dialog with the current name, or with none for an untitled project.
    auto name = Dialogs().SaveFileName(
        {kProjectFilter, "plintor", FProjectFileName == kUntitled ? "" : FProjectFileName,
         FileDialogFolder()});
    if (!name)
        return false;
    // Kept so the name can be set back when the write fails.
    const std::string previous = FProjectFileName;
    SetProjectName(*name);
    try {
        SaveProjectToFile(*this, *name);
    } catch (const EFileError& e) {
        // The project stays under its old name, with its changes.
        SetProjectName(previous);
        Dialogs().ShowError(e.Message());
        return false;
    }
    SetModified(false);
    AddRecentProject(*name);
    return true;
}

void TfrmMain::acQuitExecute() { close(); }

namespace {
// The recent list keeps at most this many entries.
const int kMaxRecentProjects = 10;
} // namespace

std::vector<std::string> TfrmMain::RecentProjects() const {
    std::vector<std::string> names;
    // The setting holds one path per line. const_cast is needed because ReadString is not const,
    // and empty lines are dropped.
    for (const auto& line :
         SplitLines(const_cast<TXMLFileStorage&>(AppXMLFileStorage).ReadString("RECENT_PROJECTS", "")))
        if (!line.empty())
            names.push_back(line);
    return names;
}

void TfrmMain::AddRecentProject(const std::string& fileName) {
    if (fileName.empty() || fileName == kUntitled)
        return;
    // Kept whole, so that the list means the same from any working folder.
    const std::string full = QFile::encodeName(
        QFileInfo(QFile::decodeName(fileName.c_str())).absoluteFilePath()).toStdString();
    // The new path goes first and an older copy of it is dropped: adding b to [a, b, c] gives [b,
    // a, c]. The list is cut at ten entries.
    std::vector<std::string> names{full};
    for (const auto& name : RecentProjects())
        if (name != full && int(names.size()) < kMaxRecentProjects)
            names.push_back(name);
    std::string text;
    for (const auto& name : names)
        text += name + "\n";
    AppXMLFileStorage.WriteString("RECENT_PROJECTS", text);
    UpdateRecentMenu();
}

void TfrmMain::UpdateRecentMenu() {
    mnuRecentProjects->clear();
    const auto names = RecentProjects();
    int number = 0;
    for (const auto& name : names) {
        ++number;
        QAction* entry = mnuRecentProjects->addAction(
            QStringLiteral("&%1 %2").arg(number % 10).arg(QFile::decodeName(name.c_str())));
        entry->setObjectName(QStringLiteral("acRecentProject%1").arg(number));
        // A project that is gone stays in the list, greyed out: its folder may come back.
        entry->setEnabled(FileExists(name));
        connect(entry, &QAction::triggered, this,
                [this, name] { RunHandler([&] { OpenRecentProject(name); }); });
    }
    mnuRecentProjects->setEnabled(!names.empty());
}

void TfrmMain::OpenRecentProject(const std::string& fileName) {
    // Refused while a run goes on, as the other project commands are by UpdateRunState.
    if (FRunning || !QuerySaveChanges())
        return;
    LoadProject(fileName);
}

void TfrmMain::acExecTemplateExecute() {
    if (FRunning)
        return;
    const bool connected = !chkNoDBMode->isChecked();
    // Cleared for the length of the run, so completion and previews do not use the model the run
    // is rebuilding.
    FSchemaRead = false;
    StartRun([this] { FRun->ExecTemplate(); },
             [this, connected] {
                 // The schema stays for the preview and the Schema page, also when the template
                 // failed; a failed read leaves none.
                 FSchemaRead = connected && FDBInfo;
                 ShowSchema();
             });
}

// FRunning is set and the commands disabled before the task is posted. The task runs on the engine
// thread, which catches its exception into an exception_ptr. The queued invokeMethod then brings
// the result back to the window's thread, and finished is dropped when the task threw.
void TfrmMain::StartRun(std::function<void()> task, std::function<void()> finished) {
    FRunning = true;
    UpdateRunState();
    FEngineThread->Post([this, task, finished] {
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this, [this, error, finished] { RunFinished(error, error ? nullptr : finished); },
            Qt::QueuedConnection);
    });
}

void TfrmMain::RunFinished(std::exception_ptr error, const std::function<void()>& finished) {
    // The idle state comes first, so the finished step and the error report see the commands
    // enabled again.
    FRunning = false;
    UpdateRunState();
    if (finished)
        RunHandler(finished);
    if (error)
        RunHandler([&] {
            try {
                // The exception is rethrown inside RunHandler so the application's error handling
                // reports it. An EAbort also leaves its reported lines in the messages before
                // going on.
                std::rethrow_exception(error);
            } catch (const EAbort& e) {
                // The box is gone once closed; the messages keep why the run stopped.
                for (const auto& line : SplitLines(e.Reported()))
                    AppendMessage(line);
                throw;
            }
        });
    // A pending close wins over a pending preview.
    if (FCloseWhenStopped) {
        close();
    } else if (FPreviewPending) {
        FPreviewPending = false;
        RunHandler([&] { StartPreview(); });
    }
}

void TfrmMain::UpdateRunState() {
    // Stop is enabled only during a run, and these commands only outside one.
    acStop->setEnabled(FRunning);
    for (QAction* action : {acExecTemplate, acRefreshSchema, acNewProject, acLoadProject,
                            acSaveProject, acSaveProjectAs})
        action->setEnabled(!FRunning);
    // A widget of a tool bar is shown and hidden through its action.
    FRunningLabel->setVisible(FRunning);
}

void TfrmMain::acStopExecute() {
    if (!FRunning)
        return;
    // Cleared so that a stopped run does not start a queued preview.
    FPreviewPending = false;
    FRun->RequestStop();
    PHP.Interrupt("Stopped by the user");
}

void TfrmMain::acLivePreviewExecute() {
    AppXMLFileStorage.WriteBoolean("LIVE_PREVIEW", acLivePreview->isChecked());
    // Switching the preview on also starts one, 300 ms later.
    if (acLivePreview->isChecked())
        FPreviewTimer->start();
    else
        FPreviewTimer->stop();
}

namespace {

// What a preview run leaves, handed from the engine's thread to the window.
struct TPreviewResult {
    // Line is counted in the whole generated code, model code included; the finished step converts
    // it to a template line.
    struct TError {
        std::string Text;
        int Type;
        // Counted in the whole generated code; see TError.
        int Line;
    };
    std::string Output;
    std::vector<TError> Errors;
    std::vector<std::string> Logs;
    std::string Fatal;
    std::string FileError;
    std::vector<TGeneratedFile> Files;
};

} // namespace

void TfrmMain::StartPreview() {
    // During a run the preview is only remembered, and RunFinished starts it afterwards.
    if (FRunning) {
        FPreviewPending = true;
        return;
    }
    const bool lf = LineBreaksLF();
    const std::string lineBreak = lf ? "\n" : "\r\n";
    // With LF chosen, the template's line breaks are converted so the code uses one kind
    // throughout.
    const std::string templateText = lf ? ReplaceLineBreaks(Code->Text(), "\n") : Code->Text();
    std::string ahead;
    if (chkNoDBMode->isChecked()) {
        const std::string code = BuildDisconnectedCode(PropertyRows(), templateText, lineBreak);
        // The built code ends with the template text, so cutting that text's length off the end
        // leaves the code that goes ahead of it.
        ahead = code.substr(0, code.size() - templateText.size());
    } else {
        // A preview never touches the database: it uses the schema already read.
        if (!FSchemaRead || !FDBInfo) {
            ClearMessages();
            AppendMessage("Live preview: no schema has been read yet; Exec Template or Refresh "
                          "Schema reads it");
            return;
        }
        const auto rows = PropertyRows();
        // The current properties are copied into the model as KEY=value, because they may have
        // changed since the schema was read.
        FDBInfo->Properties.clear();
        for (const auto& row : rows)
            FDBInfo->Properties.push_back(row.Key + "=" + PropertyValue(rows, row.Key));
        FDBInfo->LineBreak = lineBreak;
        ahead = FDBInfo->GenerateModelCode(FRun->SkeletonFileName);
    }
    const std::string code = ahead + templateText;
    const int offset = CountLineBreaks(ahead);
    // Shared by the engine callbacks, the task and the finished step. The task fills it on the
    // engine thread, and the finished step reads it on the window's thread after the queued call.
    auto result = std::make_shared<TPreviewResult>();
    // Copied so that the task does not read the member from the engine thread.
    const int limitMs = FPreviewTimeLimitMs;
    StartRun(
        [this, code, result, limitMs] {
            // Only this run's settings: Exec Template keeps running without a limit.
            auto savedError = PHP.OnScriptError;
            auto savedLog = PHP.OnLogMessage;
            // The guard puts back the handlers and clears the limit and notification when the task
            // ends, also when it throws.
            const auto restore = MakeScopeGuard([&] {
                PHP.OnScriptError = savedError;
                PHP.OnLogMessage = savedLog;
                PHP.TimeLimitMs = 0;
                PHP.NotifyErrors = false;
            });
            PHP.OnScriptError = [result](TPHPEngine&, const std::string& text, int type,
                                         const std::string& fileName, int line) {
                // Only errors reported for "Generated Code" are listed; errors reported for any
                // other file name are dropped.
                if (fileName == "Generated Code")
                    result->Errors.push_back({text, type, line});
            };
            PHP.OnLogMessage = [result](TPHPEngine&, const std::string& text) {
                result->Logs.push_back(text);
            };
            PHP.HandleErrors = false;
            PHP.NotifyErrors = true;
            PHP.TimeLimitMs = limitMs;
            PHP.TimeLimitMessage = "The live preview's time limit of " +
                                   FormatSeconds(limitMs) + " was reached";
            result->Output = PHP.ExecuteCode(code);
            // A fatal message is kept only when the run ended fatally.
            if (PHP.LastRunFatal())
                result->Fatal = PHP.LastErrorMessage();
            result->FileError = PHP.LastFileError();
            result->Files = PHP.LastFiles();
        },
        [this, code, offset, result] {
            // Runs on the window's thread, and only when the task did not throw.
            SetGenCode(code);
            SetOutput(result->Output);
            ClearMessages();
            AppendMessage(CurrentTimeStamp() + " - Live preview" +
                          (result->Fatal.empty() && result->FileError.empty() ? "" : ": failed"));
            ClearScriptErrors();
            for (const auto& error : result->Errors) {
                // Lines past the offset belong to the template and are renumbered; earlier ones
                // point into the generated code, as GoToMessageLine expects.
                const bool inTemplate = error.Line > offset;
                const int line = inTemplate ? error.Line - offset : error.Line;
                const std::string entry = ScriptErrorText(error.Text, error.Type);
                AppendMessage((inTemplate ? "Line " : "Generated Code line ") +
                              std::to_string(line) + ": " + entry);
                ShowScriptError(inTemplate, line, entry);
            }
            for (const auto& log : result->Logs)
                AppendMessage(log);
            if (!result->Fatal.empty())
                AppendMessage(result->Fatal);
            if (!result->FileError.empty())
                AppendMessage(result->FileError);
            // A preview writes no file: the list shows what the run would write.
            lvGeneratedFiles->clear();
            // The list and FGeneratedBytes are cleared and filled together so that row indexes
            // stay in step.
            FGeneratedBytes.clear();
            for (const auto& file : result->Files) {
                lvGeneratedFiles->addTopLevelItem(new QTreeWidgetItem(
                    {ToQString(file.Path), QStringLiteral("preview, not written")}));
                FGeneratedBytes.push_back(file.Bytes);
            }
            pnlGeneratedFiles->setVisible(!result->Files.empty());
            if (!result->Files.empty())
                lvGeneratedFiles->setCurrentItem(lvGeneratedFiles->topLevelItem(0));
        });
}

void TfrmMain::acRefreshSchemaExecute() {
    // Has nothing to read in disconnected mode or while a run goes on.
    if (FRunning || chkNoDBMode->isChecked())
        return;
    FSchemaRead = false;
    StartRun([this] { FRun->RefreshSchema(); },
             [this] {
                 // Set again only when the read left a model.
                 FSchemaRead = FDBInfo != nullptr;
                 ShowSchema();
             });
}

namespace {

// Wraps the name, escaped by QuotePhpSingle, in single quotes so it can go into the PHP
// expressions below.
QString PhpQuoted(const std::string& name) {
    return QStringLiteral("'") + ToQString(QuotePhpSingle(name)) + QStringLiteral("'");
}

QTreeWidgetItem* SchemaItem(QTreeWidgetItem* parent, const QString& name, const QString& details,
                            const QString& expression) {
    auto* item = new QTreeWidgetItem(parent, {name, details});
    // Column 0's UserRole holds the expression that currentItemChanged copies into
    // edtSchemaExpression.
    item->setData(0, Qt::UserRole, expression);
    return item;
}

// The length shows when there is no precision, otherwise the precision and the absolute scale.
// Length 40 gives "VARCHAR(40)", and precision 10 with scale -2 gives "NUMERIC(10,2)". Flags
// follow, for example "VARCHAR(40), NOT NULL, key".
QString ColumnDetails(const TFieldInfo& field, bool key) {
    QStringList parts;
    QString type = ToQString(field.FieldType());
    if (field.FieldLength() > 0 && field.Precision() == 0)
        type += QStringLiteral("(%1)").arg(field.FieldLength());
    else if (field.Precision() > 0)
        type += QStringLiteral("(%1,%2)").arg(field.Precision()).arg(std::abs(field.Scale()));
    parts << type;
    if (field.NotNull())
        parts << QStringLiteral("NOT NULL");
    if (key)
        parts << QStringLiteral("key");
    const TFieldDetails& d = field.Details;
    if (d.AutoIncrement)
        parts << QStringLiteral("auto-increment");
    if (d.Default)
        parts << QStringLiteral("default ") + ToQString(*d.Default);
    if (!d.Kind.empty())
        parts << QStringLiteral("kind ") + ToQString(d.Kind);
    if (!d.EnumValues.empty()) {
        QStringList values;
        for (const auto& value : d.EnumValues)
            values << ToQString(value);
        parts << QStringLiteral("one of ") + values.join(QStringLiteral(", "));
    }
    if (!d.Comment.empty())
        parts << QStringLiteral("\u201c") + ToQString(d.Comment) + QStringLiteral("\u201d");
    return parts.join(QStringLiteral(", "));
}

// Joins names with ", " for the Details column.
QString Joined(const std::vector<std::string>& names) {
    QStringList list;
    for (const auto& name : names)
        list << ToQString(name);
    return list.join(QStringLiteral(", "));
}

} // namespace

// Each item holds the $DB expression that returns it. Foreign keys and indexes are listed in
// ForeignKeyOrder and IndexOrder, so each [i] matches the position $DB gives.
void TfrmMain::ShowSchema() {
    tvSchema->clear();
    edtSchemaExpression->clear();
    if (!FDBInfo)
        return;
    // The references to each table, in the order $DB->References gives them.
    struct TReference {
        const TTableInfo* Table;
        const TForeignKeyInfo* Key;
    };
    std::map<std::string, std::vector<TReference>> references;
    // The pointers point into FDBInfo, which stays unchanged while the tree is built.
    for (const auto& table : FDBInfo->Tables)
        for (size_t position : ForeignKeyOrder(*table))
            references[table->ForeignKeys[position].RefTable].push_back(
                {table.get(), &table->ForeignKeys[position]});
    // Each referenced table's list is sorted by the referencing table's name, ignoring case. The
    // sort is stable, so several keys from one table keep their ForeignKeyOrder.
    for (auto& [name, list] : references)
        std::stable_sort(list.begin(), list.end(), [](const TReference& a, const TReference& b) {
            return CompareText(a.Table->TableName(), b.Table->TableName()) < 0;
        });
    for (const auto& table : FDBInfo->Tables) {
        const QString t = PhpQuoted(table->TableName());
        auto* item = new QTreeWidgetItem(tvSchema, {ToQString(table->TableName()),
                                                    (table->IsView ? QStringLiteral("view")
                                                                   : QStringLiteral("table")) +
                                                        (table->Comment.empty()
                                                             ? QString()
                                                             : QStringLiteral(", \u201c") +
                                                                   ToQString(table->Comment) +
                                                                   QStringLiteral("\u201d"))});
        item->setData(0, Qt::UserRole, QStringLiteral("$DB->Fields(%1)").arg(t));
        std::vector<std::string> keyNames;
        for (const auto& key : table->KeyFields)
            keyNames.push_back(key->FieldName());
        for (size_t i = 0; i < table->Fields.size(); ++i) {
            const TFieldInfo& field = *table->Fields[i];
            // A column is marked as a key when its name is among the key fields' names.
            const bool key = std::find(keyNames.begin(), keyNames.end(), field.FieldName()) !=
                             keyNames.end();
            SchemaItem(item, ToQString(field.FieldName()), ColumnDetails(field, key),
                       QStringLiteral("$DB->Fields(%1)[%2]").arg(t).arg(i));
        }
        if (!keyNames.empty())
            SchemaItem(item, QStringLiteral("Primary key"), Joined(keyNames),
                       QStringLiteral("$DB->KeyFields(%1)").arg(t));
        const auto keyOrder = ForeignKeyOrder(*table);
        for (size_t i = 0; i < keyOrder.size(); ++i) {
            const TForeignKeyInfo& fk = table->ForeignKeys[keyOrder[i]];
            SchemaItem(item, QStringLiteral("Foreign key ") + ToQString(fk.Name),
                       QStringLiteral("(%1) references %2 (%3), on delete %4")
                           .arg(Joined(fk.Columns), ToQString(fk.RefTable), Joined(fk.RefColumns),
                                ToQString(fk.OnDelete)),
                       QStringLiteral("$DB->ForeignKeys(%1)[%2]").arg(t).arg(i));
        }
        // References are looked up by the table's exact name.
        const auto found = references.find(table->TableName());
        if (found != references.end())
            for (size_t i = 0; i < found->second.size(); ++i) {
                const TReference& ref = found->second[i];
                SchemaItem(item, QStringLiteral("Referenced by ") + ToQString(ref.Table->TableName()),
                           QStringLiteral("(%1) %2").arg(Joined(ref.Key->Columns), ToQString(ref.Key->Name)),
                           QStringLiteral("$DB->References(%1)[%2]").arg(t).arg(i));
            }
        const auto indexOrder = IndexOrder(*table);
        for (size_t i = 0; i < indexOrder.size(); ++i) {
            const TIndexInfo& index = table->Indexes[indexOrder[i]];
            SchemaItem(item, QStringLiteral("Index ") + ToQString(index.Name),
                       Joined(index.Columns) + (index.Primary  ? QStringLiteral(", primary key")
                                                : index.Unique ? QStringLiteral(", unique")
                                                               : QString()),
                       QStringLiteral("$DB->Indexes(%1)[%2]").arg(t).arg(i));
        }
    }
    tvSchema->resizeColumnToContents(0);
}

void TfrmMain::acSaveTemplateOutputExecute() {
    // Output is any kind of file: the name is written as chosen, with no extension added.
    auto name = Dialogs().SaveFileName({kAllFilesFilter, "", "", FileDialogFolder()});
    // The output is written with its line breaks normalized to the chosen kind.
    if (name)
        WriteFileAtomically(*name, NormalizeLineBreaks(FOutput, LineBreaksLF() ? "\n" : "\r\n"));
}

void TfrmMain::acOpenDefEditorExecute() {
    const std::string name = AutoSaveFileName();
    // Opens the auto-save file with whatever program the system has set up for it.
    if (!OpenUrl(QUrl::fromLocalFile(QFile::decodeName(name.c_str()))))
        Dialogs().ShowError("Cannot open \"" + name + "\": no program is set up to open it.");
}

std::string TfrmMain::FileDialogFolder() const {
    // An untitled project, or one whose file is gone, uses the current working folder.
    if (!FileExists(FProjectFileName))
        return QFile::encodeName(QDir::currentPath()).toStdString();
    return QFile::encodeName(QFileInfo(QFile::decodeName(FProjectFileName.c_str())).absolutePath())
        .toStdString();
}

void TfrmMain::acAddPropExecute() { Properties->AddProperty(); }

void TfrmMain::acDelPropExecute() {
    // A row is deleted only after the user confirms.
    if (Dialogs().Confirm("Are you sure?"))
        Properties->DeleteCurrentRow();
}

void TfrmMain::acAboutExecute() {
    TAboutBox box(this);
    // The about box is shown modally.
    box.exec();
}

// ---------------------------------------------------------------------------------------------
// The view the run and the project commands read and write.

bool TfrmMain::NoDBMode() const { return chkNoDBMode->isChecked(); }
std::vector<TPropertyRow> TfrmMain::PropertyRows() const { return Properties->Rows(); }
std::string TfrmMain::TemplateText() const { return Code->Text(); }
int TfrmMain::SelectedAdapterIndex() const { return cboAdapters->currentIndex(); }
std::string TfrmMain::ConnectionString() const { return FromQString(edtConnectionString->text()); }
// Empty for an untitled project.
std::string TfrmMain::ProjectFolder() const {
    return FProjectFileName == kUntitled ? std::string() : FolderOf(FProjectFileName);
}
bool TfrmMain::AutoSaveOutput() const { return chkAutoSaveOutput->isChecked(); }
std::string TfrmMain::AutoSaveFileName() const {
    return FromQString(AutoSaveFilenameEdit->Edit->text());
}
void TfrmMain::SaveProject() { acSaveProjectExecute(); }
void TfrmMain::DiscardModel() { FDBInfo.reset(); }
TDBInfo& TfrmMain::CreateModel() {
    // Each call replaces the model, and the old one is destroyed.
    FDBInfo = std::make_unique<TDBInfo>();
    return *FDBInfo;
}
void TfrmMain::SetGenCode(const std::string& code) { GenCode->SetBytes(code); }
void TfrmMain::ClearMessages() { MemoMessages->clear(); }
void TfrmMain::AppendMessage(const std::string& line) {
    MemoMessages->appendPlainText(ToQString(line));
}
// Paints at once, without waiting for the event loop.
void TfrmMain::RepaintMessages() { MemoMessages->repaint(); }
// Clears the saved output together with the list of generated files and their bytes, so the
// indexes stay in step.
void TfrmMain::ClearOutput() {
    FOutput.clear();
    OutputCode->Clear();
    lvGeneratedFiles->clear();
    FGeneratedBytes.clear();
    GeneratedFilePreview->Clear();
    pnlGeneratedFiles->hide();
}

// A set absolute folder is used as it is; a set relative one is taken from the project's folder,
// so "out" in /home/p becomes /home/p/out. Without a set folder, the project's folder is used. An
// untitled project, when asking is allowed, gets a chosen folder, and it is written into the field
// so later runs use it. A relative folder with an untitled project comes back unchanged.
std::string TfrmMain::GeneratedFilesFolder(bool ask) {
    const std::string set = OutputFolder();
    const std::string base = ProjectFolder();
    if (!set.empty()) {
        if (set[0] == '/' || base.empty())
            return set;
        return base + "/" + set;
    }
    if (!base.empty())
        return base;
    if (!ask)
        return std::string();
    // An untitled project has no folder of its own: the user picks one, and it is kept.
    auto folder = Dialogs().FolderName(FileDialogFolder());
    if (!folder)
        return std::string();
    edtOutputFolder->Edit->setText(ToQString(*folder));
    return *folder;
}

namespace {

std::string PathList(const std::vector<std::string>& paths) {
    // Each path goes on a line of its own, after a CR LF.
    std::string text;
    for (const auto& path : paths)
        text += "\r\n" + path;
    return text;
}

} // namespace

bool TfrmMain::ConfirmOverwrite(const std::vector<std::string>& paths) {
    // The count comes first, then the paths, one per line.
    return Dialogs().Confirm("Overwrite " + std::to_string(paths.size()) +
                             " files that Plintor did not write?\r\n" + PathList(paths));
}

bool TfrmMain::ConfirmPrune(const std::vector<std::string>& paths) {
    return Dialogs().Confirm("Delete " + std::to_string(paths.size()) +
                             " stale files that this run did not generate?\r\n" +
                             PathList(paths));
}

// counts is null for the plan before writing and set after writing. That decides between "refused"
// and "changed", and between "stale" and "pruned" for a file that no longer exists.
void TfrmMain::ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts* counts) {
    lvGeneratedFiles->clear();
    FGeneratedBytes.clear();
    for (const auto& file : plan.Files) {
        QString status;
        switch (file.State) {
        case TFileState::fsNew:
            status = QStringLiteral("new");
            break;
        case TFileState::fsChanged:
            status = QStringLiteral("changed");
            break;
        case TFileState::fsUnchanged:
            status = QStringLiteral("unchanged");
            break;
        case TFileState::fsRefused:
            // Overwritten when the user said so.
            status = counts ? QStringLiteral("changed") : QStringLiteral("refused");
            break;
        case TFileState::fsStale:
            status = counts && !FileExists(plan.Folder + "/" + file.Path) ? QStringLiteral("pruned")
                                                                          : QStringLiteral("stale");
            break;
        }
        lvGeneratedFiles->addTopLevelItem(new QTreeWidgetItem({ToQString(file.Path), status}));
        // A stale file has only its old bytes to preview; every other state shows the new ones.
        FGeneratedBytes.push_back(file.State == TFileState::fsStale ? file.OldBytes : file.NewBytes);
    }
    lvGeneratedFiles->resizeColumnToContents(0);
    pnlGeneratedFiles->setVisible(!plan.Files.empty());
    if (!plan.Files.empty())
        lvGeneratedFiles->setCurrentItem(lvGeneratedFiles->topLevelItem(0));
}

// Index 1 is LF, following the order of cboLineBreaks' items.
bool TfrmMain::LineBreaksLF() const { return cboLineBreaks->currentIndex() == 1; }

void TfrmMain::ClearScriptErrors() {
    Code->ClearErrors();
    GenCode->ClearErrors();
}

void TfrmMain::ShowScriptError(bool inTemplate, int line, const std::string& text) {
    (inTemplate ? Code : GenCode)->MarkError(line, ToQString(text));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The editors take Esc for themselves; while a run goes on it is Stop's.
    if (event->type() == QEvent::ShortcutOverride && FRunning &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        event->ignore();
        return true;
    }
    if (watched == MemoMessages->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The block under the pointer is the message line that was double-clicked.
        const QTextCursor cursor = MemoMessages->cursorForPosition(mouse->position().toPoint());
        GoToMessageLine(cursor.block().text());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::GoToMessageLine(const QString& line) {
    static const QRegularExpression place(QStringLiteral("^(Line|Generated Code line) (\\d+): "));
    const QRegularExpressionMatch match = place.match(line);
    if (!match.hasMatch())
        return;
    const bool inTemplate = match.captured(1) == QStringLiteral("Line");
    pc->setCurrentWidget(inTemplate ? tsCode : TabSheet1);
    (inTemplate ? Code : GenCode)->GoToLine(match.captured(2).toInt());
}
void TfrmMain::SetOutput(const std::string& output) {
    // The text is kept as it is; Save Output normalizes its line breaks only when writing.
    FOutput = output;
    OutputCode->SetBytes(output);
}
void TfrmMain::ShowOutputPage() { pc->setCurrentWidget(tsOutput); }

std::vector<std::string> TfrmMain::PropertyLines() const { return Properties->Lines(); }
void TfrmMain::SetPropertyLines(const std::vector<std::string>& lines) { Properties->SetLines(lines); }
void TfrmMain::SetTemplateText(const std::string& text) { Code->setText(ToQString(text)); }
std::string TfrmMain::AdapterText() const { return FromQString(cboAdapters->currentText()); }
std::vector<std::string> TfrmMain::AdapterNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < cboAdapters->count(); ++i)
        names.push_back(FromQString(cboAdapters->itemText(i)));
    return names;
}
void TfrmMain::SelectAdapter(int index) {
    // Blocked so the choice emits nothing; the help and sample memos change only through
    // cboAdaptersChange.
    QSignalBlocker block(cboAdapters);
    cboAdapters->setCurrentIndex(index);
}
void TfrmMain::SetConnectionString(const std::string& text) {
    edtConnectionString->setText(ToQString(text));
}
// When the state changes, toggled runs chkNoDBModeClick, which shows or hides the database pages.
void TfrmMain::SetNoDBMode(bool on) { chkNoDBMode->setChecked(on); }
void TfrmMain::SetAutoSaveOutput(bool on) { chkAutoSaveOutput->setChecked(on); }
void TfrmMain::SetAutoSaveFileName(const std::string& name) {
    AutoSaveFilenameEdit->Edit->setText(ToQString(name));
}
std::string TfrmMain::OutputFolder() const { return FromQString(edtOutputFolder->Edit->text()); }
void TfrmMain::SetOutputFolder(const std::string& folder) {
    edtOutputFolder->Edit->setText(ToQString(folder));
}
void TfrmMain::SetLineBreaksLF(bool on) { cboLineBreaks->setCurrentIndex(on ? 1 : 0); }

std::string TfrmMain::SchemaFile() const { return FromQString(edtSchemaFile->Edit->text()); }
void TfrmMain::SetSchemaFile(const std::string& fileName) {
    edtSchemaFile->Edit->setText(ToQString(fileName));
}
std::string TfrmMain::TableFilter() const { return FromQString(edtTableFilter->text()); }
void TfrmMain::SetTableFilter(const std::string& filter) { edtTableFilter->setText(ToQString(filter)); }
bool TfrmMain::NoViews() const { return chkNoViews->isChecked(); }
void TfrmMain::SetNoViews(bool on) { chkNoViews->setChecked(on); }
