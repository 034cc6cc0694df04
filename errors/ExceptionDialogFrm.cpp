/*
 * Builds the error report dialog and routes exceptions into it. InstallExceptionHandler makes the
 * application's error handling call ReportException, which shows one report dialog at a time and
 * falls back to a plain message box for an exception raised while a report is open. Exceptions
 * from other threads are first queued to the application object's thread. The dialog receives its
 * data through SetReport before exec and shows a short message. Once shown on the main thread, it
 * builds the detailed report in a queued call. The full text can be copied with Ctrl+C or sent
 * through a mailto URL.
 */
#include "errors/ExceptionDialogFrm.h"

#include "dialogs/DialogsU.h"
#include "dialogs/OpenUrlU.h"
#include "errors/ApplicationErrorsU.h"
#include "base/ScopeGuardU.h"
#include "base/ExceptionsU.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#ifndef PLINTOR_SUPPORT_ADDRESS
#define PLINTOR_SUPPORT_ADDRESS "support@plintor.org"
#endif

namespace {

// True while one report dialog is running; ReportException checks it, and ReportInProgress returns
// it.
bool GReportInProgress = false;

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Client-area design at 96 dpi; controls keep their distance to the anchored edges.
constexpr int kDesignWidth = 432;
constexpr int kDesignHeight = 255;
constexpr int kBevelTop = 91;
constexpr int kMemoTop = 101;
constexpr int kTextLeft = 56;
constexpr int kTextTop = 8;
// The icon stands this far left of the text; a larger icon than the design's (a larger style
// metric or a scaled display) moves the text right instead of leaving the dialog's edge.
constexpr int kIconGap = 15;
constexpr int kIconMinLeft = 8;

// The application's plain exception display.
void ShowPlainException(std::exception_ptr error) {
    const TExceptionInfo info = DescribeException(error);
    std::string text = info.Message;
    // A period is added only when the last character's code is above '.'. So "File not found" gets
    // one and "Failed!" does not, because '!' sorts below '.'.
    if (!text.empty() && text.back() > '.')
        text += '.';
    // Like the facade's boxes: a title and a close button, nothing to minimise or maximise.
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), Q(text),
                    QMessageBox::Ok, QApplication::activeWindow(),
                    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    box.exec();
}

} // namespace

