// Files and mailto: URLs handed to the programs the desktop has set up for them.
#pragma once

#include <QUrl>

#include <functional>

// Opens the URL with the desktop's program for it; false when there is none or it could not be
// started.
bool OpenWithDesktop(const QUrl& url);

// The way URLs reach the desktop, one for the whole program; tests replace it to play a desktop
// without a program for a URL (returning false).
inline std::function<bool(const QUrl&)>& OpenUrlHook() {
    static std::function<bool(const QUrl&)> hook = OpenWithDesktop;
    return hook;
}

// False when no program could be started for the URL; the caller says so.
inline bool OpenUrl(const QUrl& url) { return OpenUrlHook()(url); }
