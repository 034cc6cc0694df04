#include "run/LongTimeQtU.h"

#include "run/TemplateRunU.h"

#include <QTime>

QString LongTimeFormatWithoutZone(const QLocale& locale) {
    // Qt's long format carries the time zone ("t"); the run's messages show the time only.
    QString format = locale.timeFormat(QLocale::LongFormat);
    QString cleaned;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        cleaned += c;
    }
    return cleaned.simplified();
}

std::string FormatLongTime(const QTime& time, const QLocale& locale) {
    return locale.toString(time, LongTimeFormatWithoutZone(locale)).toStdString();
}
