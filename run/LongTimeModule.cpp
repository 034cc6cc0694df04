// plintor-locale.so: Qt's own time stamp for a locale name the built-in table cannot answer for
// (a script in the name, unusual letter case). Loaded only then, so the command line does not
// load Qt for the common names.
#include "run/LongTimeQtU.h"
#include "run/LongTimeU.h"

#include <QTime>

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int
plintor_long_time(int hour, int minute, int second, char* text, size_t size) {
    const QLocale locale = QLocale::system();
    const QByteArray formatted =
        locale.toString(QTime(hour, minute, second), LongTimeFormatWithoutZone(locale)).toUtf8();
    if (size_t(formatted.size()) >= size)
        return 1;
    std::snprintf(text, size, "%s", formatted.constData());
    return 0;
}

// Checked against the declaration the program calls through.
[[maybe_unused]] static const TPlintorLongTimeFunc kEntry = plintor_long_time;
