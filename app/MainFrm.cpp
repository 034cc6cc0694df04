#include "app/MainFrm.h"

#include "adapters/AdaptersU.h"
#include "app/AboutFrm.h"
#include "app/CodeEditorU.h"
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

#include <cstdio>
#include <unistd.h>

std::string ApplicationVersion;

namespace {

const char* const kUntitled = "Untitled";
const char* const kProjectFilter = "Plintor projects|*.plintor|All files|*";
const char* const kAllFilesFilter = "All files|*";

QPlainTextEdit* ReadOnlyMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    return memo;
}

} // namespace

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

TfrmMain::TfrmMain(const TMainOptions& options, QWidget* parent)
    : QMainWindow(parent), FOptions(options) {
    setObjectName(QStringLiteral("frmMain"));
    CreateActions();
    CreateControls();
    SetInitialContent();
    resize(713, 507);
    FRun = std::make_unique<TTemplateRun>(*this, PHP);

    // The settings storage is pointed at its file as the window is created.
    AppXMLFileStorage.SetRootNodeName("Configuration");
    AppXMLFileStorage.AutoFlush = true;
    AppXMLFileStorage.AutoReload = true;
    AppXMLFileStorage.FlushOnDestroy = true;
    if (options.SettingsFileName.empty()) {
        // Beside the program, else in the user's configuration folder, which is the user's alone.
        AppXMLFileStorage.Location = TXMLFileStorage::flCustom;
        AppXMLFileStorage.NewFolderMode = 0700;
        AppXMLFileStorage.SetFileName(::SettingsFileName());
    } else {
        AppXMLFileStorage.Location = TXMLFileStorage::flCustom;
        AppXMLFileStorage.SetFileName(options.SettingsFileName);
    }
}

TfrmMain::~TfrmMain() = default;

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
    acSaveProject = new QAction(QStringLiteral("Save &Project"), this);
    acSaveProject->setObjectName(QStringLiteral("acSaveProject"));
    acSaveProject->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(acSaveProject, &QAction::triggered, this,
            [this] { RunHandler([&] { acSaveProjectExecute(); }); });
    acExecTemplate = MakeAction("acExecTemplate", QStringLiteral("&Exec Template"),
                                QKeySequence(QStringLiteral("Ctrl+F9")), &TfrmMain::acExecTemplateExecute);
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
}

void TfrmMain::CreateControls() {
    // Main menu.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(acNewProject);
    file->addAction(acLoadProject);
    file->addAction(acSaveProject);
    QMenu* project = menuBar()->addMenu(QStringLiteral("&Project"));
    project->addAction(acExecTemplate);
    project->addAction(acSaveOutput);
    project->addAction(acSaveTemplateOutput);
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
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
    bar->addSeparator();
    chkNoDBMode = new QCheckBox(QStringLiteral("Disconnected Mode"), bar);
    chkNoDBMode->setObjectName(QStringLiteral("chkNoDBMode"));
    bar->addWidget(chkNoDBMode);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    setCentralWidget(splitter);

    // Left panel: the properties inspector.
    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("pnlLeft"));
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
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(2));
        buttons->addWidget(button);
    }
    buttons->addStretch();
    leftLayout->addLayout(buttons);
    Properties = new TPropertiesInspector(left);
    Properties->setObjectName(QStringLiteral("Properties"));
    Properties->OnError = [](std::exception_ptr e) { HandleApplicationException(e); };
    leftLayout->addWidget(Properties);

    // The pages.
    pc = new QTabWidget(splitter);
    pc->setObjectName(QStringLiteral("pc"));
    splitter->addWidget(left);
    splitter->addWidget(pc);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({185, 528});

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
    edtOutputFolder->Edit->setPlaceholderText(QStringLiteral("the project's folder"));
    edtOutputFolder->Edit->setToolTip(
        QStringLiteral("Where the files the template writes with plintor_file() go; a relative "
                       "folder is taken from the project file's folder"));
    folderRow->addWidget(edtOutputFolder, 1);
    folderRow->addWidget(new QLabel(QStringLiteral("Line breaks"), tsOutput));
    cboLineBreaks = new QComboBox(tsOutput);
    cboLineBreaks->setObjectName(QStringLiteral("cboLineBreaks"));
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
    dbLayout->addWidget(new QLabel(QStringLiteral("Connection String Help"), tsDBOptions));
    MemoConnStringHelp = ReadOnlyMemo(tsDBOptions, "MemoConnStringHelp");
    dbLayout->addWidget(MemoConnStringHelp);
    dbLayout->addWidget(new QLabel(QStringLiteral("Connection String Samples"), tsDBOptions));
    MemoConnStringSample = ReadOnlyMemo(tsDBOptions, "MemoConnStringSample");
    dbLayout->addWidget(MemoConnStringSample);
    pc->addTab(tsDBOptions, QStringLiteral("Database Options"));

    // Events.
    connect(cboAdapters, qOverload<int>(&QComboBox::activated), this, [this] {
        RunHandler([&] { cboAdaptersChange(); });
        MarkModified();
    });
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
    connect(cboLineBreaks, qOverload<int>(&QComboBox::activated), this, &TfrmMain::MarkModified);
    connect(lvGeneratedFiles, &QTreeWidget::currentItemChanged, this, [this] {
        const int row = lvGeneratedFiles->indexOfTopLevelItem(lvGeneratedFiles->currentItem());
        if (row >= 0 && size_t(row) < FGeneratedBytes.size())
            GeneratedFilePreview->SetBytes(FGeneratedBytes[size_t(row)]);
        else
            GeneratedFilePreview->Clear();
    });
}

