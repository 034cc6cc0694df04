// The run's time stamp format as Qt gives it, for the build-time table, the module that formats
// for locale names the table does not cover, and the tests that hold the table against Qt.
#pragma once

#include <QLocale>
#include <QString>

// The locale's long time format without the time zone ("t" outside quotes), whitespace
// simplified.
QString LongTimeFormatWithoutZone(const QLocale& locale);
