// The exception report dialog under the offscreen platform.
#include "dialogs/OpenUrlU.h"
#include "errors/ApplicationErrorsU.h"
#include "errors/ExceptionDialogFrm.h"
#include "base/ExceptionsU.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace {

// Throws and catches a real Exception so the pointer carries a thrown object, the way an
// application handler receives it.
std::exception_ptr Raise(const std::string& message) {
    try {
        throw Exception(message);
    } catch (...) {
        return std::current_exception();
    }
}

// Returns the first visible top-level exception dialog, or nullptr. The timer callbacks need it to
// reach a dialog that a modal handler call has opened.
TfrmExceptionDialog* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmExceptionDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Collapsed, the dialog has a fixed height of 91, because minimum and maximum are equal. Details
// stays disabled until the details are built. The text area gets a vertical scroll bar only when
// the message needs more lines than its 75 pixels hold.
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
    EXPECT_EQ(dialog.TextLabel->y(), 8);
    EXPECT_EQ(dialog.TextLabel->height(), 75);
    EXPECT_EQ(dialog.TextLabel->geometry().right(), 336);
    EXPECT_EQ(dialog.SendBtn->toolTip(), "Send bug report using default mail client");

    dialog.SetReport(DescribeException(Raise("line 1\nline 2\nline 3\nline 4\nline 5\nline 6")),
                     std::nullopt, nullptr);
    // The full stop comes from the short-text rule, which ends the message with one.
    EXPECT_EQ(dialog.TextLabel->toPlainText(), "line 1\nline 2\nline 3\nline 4\nline 5\nline 6.");
    EXPECT_EQ(dialog.TextLabel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn)
        << "more lines than fit get a scroll bar";
    dialog.SetReport(DescribeException(Raise("short")), std::nullopt, nullptr);
    EXPECT_EQ(dialog.TextLabel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// A style whose message-box icon has the given size (0: the style's own).
class TIconSizeStyle : public QProxyStyle {
public:
    // A size of zero or less leaves the icon metric to the wrapped style.
    explicit TIconSizeStyle(int size) : FSize(size) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_MessageBoxIconSize && FSize > 0)
            return FSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int FSize;
};

// For each icon size, including the style's own (0), the icon label must match the metric, lie
// inside a 4-pixel margin, stay left of the text, and hold a pixmap no larger than itself.
TEST(ExceptionDialog, IconShowsWholeBesideTheText) {
    for (int size : {0, 32, 48, 64}) {
        TIconSizeStyle style(size);
        TfrmExceptionDialog dialog;
        dialog.setStyle(&style);
        dialog.SetReport(DescribeException(Raise("Disk full")), std::nullopt, nullptr);
        const QImage shot = dialog.grab().toImage();
        const QLabel* icon = dialog.findChild<QLabel*>("IconLabel");
        ASSERT_NE(icon, nullptr);
        const QRect at = icon->geometry();
        const int side =
            dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
        EXPECT_EQ(at.size(), QSize(side, side)) << size;
        EXPECT_TRUE(dialog.rect().adjusted(4, 4, -4, -4).contains(at)) << size;
        EXPECT_LT(at.right(), dialog.TextLabel->x()) << size;
        ASSERT_FALSE(icon->pixmap().isNull()) << size;
        EXPECT_LE(icon->pixmap().deviceIndependentSize().width(), at.width()) << size;
        EXPECT_LE(icon->pixmap().deviceIndependentSize().height(), at.height()) << size;
        // The text label's designed place is checked only for icons of 32 pixels or less; with a
        // larger icon its place is not checked.
        if (side <= 32) {
            EXPECT_EQ(dialog.TextLabel->geometry(), QRect(56, 8, 281, 75)) << "as designed";
        }
        // The icon is drawn where the label is: not just the background there.
        const QRgb background = shot.pixel(1, shot.height() - 2);
        int drawn = 0;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x)
                drawn += shot.pixel(x, y) != background;
        const QSizeF pixmap = icon->pixmap().deviceIndependentSize();
        // More than a quarter of the pixmap's area must differ from the background, so an empty or
        // misplaced pixmap fails.
        EXPECT_GT(drawn, pixmap.width() * pixmap.height() / 4) << size;
    }
}

