#include "dialogs/QtDialogsU.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString Caption() { return QApplication::applicationName(); }

} // namespace

void TQtDialogs::ShowInformation(const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), Caption(), ToQString(text));
}

void TQtDialogs::ShowError(const std::string& text) {
    QMessageBox::critical(QApplication::activeWindow(), Caption(), ToQString(text));
}

bool TQtDialogs::Confirm(const std::string& question) {
    return QMessageBox::question(QApplication::activeWindow(), Caption(), ToQString(question),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

TAnswer TQtDialogs::AskYesNoCancel(const std::string& question) {
    switch (QMessageBox::question(QApplication::activeWindow(), Caption(), ToQString(question),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        return TAnswer::Cancel;
    }
}

namespace {

// "Plintor Project File|*.plintor" becomes "Plintor Project File (*.plintor)".
QString QtFilter(const std::string& filter) {
    if (filter.empty())
        return QString();
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1].replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QStringLiteral(")");
    return filters.join(QStringLiteral(";;"));
}

std::optional<std::string> RunFileDialog(const TFileDialogOptions& options, bool save) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!options.Filter.empty())
        dialog.setNameFilter(QtFilter(options.Filter));
    dialog.setDefaultSuffix(ToQString(options.DefaultExt));
    if (!options.InitialFileName.empty())
        dialog.selectFile(ToQString(options.InitialFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return WithDefaultExtension(dialog.selectedFiles().first().toStdString(), options.DefaultExt);
}

} // namespace

std::optional<std::string> TQtDialogs::SaveFileName(const TFileDialogOptions& options) {
    return RunFileDialog(options, true);
}

std::optional<std::string> TQtDialogs::OpenFileName(const TFileDialogOptions& options) {
    return RunFileDialog(options, false);
}
