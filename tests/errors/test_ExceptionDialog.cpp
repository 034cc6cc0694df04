// The exception report dialog under the offscreen platform.
#include "errors/ApplicationErrorsU.h"
#include "errors/ExceptionDialogFrm.h"
#include "errors/ExceptionsU.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

std::exception_ptr Raise(const std::string& message) {
    try {
        throw Exception(message);
    } catch (...) {
        return std::current_exception();
    }
}

TfrmExceptionDialog* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmExceptionDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

TEST(ExceptionDialog, DesignCaptionAndShortText) {
    TfrmExceptionDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Plintor - application error");
    EXPECT_EQ(dialog.DetailsBtn->text(), "&Details >>");
    EXPECT_FALSE(dialog.DetailsBtn->isEnabled());
    EXPECT_EQ(dialog.height(), 91);
    EXPECT_EQ(dialog.minimumHeight(), 91);
    EXPECT_EQ(dialog.maximumHeight(), 91) << "collapsed, it cannot be resized vertically";
    EXPECT_EQ(dialog.width(), 432);
    EXPECT_EQ(dialog.OkBtn->geometry(), QRect(352, 4, 75, 25));
    EXPECT_EQ(dialog.SendBtn->geometry(), QRect(351, 32, 75, 25));
    EXPECT_EQ(dialog.TextLabel->geometry(), QRect(56, 8, 281, 75));
    EXPECT_EQ(dialog.SendBtn->toolTip(), "Send bug report using default mail client");

    dialog.SetReport(DescribeException(Raise("line 1\nline 2\nline 3\nline 4\nline 5\nline 6")),
                     std::nullopt, nullptr);
    EXPECT_EQ(dialog.TextLabel->toPlainText(), "line 1\nline 2\nline 3\nline 4\nline 5\nline 6.");
    EXPECT_EQ(dialog.TextLabel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn)
        << "more lines than fit get a scroll bar";
    dialog.SetReport(DescribeException(Raise("short")), std::nullopt, nullptr);
    EXPECT_EQ(dialog.TextLabel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ExceptionDialog, DetailsToggleAndRememberedHeight) {
    TfrmExceptionDialog dialog;
    dialog.show();
    dialog.DetailsBtnClick();
    EXPECT_EQ(dialog.height(), 255);
    EXPECT_EQ(dialog.DetailsMemo->height(), 151);
    EXPECT_EQ(dialog.DetailsBtn->text(), "<< &Details");
    EXPECT_EQ(dialog.minimumHeight(), 191);
    dialog.resize(dialog.width(), 320);
    dialog.DetailsBtnClick();
    EXPECT_EQ(dialog.height(), 91);
    EXPECT_EQ(dialog.DetailsBtn->text(), "&Details >>");
    dialog.DetailsBtnClick();
    EXPECT_EQ(dialog.height(), 320) << "a resized height is remembered";
}

TEST(ExceptionDialog, DetailsBuiltAfterShowingAndCopiedWithCtrlC) {
    TfrmExceptionDialog dialog;
    QPushButton focus;
    focus.setObjectName("FocusedButton");
    dialog.SetReport(DescribeException(Raise("Disk full")), std::nullopt, &focus);
    dialog.show();
    QTRY_VERIFY(dialog.OkBtn->isEnabled() && dialog.DetailsBtn->isEnabled() &&
                dialog.SendBtn->isEnabled());
    const QString details = dialog.DetailsMemo->toPlainText();
    EXPECT_TRUE(details.startsWith("Exception class: Exception\nException address: "));
    EXPECT_TRUE(details.contains("List of loaded modules:"));
    EXPECT_TRUE(details.contains("Active Controls hierarchy:\nQPushButton \"FocusedButton\""));
    QTest::keyClick(dialog.TextLabel, Qt::Key_C, Qt::ControlModifier);
    const std::string copied = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied, dialog.FullReportText());
    EXPECT_EQ(copied.rfind("Disk full.\r\n\r\nException class: Exception\r\n", 0), 0u) << copied;
}

TEST(ExceptionDialog, HandlersAbortSecondExceptionAndThreads) {
    InstallExceptionHandler();
    // EAbort is never shown.
    HandleApplicationException(std::make_exception_ptr(EAbort()));
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_FALSE(ReportInProgress());

    QString plainText;
    bool dialogStillOpen = false;
    QTimer::singleShot(50, [] { HandleApplicationException(Raise("second")); });
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            plainText = box->text();
            dialogStillOpen = OpenDialog() != nullptr;
            box->accept();
        }
    });
    QTimer::singleShot(500, [] {
        if (TfrmExceptionDialog* d = OpenDialog())
            d->accept();
    });
    HandleApplicationException(Raise("first"));
    EXPECT_EQ(plainText, "second.");
    EXPECT_TRUE(dialogStillOpen);
    EXPECT_FALSE(ReportInProgress());

    // A worker thread's exception is shown by the main thread, with the thread's line.
    std::thread worker([] {
        try {
            throw Exception("in worker");
        } catch (...) {
            HandleThreadException(std::current_exception(), {42, "std::thread", "worker"});
        }
    });
    worker.join();
    QString details;
    QTimer::singleShot(300, [&] {
        if (TfrmExceptionDialog* d = OpenDialog()) {
            details = d->DetailsMemo->toPlainText();
            d->accept();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!details.isEmpty(), 5000);
    EXPECT_TRUE(details.contains("Thread: 0000002A [std::thread] \"worker\"")) << details.toStdString();
    RemoveExceptionHandler();
}

} // namespace
