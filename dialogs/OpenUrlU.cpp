#include "dialogs/OpenUrlU.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

bool OpenWithDesktop(const QUrl& url) {
    // Qt reports success once xdg-open has started; that a file or mail has no program set up
    // for it only shows in xdg-open's exit status, so it is started and watched here.
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty())
        return QDesktopServices::openUrl(url);
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(launcher, {url.toString(QUrl::FullyEncoded)});
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    // xdg-open hands over to the program and ends at once, or fails at once; one that is still
    // running after a moment runs the program itself and is left to it.
    if (process->waitForFinished(1500)) {
        const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        process->deleteLater();
        return opened;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}