TfrmExceptionDialog::TfrmExceptionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmExceptionDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setMinimumWidth(200);
    resize(kDesignWidth, kDesignHeight);

    BevelDetails = new QFrame(this);
    BevelDetails->setObjectName(QStringLiteral("BevelDetails"));
    BevelDetails->setFrameShape(QFrame::HLine);
    BevelDetails->setFrameShadow(QFrame::Sunken);

    IconLabel = new QLabel(this);
    IconLabel->setObjectName(QStringLiteral("IconLabel"));
    IconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    SendBtn = new QPushButton(QStringLiteral("&Send"), this);
    SendBtn->setObjectName(QStringLiteral("SendBtn"));
    SendBtn->setToolTip(QStringLiteral("Send bug report using default mail client"));
    // Clicks go through RunHandler, so an exception from sending reaches the application's error
    // handling and does not escape the Qt slot.
    connect(SendBtn, &QPushButton::clicked, this, [this] { RunHandler([&] { SendBtnClick(); }); });

    TextLabel = new QPlainTextEdit(this);
    TextLabel->setObjectName(QStringLiteral("TextLabel"));
    TextLabel->setReadOnly(true);
    TextLabel->setFrameShape(QFrame::NoFrame);
    TextLabel->setBackgroundRole(QPalette::Window);
    TextLabel->viewport()->setAutoFillBackground(false);
    TextLabel->setToolTip(QStringLiteral("Use Ctrl+C to copy the report to the clipboard"));
    TextLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    OkBtn = new QPushButton(QStringLiteral("&OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);

    DetailsBtn = new QPushButton(QStringLiteral("&Details"), this);
    DetailsBtn->setObjectName(QStringLiteral("DetailsBtn"));
    DetailsBtn->setToolTip(QStringLiteral("Show or hide additional information"));
    // Enabled only by BuildDetails' restore guard, once the details exist.
    DetailsBtn->setEnabled(false);
    connect(DetailsBtn, &QPushButton::clicked, this, [this] { RunHandler([&] { DetailsBtnClick(); }); });

    DetailsMemo = new QPlainTextEdit(this);
    DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    setTabOrder(SendBtn, TextLabel);
    setTabOrder(TextLabel, OkBtn);
    setTabOrder(OkBtn, DetailsBtn);
    setTabOrder(DetailsBtn, DetailsMemo);

    // Keyboard preview: the dialog sees Ctrl+C before its controls do.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    installEventFilter(this);

    // FormCreate.
    ExpandedHeight = kDesignHeight;
    // Collapses the dialog to its short form and fixes its height before it is ever shown.
    ShowDetails(false);
    setWindowTitle(QApplication::applicationName() + QStringLiteral(" - application error"));
    LayoutControls();
}

std::string TfrmExceptionDialog::SupportAddress() { return PLINTOR_SUPPORT_ADDRESS; }

void TfrmExceptionDialog::SetReport(const TExceptionInfo& info,
                                    const std::optional<TThreadInfo>& thread,
                                    QWidget* focusAtReport) {
    FInfo = info;
    // Lets showEvent build the details only when the dialog runs on the application's thread.
    ShownOnMainThread = QThread::currentThread() == QApplication::instance()->thread();
    FocusAtReport = focusAtReport;
    TextLabel->setPlainText(Q(ShortText(info.Message)));
    // Called after the new text is set, since the bar depends on its line count.
    FitShortTextScrollBar();
    DetailsMemo->setPlainText(Q(ReportHeader(info, thread)));
}

void TfrmExceptionDialog::LayoutControls() {
    const int w = width(), h = height();
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // With a 32 px icon, iconLeft is max(8, 56-15-32) = 9 and textLeft is max(56, 9+32+15) = 56.
    // With a 48 px icon, iconLeft is 8 and the text moves right to 71.
    const int iconLeft = qMax(kIconMinLeft, kTextLeft - kIconGap - iconSize);
    const int textLeft = qMax(kTextLeft, iconLeft + iconSize + kIconGap);
    // The pixmap is rebuilt only when the size changes or changeEvent has cleared it, not on every
    // resize.
    if (IconLabel->size() != QSize(iconSize, iconSize) || IconLabel->pixmap().isNull()) {
        const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
        IconLabel->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    }
    IconLabel->setGeometry(iconLeft, kTextTop, iconSize, iconSize);
    // Right-anchored controls keep their design distance to the right edge. The OK button sits at
    // w - 80, so at w = 532 it is at 452.
    BevelDetails->setGeometry(3, kBevelTop, w - (kDesignWidth - 422), 2);
    SendBtn->setGeometry(w - (kDesignWidth - 351), 32, 75, 25);
    // At design width with textLeft 56, the width is 432 - 56 - 95 = 281. A larger icon's textLeft
    // narrows the label instead of pushing it past the buttons.
    TextLabel->setGeometry(textLeft, kTextTop, w - textLeft - (kDesignWidth - kTextLeft - 281), 75);
    OkBtn->setGeometry(w - (kDesignWidth - 352), 4, 75, 25);
    DetailsBtn->setGeometry(w - (kDesignWidth - 352), 60, 75, 25);
    // Collapsed at 91 px, 91 - 101 - 3 is negative, so qMax keeps the memo height at 0.
    DetailsMemo->setGeometry(4, kMemoTop, w - 4 - (kDesignWidth - 425), qMax(0, h - kMemoTop - 3));
}

void TfrmExceptionDialog::ShowDetails(bool show) {
    DetailsShown = show;
    QString caption = DetailsBtn->text();
    // Strips the previous arrows so toggling does not stack them: "<< &Details" becomes
    // "&Details", then gets the new arrows.
    caption.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    caption = caption.trimmed();
    if (show) {
        // When expanded, the height may range from the collapsed height plus 100 up to the
        // screen's available height.
        setMinimumHeight(CollapsedHeight + 100);
        const QScreen* screen = this->screen();
        setMaximumHeight(screen ? screen->availableGeometry().height() : QWIDGETSIZE_MAX);
        DetailsBtn->setText(QStringLiteral("<< ") + caption);
        resize(width(), ExpandedHeight);
    } else {
        // Remembers the height the user left the expanded dialog at, for the next expansion. While
        // CollapsedHeight is zero and the dialog hidden, ExpandedHeight keeps its earlier value.
        if (CollapsedHeight != 0 || isVisible())
            ExpandedHeight = height();
        DetailsBtn->setText(caption + QStringLiteral(" >>"));
        // On the first collapse the minimum is lowered before resizing to kBevelTop, which then
        // becomes the fixed collapsed height.
        if (CollapsedHeight == 0) {
            setMinimumHeight(0);
            resize(width(), kBevelTop);
            CollapsedHeight = kBevelTop;
        }
        setMinimumHeight(CollapsedHeight);
        setMaximumHeight(CollapsedHeight);
        resize(width(), CollapsedHeight);
    }
    LayoutControls();
    DetailsMemo->setEnabled(show);
    DetailsMemo->setVisible(show);
}

void TfrmExceptionDialog::BuildDetails() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Re-enables the buttons, focus, updates and cursor even if building throws; the exception
    // then continues to RunHandler.
    struct TRestore {
        TfrmExceptionDialog* Dialog;
        ~TRestore() {
            Dialog->DetailsMemo->setUpdatesEnabled(true);
            Dialog->OkBtn->setEnabled(true);
            Dialog->DetailsBtn->setEnabled(true);
            Dialog->OkBtn->setFocus();
            QApplication::restoreOverrideCursor();
        }
    } restore{this};
    DetailsMemo->setUpdatesEnabled(false);

    TDisplayInfo display;
    if (const QScreen* screen = QApplication::primaryScreen()) {
        display.Width = screen->geometry().width();
        display.Height = screen->geometry().height();
        display.Depth = screen->depth();
    }
    std::vector<TControlInfo> controls;
    // Collects the widget focused when the report was made and its parents up to its window,
    // innermost first; with no focused widget the list is empty.
    for (QWidget* w = FocusAtReport.data(); w; w = w->parentWidget()) {
        controls.push_back({w->metaObject()->className(), w->objectName().toStdString()});
        if (w->isWindow())
            break;
    }
    const std::string report = BuildReport(FInfo, display, LoadedModules(), controls);
    // Keeps the header set by SetReport on top and appends the report, with its CRLF line breaks
    // turned into plain newlines.
    DetailsMemo->setPlainText(DetailsMemo->toPlainText() + QStringLiteral("\n") +
                              Q(report).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    DetailsMemo->moveCursor(QTextCursor::Start);
    DetailsMemo->ensureCursorVisible();
    // Send is enabled only here, so a report can be mailed only once its details exist.
    SendBtn->setEnabled(true);
    FDetailsBuilt = true;
}

std::string TfrmExceptionDialog::FullReportText() const {
    auto crlf = [](const QString& text) {
        return text.toStdString();
    };
    std::string details = crlf(DetailsMemo->toPlainText());
    std::string withBreaks;
    // Turns the memo's newlines back into CRLF for the copied or mailed text.
    for (char c : details) {
        if (c == '\n')
            withBreaks += "\r\n";
        else
            withBreaks += c;
    }
    // An empty memo stays empty; otherwise a final CRLF is added when it is missing.
    if (!withBreaks.empty() && (withBreaks.size() < 2 ||
                                withBreaks.compare(withBreaks.size() - 2, 2, "\r\n") != 0))
        withBreaks += "\r\n";
    std::string shortText;
    for (char c : crlf(TextLabel->toPlainText())) {
        if (c == '\n')
            shortText += "\r\n";
        else
            shortText += c;
    }
    // The leading :: calls the free function, not this member.
    return ::FullReportText(shortText, withBreaks);
}

void TfrmExceptionDialog::CopyReport() {
    QApplication::clipboard()->setText(Q(FullReportText()));
    QApplication::beep();
}

void TfrmExceptionDialog::SendBtnClick() {
    std::string body = FullReportText();
    // The mail body always ends in CRLF, even when the report is empty.
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0)
        body += "\r\n";
    QUrl url(QStringLiteral("mailto:") + Q(SupportAddress()));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("Plintor Crash Report"))));
    query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(QUrl::toPercentEncoding(Q(body))));
    url.setQuery(query);
    // A missing mail program is reported through the dialogs facade, not thrown.
    if (!OpenUrl(url))
        Dialogs().ShowError("Cannot start the mail client: no program is set up to send mail.");
}

void TfrmExceptionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Send starts disabled on every show and is enabled again by BuildDetails.
    SendBtn->setEnabled(false);
    QApplication::beep();
    // Queued so the dialog is on screen before the slow build, with repaint forcing that paint.
    // Nothing is queued off the main thread or once the details exist.
    if (ShownOnMainThread && !FDetailsBuilt)
        QMetaObject::invokeMethod(
            this, [this] {
                repaint();
                RunHandler([&] { BuildDetails(); });
            },
            Qt::QueuedConnection);
}

void TfrmExceptionDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutControls();
    // A new height may make the short text fit or overflow, so the bar is chosen again.
    FitShortTextScrollBar();
}

void TfrmExceptionDialog::FitShortTextScrollBar() {
    const QFontMetrics metrics(TextLabel->font());
    const int lines = TextLabel->document()->blockCount();
    // Counts paragraphs, not wrapped lines. For example, five paragraphs at 16 px need 80 px, more
    // than the 75 px label, so the bar shows.
    TextLabel->setVerticalScrollBarPolicy(TextLabel->height() < lines * metrics.height()
                                              ? Qt::ScrollBarAlwaysOn
                                              : Qt::ScrollBarAlwaysOff);
}

void TfrmExceptionDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Another style may bring another icon size.
    if (event->type() == QEvent::StyleChange) {
        // Clearing the pixmap makes LayoutControls fetch the icon again at the new style's size.
        IconLabel->clear();
        LayoutControls();
    }
}

