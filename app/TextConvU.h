// Text at the window's boundary: the core passes UTF-8 bytes; text that is not valid UTF-8
// (project files written on Windows) is read as Windows-1252.
#pragma once

#include <QString>

#include <string>

QString ToQString(const std::string& text);
std::string FromQString(const QString& text);