// Send builds a mailto URL to SupportAddress, with the report in the body, and passes it to
// OpenUrlHook. The hook is swapped for one that records the URL and returns started, and the scope
// guard restores it even when an ASSERT leaves early. When the hook returns false, exactly one
// error box with a fixed text must appear; TScopedScriptedDialogs records it instead of showing
// it.
TEST(ExceptionDialog, SendWithoutAMailProgramIsReported) {
    TScopedScriptedDialogs boxes;
    TfrmExceptionDialog dialog;
    dialog.SetReport(DescribeException(Raise("Disk full")), std::nullopt, nullptr);
    dialog.show();
    // Send waits until the details it mails are gathered.
    QTRY_VERIFY(dialog.SendBtn->isEnabled());
    for (bool started : {true, false}) {
        std::vector<QUrl> opened;
        auto previous = std::exchange(OpenUrlHook(), [&](const QUrl& url) {
            opened.push_back(url);
            return started;
        });
        auto restore = qScopeGuard([&] { OpenUrlHook() = previous; });
        // Cleared each round, so the failing round sees only its own box.
        boxes->Shown.clear();
        QTest::mouseClick(dialog.SendBtn, Qt::LeftButton);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].scheme(), "mailto");
        EXPECT_EQ(opened[0].path().toStdString(), TfrmExceptionDialog::SupportAddress());
        EXPECT_TRUE(QUrlQuery(opened[0]).hasQueryItem("body"));
        if (started) {
            EXPECT_TRUE(boxes->Shown.empty());
        } else {
            ASSERT_EQ(boxes->Shown.size(), 1u);
            EXPECT_EQ(boxes->Shown[0].Kind, TShownDialog::dkError);
            EXPECT_EQ(boxes->Shown[0].Text,
                      "Cannot start the mail client: no program is set up to send mail.");
        }
    }
}

// Expanding sets a height of 255, a 151-pixel memo and a minimum of 191. Collapsing goes back to
// 91. Expanding again restores the height the user chose (320) instead of 255.
TEST(ExceptionDialog, DetailsToggleAndRememberedHeight) {
    TfrmExceptionDialog dialog;
    dialog.show();
    // Details is enabled only once the details are built after showing, so the click must wait for
    // it.
    QTRY_VERIFY(dialog.DetailsBtn->isEnabled());
    QTest::mouseClick(dialog.DetailsBtn, Qt::LeftButton);
    EXPECT_EQ(dialog.height(), 255);
    EXPECT_EQ(dialog.DetailsMemo->height(), 151);
    EXPECT_EQ(dialog.DetailsBtn->text(), "<< &Details");
    EXPECT_EQ(dialog.minimumHeight(), 191);
    dialog.resize(dialog.width(), 320);
    QTest::mouseClick(dialog.DetailsBtn, Qt::LeftButton);
    EXPECT_EQ(dialog.height(), 91);
    EXPECT_EQ(dialog.DetailsBtn->text(), "&Details >>");
    QTest::mouseClick(dialog.DetailsBtn, Qt::LeftButton);
    EXPECT_EQ(dialog.height(), 320) << "a resized height is remembered";
}

// The details are built only after show. They hold the class, the address, the module list and the
// focused control passed to SetReport, named by its object name. Ctrl+C on the text copies
// FullReportText: the short text, an empty line, then the details, all with CR LF breaks.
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

// HandleApplicationException shows its dialog modally, so the timers drive it from inside that
// loop. At 50 ms a second exception arrives while the first dialog is open and appears as a plain
// message box, which the 300 ms timer reads and closes. At 500 ms the first dialog is closed, and
// the outer call returns. ReportInProgress must be false once both are gone.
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
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    QTimer::singleShot(500, [] {
        if (TfrmExceptionDialog* d = OpenDialog())
            QTest::mouseClick(d->OkBtn, Qt::LeftButton);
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
            // 42 is the thread id; the details show it as eight hex digits, 0000002A.
            HandleThreadException(std::current_exception(), {42, "std::thread", "worker"});
        }
    });
    // The main thread is blocked in join, so HandleThreadException must hand the report over and
    // return. The dialog opens only when QTRY_VERIFY runs the event loop.
    worker.join();
    QString details;
    QTimer::singleShot(300, [&] {
        if (TfrmExceptionDialog* d = OpenDialog()) {
            details = d->DetailsMemo->toPlainText();
            QTest::mouseClick(d->OkBtn, Qt::LeftButton);
        }
    });
    // The 5-second limit leaves time for the queued report to open its dialog and for the 300 ms
    // timer to read and close it.
    QTRY_VERIFY_WITH_TIMEOUT(!details.isEmpty(), 5000);
    EXPECT_TRUE(details.contains("Thread: 0000002A [std::thread] \"worker\"")) << details.toStdString();
    // Removed so that later tests run without the installed handler.
    RemoveExceptionHandler();
}

} // namespace
