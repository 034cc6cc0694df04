// The time of day as the run's messages show it, made without Qt: Qt's long time format of the
// user's locale without the time zone, with Qt's AM/PM texts and digits, from a table Qt wrote
// at build time (LongTimeTableGen). The locale is read as Qt reads it: LC_ALL, else LC_TIME,
// else LANG for the format and the AM/PM texts; LC_ALL, else LC_NUMERIC, else LANG for the
// digits. A locale name the table cannot answer for is left to Qt itself, in plintor-locale.so
// beside the program, loaded only then.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

std::string LongTimeOfDay(int hour, int minute, int second);

// The same for the locale names given, as the variables would hold them; nothing when the
// table cannot answer for one of them.
std::optional<std::string> LongTimeFromTable(const std::string& timeLocale,
                                             const std::string& numericLocale, int hour, int minute,
                                             int second);

// The C entry of plintor-locale.so: Qt's answer for the process's own locale, as UTF-8 with a
// terminating NUL; 0 on success.
using TPlintorLongTimeFunc = int (*)(int hour, int minute, int second, char* text, size_t size);
