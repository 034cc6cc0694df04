// The exception report dialog and the handlers that send unhandled exceptions to it.
#pragma once

#include "errors/ExceptionReportU.h"

#include <QDialog>
#include <QPointer>

#include <exception>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmExceptionDialog : public QDialog {
    Q_OBJECT
public:
    // FormCreate: details hidden, caption "<title> - application error".
    explicit TfrmExceptionDialog(QWidget* parent = nullptr);

    // The short text and the first lines of the details (ShowExceptionReport, steps 2 to 4).
    void SetReport(const TExceptionInfo& info, const std::optional<TThreadInfo>& thread,
                   QWidget* focusAtReport);
    void ShowDetails(bool show);
    void BuildDetails();
    std::string FullReportText() const;
    void CopyReport();
    void SendBtnClick();
    void DetailsBtnClick() { ShowDetails(!DetailsShown); }

    // The support address that Send mails the report to.
    static std::string SupportAddress();

    QFrame* BevelDetails;
    QLabel* IconLabel;
    QPushButton* SendBtn;
    QPlainTextEdit* TextLabel;
    QPushButton* OkBtn;
    QPushButton* DetailsBtn;
    QPlainTextEdit* DetailsMemo;

    bool DetailsShown = false;
    QPointer<QWidget> FocusAtReport;
    int CollapsedHeight = 0;
    int ExpandedHeight = 0;
    bool ShownOnMainThread = true;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitShortTextScrollBar();
    void LayoutControls();

    TExceptionInfo FInfo;
    bool FDetailsBuilt = false;
};

// Installed once at start-up, removed at exit.
void InstallExceptionHandler();
void RemoveExceptionHandler();
// True while a report is shown.
bool ReportInProgress();
// Shows the report dialog modally for the exception (no thread: the main thread's).
void ShowExceptionReport(std::exception_ptr error, const std::optional<TThreadInfo>& thread);
// Hands a worker thread's exception to the main thread, which shows its report. No thread of
// this build lets an error escape yet (the second Firebird connection hands its errors to the
// reading thread); the report names the thread for those that will.
void HandleThreadException(std::exception_ptr error, const TThreadInfo& thread);