void TfrmMain::SetInitialContent() {
    FLoading = true;
    Properties->SetLines({"qwe=qwe", "qer=qwr", "qwr=qr"});
    Code->setText(QStringLiteral("<?php\r\n\r\necho \"Hello World\";\r\n\r\n$r = 3;\r\necho $r;\r\n\r\n"
                                 "?>\r\n\r\nI'm a normal Text!!!"));
    FLoading = false;
    setWindowTitle(QStringLiteral("Plintor"));
}

void TfrmMain::MarkModified() {
    if (!FLoading)
        FModified = true;
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    RunHandler([&] { FormShow(); });
}

void TfrmMain::FormShow() {
    ApplicationVersion = PLINTOR_VERSION;
    FDBInfo = std::make_unique<TDBInfo>();
    SetProjectName(kUntitled);
    LoadAdapters();
    {
        // Selecting by program raises no change event: help and sample stay empty for now.
        QSignalBlocker block(cboAdapters);
        cboAdapters->setCurrentIndex(0);
    }
    std::string name = AppXMLFileStorage.ReadString("LAST_OPENED_PROJECT", "");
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
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    bool proceed = false;
    RunHandler([&] { proceed = QuerySaveChanges(); });
    if (!proceed) {
        event->ignore();
        return;
    }
    // FormClose: remember the project; the project itself is not saved. Settings that cannot be
    // written are told in the messages, and the window closes all the same.
    std::string settingsError;
    AppXMLFileStorage.OnError = [&](const std::string& message) { settingsError = message; };
    const auto forget = MakeScopeGuard([this] { AppXMLFileStorage.OnError = nullptr; });
    AppXMLFileStorage.WriteString("LAST_OPENED_PROJECT", FProjectFileName);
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
    setWindowTitle(QStringLiteral("Plintor - Project: [") + ToQString(name) + QStringLiteral("]"));
}

void TfrmMain::LoadAdapters() {
    QSignalBlocker block(cboAdapters);
    cboAdapters->clear();
    for (const auto& name : TAdapters::GetAdapterNames())
        cboAdapters->addItem(ToQString(name));
}

const TAdapterClass& TfrmMain::SelectedAdapter() const {
    return TAdapters::GetAdapter(cboAdapters->currentIndex());
}

void TfrmMain::cboAdaptersChange() {
    const TAdapterClass& adapter = SelectedAdapter();
    MemoConnStringHelp->setPlainText(ToQString(adapter.GetConnectionStringHelp()));
    MemoConnStringSample->setPlainText(ToQString(adapter.GetConnectionStringSample()));
}

void TfrmMain::chkNoDBModeClick() {
    const int db = pc->indexOf(tsDBOptions);
    if (pc->currentIndex() == db)
        pc->setCurrentIndex(0);
    pc->setTabVisible(db, !chkNoDBMode->isChecked());
}

void TfrmMain::acNewProjectExecute() {
    if (FProjectFileName != kUntitled) {
        acSaveProjectExecute();
    } else if (!QuerySaveChanges()) {
        return;
    }
    FLoading = true;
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
    pc->setCurrentIndex(0);
    chkNoDBMode->setChecked(true);
    chkNoDBModeClick();
    Code->setFocus();
    FModified = false;
}

void TfrmMain::acLoadProjectExecute() {
    if (!QuerySaveChanges())
        return;
    auto name = Dialogs().OpenFileName({kProjectFilter, "plintor", "", FileDialogFolder()});
    if (name)
        LoadProject(*name);
}

