// Files and mailto: URLs handed to the programs the desktop has set up for them.
#pragma once

#include <QDesktopServices>
#include <QUrl>

#include <functional>

// The way URLs reach the desktop, one for the whole program; tests replace it to play a desktop
// without a program for a URL (returning false).
inline std::function<bool(const QUrl&)>& OpenUrlHook() {
    static std::function<bool(const QUrl&)> hook = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    return hook;
}

// False when no program could be started for the URL; the caller says so, Qt does not.
inline bool OpenUrl(const QUrl& url) { return OpenUrlHook()(url); }
