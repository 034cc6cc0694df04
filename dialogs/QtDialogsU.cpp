/*
 * Implements the dialogs interface with Qt. Message boxes go through one helper that builds a
 * modal QMessageBox over the active window and maps the pressed button. File requests go through
 * another helper that configures a QFileDialog from the options and converts its answer back.
 * Texts cross between std::string and QString as UTF-8, and paths as the local file-name encoding.
 * Every box and dialog runs with exec, so each call returns only after the user closes it.
 */
#include "dialogs/QtDialogsU.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString Caption() { return QApplication::applicationName(); }

// A box to read and answer, not a window to arrange: only a title and a close button, whatever
// the window manager would add to a dialog without a parent.
QMessageBox::StandardButton RunBox(QMessageBox::Icon icon, const std::string& text,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, Caption(), ToQString(text), buttons, QApplication::activeWindow(),
                    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // A result of -1 is mapped to Cancel; otherwise the clicked button decides, and no clicked
    // button gives NoButton.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

} // namespace

void TQtDialogs::ShowInformation(const std::string& text) {
    RunBox(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void TQtDialogs::ShowError(const std::string& text) {
    RunBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool TQtDialogs::Confirm(const std::string& question) {
    // Only an explicit Yes gives true; No is the default button, so pressing Enter at once answers
    // No.
    return RunBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::No) == QMessageBox::Yes;
}

TAnswer TQtDialogs::AskYesNoCancel(const std::string& question) {
    switch (RunBox(QMessageBox::Question, question,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    // NoButton and any other value land here, so a box left without a Yes or No answer counts as
    // Cancel.
    default:
        return TAnswer::Cancel;
    }
}

namespace {

// "Plintor projects|*.plintor|All files|*" becomes "Plintor projects (*.plintor);;All files (*)".
QStringList QtFilters(const std::string& filter) {
    QStringList filters;
    if (filter.empty())
        return filters;
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    // Parts are taken in pairs, and a trailing description without a pattern is dropped:
    // "Text|*.txt;*.log" gives "Text (*.txt *.log)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") +
                       parts[i + 1].replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QStringLiteral(")");
    return filters;
}

std::optional<std::string> RunFileDialog(const TFileDialogOptions& options, bool save) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the open dialog return a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Matches the interface's contract that neither file dialog asks before overwriting.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDirectory(options.InitialDir.empty() ? QDir::currentPath()
                                                   : QFile::decodeName(options.InitialDir.c_str()));
    const QStringList filters = QtFilters(options.Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // The suffix is set here and applied again below. A name that already carries the dialog's
    // suffix has a dot in its last component, so WithDefaultExtension leaves it unchanged.
    dialog.setDefaultSuffix(ToQString(options.DefaultExt));
    if (!options.InitialFileName.empty())
        dialog.selectFile(QFile::decodeName(options.InitialFileName.c_str()));
    // A cancelled dialog and an empty selection both give nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return WithDefaultExtension(QFile::encodeName(dialog.selectedFiles().first()).toStdString(),
                                options.DefaultExt);
}

} // namespace

std::optional<std::string> TQtDialogs::SaveFileName(const TFileDialogOptions& options) {
    return RunFileDialog(options, true);
}

std::optional<std::string> TQtDialogs::OpenFileName(const TFileDialogOptions& options) {
    return RunFileDialog(options, false);
}

std::optional<std::string> TQtDialogs::FolderName(const std::string& initialDir) {
    const QString folder = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QStringLiteral("Output Folder"),
        initialDir.empty() ? QDir::currentPath() : QFile::decodeName(initialDir.c_str()));
    // An empty result from getExistingDirectory means cancelled.
    if (folder.isEmpty())
        return std::nullopt;
    return QFile::encodeName(folder).toStdString();
}
