// The main window: it wires the editors, the inspector and the pages to the run and the project
// commands, and is the view both of them read and write.
#pragma once

#include "model/ModelU.h"
#include "persistence/ProjectFileU.h"
#include "persistence/XMLObjects.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"

#include <QMainWindow>

#include "app/RunThreadU.h"

#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QTimer;
class QTreeWidget;
class TCodeEditor;
class TPropertiesInspector;
class TFindBar;
class TCompleter;
class QMenu;
struct TAdapterClass;

// A file-name edit with a browse button.
class TFilenameEdit : public QWidget {
    Q_OBJECT
public:
    explicit TFilenameEdit(QWidget* parent = nullptr);
    QLineEdit* Edit;
    QToolButton* Button;
};

// The file version of the running program, "a.b.c.d"; set when the window is first shown.
extern std::string ApplicationVersion;

struct TMainOptions {
    // The command-line arguments, without the program name.
    std::vector<std::string> Arguments;
    // The settings file; empty for "Plintor.config.xml" beside the program, or in the user's
    // configuration folder when the program's folder is not writable (SettingsFileName()).
    std::string SettingsFileName;
};

class TfrmMain : public QMainWindow, public ITemplateRunView, public IProjectView {
    Q_OBJECT
public:
    // Points the settings storage at its file: a settings file that breaks the XML reading rules
    // throws here, before the window exists.
    explicit TfrmMain(const TMainOptions& options = TMainOptions(), QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Start-up of the window; runs once, when it is first shown.
    void FormShow();
    void SetProjectName(const std::string& name) override;
    void LoadAdapters();
    const TAdapterClass& SelectedAdapter() const;
    void cboAdaptersChange();
    void chkNoDBModeClick();

    // Actions.
    void acNewProjectExecute();
    void acLoadProjectExecute();
    // False when the user cancelled the save dialog of an untitled project.
    bool acSaveProjectExecute();
    void acExecTemplateExecute();
    void acSaveTemplateOutputExecute();
    void acOpenDefEditorExecute();
    void acAddPropExecute();
    void acDelPropExecute();
    void acAboutExecute();
    void LoadProject(const std::string& fileName);
    // File handling as desktop editors do it.
    bool acSaveProjectAsExecute();
    void acQuitExecute();
    void OpenRecentProject(const std::string& fileName);
    // The recent projects, newest first, as the settings file keeps them.
    std::vector<std::string> RecentProjects() const;
    // Find and replace, go to line and zoom in the editor of the page in front.
    void acFindExecute();
    void acFindNextExecute();
    void acReplaceExecute();
    void acGoToLineExecute();
    void acZoomInExecute();
    void acZoomOutExecute();
    void acZoomResetExecute();
    void acHelpExecute();
    // The editor Find, Go to Line and the like work on.
    TCodeEditor* CurrentEditor() const;
    int Zoom() const { return FZoom; }

    const std::string& ProjectFileName() const { return FProjectFileName; }
    TDBInfo* DBInfo() const { return FDBInfo.get(); }
    bool Modified() const { return FModified; }
    const std::string& Output() const { return FOutput; }
    // True while a run, a preview or a schema read goes on.
    bool Running() const { return FRunning; }
    void acStopExecute();
    void acLivePreviewExecute();
    void acRefreshSchemaExecute();
    // Runs the live preview now (the edits start it after a pause).
    void StartPreview();
    // Fills the Schema page from the model the window holds.
    void ShowSchema();

    // Controls, named as the window's design names them.
    TPropertiesInspector* Properties;
    TCodeEditor* Code;
    TCodeEditor* GenCode;
    TCodeEditor* OutputCode;
    QPlainTextEdit* MemoMessages;
    QCheckBox* chkNoDBMode;
    QComboBox* cboAdapters;
    QLineEdit* edtConnectionString;
    // Database Options: a schema snapshot to run from instead of the database, the tables a
    // connected run reads, and whether views are left out.
    TFilenameEdit* edtSchemaFile;
    QLineEdit* edtTableFilter;
    QCheckBox* chkNoViews;
    QPlainTextEdit* MemoConnStringHelp;
    QPlainTextEdit* MemoConnStringSample;
    QCheckBox* chkAutoSaveOutput;
    TFilenameEdit* AutoSaveFilenameEdit;
    // The files of plintor_file(): where they go, the line breaks of the run's texts, and what
    // the last run did with each, with a preview of the selected one.
    TFilenameEdit* edtOutputFolder;
    QComboBox* cboLineBreaks;
    QWidget* pnlGeneratedFiles;
    QTreeWidget* lvGeneratedFiles;
    TCodeEditor* GeneratedFilePreview;
    QTabWidget* pc;
    QWidget* tsCode;
    QWidget* tsOutput;
    QWidget* TabSheet1;
    QWidget* tsDBOptions;
    QAction* acNewProject;
    QAction* acLoadProject;
    QAction* acSaveProject;
    QAction* acExecTemplate;
    QAction* acSaveOutput;
    QAction* acSaveTemplateOutput;
    QAction* acAddProp;
    QAction* acDelProp;
    QAction* acOpenDefEditor;
    QAction* acAbout;
    QAction* acSaveProjectAs;
    QAction* acQuit;
    QAction* acFind;
    QAction* acFindNext;
    QAction* acReplace;
    QAction* acGoToLine;
    QAction* acZoomIn;
    QAction* acZoomOut;
    QAction* acZoomReset;
    QAction* acHelp;
    QAction* acComplete;
    QMenu* mnuRecentProjects;
    TFindBar* FindBar;
    TCompleter* Completer;
    // A run goes on away from the window: Stop ends it; the live preview re-runs the template
    // as it is edited; Refresh Schema reads the schema without running the template.
    QAction* acStop;
    QAction* acLivePreview;
    QAction* acRefreshSchema;
    // Shown in the tool bar while a run goes on.
    QLabel* lblRunning;
    // The Schema page: what a connected template sees, with the PHP expression of the selection.
    QWidget* tsSchema;
    QTreeWidget* tvSchema;
    QLineEdit* edtSchemaExpression;

    TPHPEngine PHP;
    TXMLFileStorage AppXMLFileStorage;

    // ITemplateRunView
    bool NoDBMode() const override;
    std::vector<TPropertyRow> PropertyRows() const override;
    std::string TemplateText() const override;
    int SelectedAdapterIndex() const override;
    std::string ConnectionString() const override;
    std::string ProjectFolder() const override;
    bool AutoSaveOutput() const override;
    std::string AutoSaveFileName() const override;
    void SaveProject() override;
    void DiscardModel() override;
    TDBInfo& CreateModel() override;
    void SetGenCode(const std::string& code) override;
    void ClearMessages() override;
    void AppendMessage(const std::string& line) override;
    void RepaintMessages() override;
    void ClearOutput() override;
    void SetOutput(const std::string& output) override;
    void ShowOutputPage() override;
    std::string GeneratedFilesFolder(bool ask) override;
    bool ConfirmOverwrite(const std::vector<std::string>& paths) override;
    bool ConfirmPrune(const std::vector<std::string>& paths) override;
    void ShowGeneratedFiles(const TGenerationPlan& plan, const TWriteCounts* counts) override;
    bool LineBreaksLF() const override;
    void ClearScriptErrors() override;
    void ShowScriptError(bool inTemplate, int line, const std::string& text) override;

    // IProjectView
    std::vector<std::string> PropertyLines() const override;
    void SetPropertyLines(const std::vector<std::string>& lines) override;
    void SetTemplateText(const std::string& text) override;
    std::string AdapterText() const override;
    std::vector<std::string> AdapterNames() const override;
    void SelectAdapter(int index) override;
    void SetConnectionString(const std::string& text) override;
    void SetNoDBMode(bool on) override;
    void SetAutoSaveOutput(bool on) override;
    void SetAutoSaveFileName(const std::string& name) override;
    std::string OutputFolder() const override;
    void SetOutputFolder(const std::string& folder) override;
    void SetLineBreaksLF(bool on) override;
    void AdaptersChange() override { cboAdaptersChange(); }
    void NoDBModeClick() override { chkNoDBModeClick(); }
    // edtSchemaFile, edtTableFilter and chkNoViews.
    std::string SchemaFile() const override;
    void SetSchemaFile(const std::string& fileName) override;
    std::string TableFilter() const override;
    void SetTableFilter(const std::string& filter) override;
    bool NoViews() const override;
    void SetNoViews(bool on) override;


protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateActions();
    void SetInitialContent();
    void MarkModified();
    // The modified state, shown in the title the Qt way ("[*]").
    void SetModified(bool modified);
    void AddRecentProject(const std::string& fileName);
    void UpdateRecentMenu();
    // The window's layout from the settings file, and back into it as the window closes.
    void RestoreLayout();
    void SaveLayout();
    void ApplyZoom();
    int FZoom = 0;
    // Asks "Save changes to the project?" when there are unsaved changes; false on Cancel or
    // when the save was cancelled.
    bool QuerySaveChanges();
    // The folder every file dialog opens in: the project's, else the working folder.
    std::string FileDialogFolder() const;
    QAction* MakeAction(const char* name, const QString& caption, const QKeySequence& shortcut,
                        void (TfrmMain::*handler)());

    TMainOptions FOptions;
    std::unique_ptr<TDBInfo> FDBInfo;
    std::string FProjectFileName;
    std::string FOutput;
    // Declared in this order so that the engine's thread, destroyed first, ends before the
    // bridge, the run and the engine it uses go.
    TGuiBridge FBridge{this};
    TGuiRunView FRunView{*this, FBridge};
    std::unique_ptr<TTemplateRun> FRun;
    std::unique_ptr<TEngineThread> FEngineThread;
    bool FRunning = false;
    bool FCloseWhenStopped = false;
    bool FPreviewPending = false;
    // The model holds a schema read by a connected run or Refresh Schema.
    bool FSchemaRead = false;
    QTimer* FPreviewTimer = nullptr;
    int FPreviewTimeLimitMs = 2000;
    QAction* FRunningLabel = nullptr;
    // Starts a task on the engine's thread; the window shows that it runs until it ends.
    void StartRun(std::function<void()> task, std::function<void()> finished = nullptr);
    void RunFinished(std::exception_ptr error, const std::function<void()>& finished);
    void UpdateRunState();
    // A line of the messages that names an error's place: goes there.
    void GoToMessageLine(const QString& line);
    // The bytes the preview shows for each row of lvGeneratedFiles.
    std::vector<std::string> FGeneratedBytes;
    bool FShown = false;
    bool FModified = false;
    bool FLoading = false;
};