void TfrmMain::LoadProject(const std::string& fileName) {
    FLoading = true;
    const auto done = MakeScopeGuard([this] { FLoading = false; });
    LoadProjectFromFile(*this, fileName);
    FModified = false;
}

bool TfrmMain::acSaveProjectExecute() {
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
    FModified = false;
    return true;
}

void TfrmMain::acExecTemplateExecute() {
    try {
        FRun->ExecTemplate();
    } catch (const EAbort& e) {
        // The box is gone once closed; the messages keep why the run stopped.
        for (const auto& line : SplitLines(e.Reported()))
            AppendMessage(line);
        throw;
    }
}

void TfrmMain::acSaveTemplateOutputExecute() {
    // Output is any kind of file: the name is written as chosen, with no extension added.
    auto name = Dialogs().SaveFileName({kAllFilesFilter, "", "", FileDialogFolder()});
    if (name)
        WriteFileAtomically(*name, NormalizeLineBreaks(FOutput, LineBreaksLF() ? "\n" : "\r\n"));
}

void TfrmMain::acOpenDefEditorExecute() {
    const std::string name = AutoSaveFileName();
    if (!OpenUrl(QUrl::fromLocalFile(QFile::decodeName(name.c_str()))))
        Dialogs().ShowError("Cannot open \"" + name + "\": no program is set up to open it.");
}

std::string TfrmMain::FileDialogFolder() const {
    if (!FileExists(FProjectFileName))
        return QFile::encodeName(QDir::currentPath()).toStdString();
    return QFile::encodeName(QFileInfo(QFile::decodeName(FProjectFileName.c_str())).absolutePath())
        .toStdString();
}

void TfrmMain::acAddPropExecute() { Properties->AddProperty(); }

void TfrmMain::acDelPropExecute() {
    if (Dialogs().Confirm("Are you sure?"))
        Properties->DeleteCurrentRow();
}

void TfrmMain::acAboutExecute() {
    TAboutBox box(this);
    box.exec();
}

// ---------------------------------------------------------------------------------------------
// The view the run and the project commands read and write.

bool TfrmMain::NoDBMode() const { return chkNoDBMode->isChecked(); }
std::vector<TPropertyRow> TfrmMain::PropertyRows() const { return Properties->Rows(); }
std::string TfrmMain::TemplateText() const { return Code->Text(); }
int TfrmMain::SelectedAdapterIndex() const { return cboAdapters->currentIndex(); }
std::string TfrmMain::ConnectionString() const { return FromQString(edtConnectionString->text()); }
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
    FDBInfo = std::make_unique<TDBInfo>();
    return *FDBInfo;
}
void TfrmMain::SetGenCode(const std::string& code) { GenCode->SetBytes(code); }
void TfrmMain::ClearMessages() { MemoMessages->clear(); }
void TfrmMain::AppendMessage(const std::string& line) {
    MemoMessages->appendPlainText(ToQString(line));
}
void TfrmMain::RepaintMessages() { MemoMessages->repaint(); }
void TfrmMain::ClearOutput() {
    FOutput.clear();
    OutputCode->Clear();
    lvGeneratedFiles->clear();
    FGeneratedBytes.clear();
    GeneratedFilePreview->Clear();
    pnlGeneratedFiles->hide();
}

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
    std::string text;
    for (const auto& path : paths)
        text += "\r\n" + path;
    return text;
}

} // namespace

bool TfrmMain::ConfirmOverwrite(const std::vector<std::string>& paths) {
    return Dialogs().Confirm("Overwrite " + std::to_string(paths.size()) +
                             " files that Plintor did not write?\r\n" + PathList(paths));
}

bool TfrmMain::ConfirmPrune(const std::vector<std::string>& paths) {
    return Dialogs().Confirm("Delete " + std::to_string(paths.size()) +
                             " stale files that this run did not generate?\r\n" +
                             PathList(paths));
}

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
        FGeneratedBytes.push_back(file.State == TFileState::fsStale ? file.OldBytes : file.NewBytes);
    }
    lvGeneratedFiles->resizeColumnToContents(0);
    pnlGeneratedFiles->setVisible(!plan.Files.empty());
    if (!plan.Files.empty())
        lvGeneratedFiles->setCurrentItem(lvGeneratedFiles->topLevelItem(0));
}

bool TfrmMain::LineBreaksLF() const { return cboLineBreaks->currentIndex() == 1; }
void TfrmMain::SetOutput(const std::string& output) {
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
    QSignalBlocker block(cboAdapters);
    cboAdapters->setCurrentIndex(index);
}
void TfrmMain::SetConnectionString(const std::string& text) {
    edtConnectionString->setText(ToQString(text));
}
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
