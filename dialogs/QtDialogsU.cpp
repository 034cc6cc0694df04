#include "dialogs/QtDialogsU.h"

#include <QApplication>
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