bool TfrmExceptionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            // Runs through RunHandler, so a failure while copying is reported and the key is still
            // consumed.
            RunHandler([&] { CopyReport(); });
            // Consumed: a memo copying its own selection afterwards would replace the report.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Handlers

bool ReportInProgress() { return GReportInProgress; }

void ShowExceptionReport(std::exception_ptr error, const std::optional<TThreadInfo>& thread) {
    // SetReport must come before exec, because showEvent relies on ShownOnMainThread and the
    // report data.
    TfrmExceptionDialog dialog(QApplication::activeWindow());
    dialog.SetReport(DescribeException(error), thread, QApplication::focusWidget());
    dialog.exec();
}

namespace {

void ReportException(std::exception_ptr error, const std::optional<TThreadInfo>& thread) {
    // A second exception while a report is open gets the plain box, so report dialogs never nest.
    if (GReportInProgress) {
        ShowPlainException(error);
        return;
    }
    GReportInProgress = true;
    // The guard clears the flag however the dialog ends, including by an exception.
    const auto done = MakeScopeGuard([] { GReportInProgress = false; });
    ShowExceptionReport(error, thread);
}

} // namespace

void HandleThreadException(std::exception_ptr error, const TThreadInfo& thread) {
    // The exception and thread info are copied into the queued call, and the call returns before
    // anything is shown.
    QMetaObject::invokeMethod(
        QApplication::instance(), [error, thread] { ReportException(error, thread); },
        Qt::QueuedConnection);
}

void InstallExceptionHandler() {
    // Each exception passed on by HandleApplicationException, EAbort excluded, is reported without
    // thread info.
    SetApplicationExceptionHandler(
        [](std::exception_ptr error) { ReportException(error, std::nullopt); });
}

// With a null handler, HandleApplicationException goes back to its plain error box.
void RemoveExceptionHandler() { SetApplicationExceptionHandler(nullptr); }
