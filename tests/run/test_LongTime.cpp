// The run's time stamps come from a table Qt wrote at build time; held here against Qt itself:
// every locale Qt knows, locale names as the variables hold them, and the variables as Qt reads
// them (in processes of their own, since Qt reads them once).
#include "run/LongTimeQtU.h"
#include "run/LongTimeU.h"
#include "run/TemplateRunU.h"
#include "tests/support/Process.h"

#include <QLocale>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// A time of day, in 24-hour parts.
struct TTimeOfDay {
    int Hour, Minute, Second;
};

// Both halves of the day, the hours where 12-hour clocks turn, one and two digits.
const TTimeOfDay kTimes[] = {{0, 0, 0},  {0, 5, 7},    {1, 30, 59}, {9, 5, 7},
                             {10, 0, 1}, {11, 59, 59}, {12, 0, 0},  {12, 30, 5},
                             {13, 1, 2}, {21, 5, 7},   {23, 59, 59}};

// Qt's own answer, with the locale built from the name the way the table gets it; Latin-1 maps
// each byte to one character.
std::string QtLongTime(const std::string& name, const TTimeOfDay& t) {
    return FormatLongTime(QTime(t.Hour, t.Minute, t.Second), QLocale(QString::fromLatin1(name)));
}

// Both the bare Qt name and its ".UTF-8" spelling must be answered, and match Qt at every time in
// kTimes.
TEST(LongTime, EveryLocaleOfQtFormatsAsQtFormatsIt) {
    int compared = 0;
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        const std::string name = locale.name().toStdString();
        for (const std::string& spelled : {name, name + ".UTF-8"}) {
            for (const auto& t : kTimes) {
                // The same spelling is passed for both name arguments.
                const auto table = LongTimeFromTable(spelled, spelled, t.Hour, t.Minute, t.Second);
                ASSERT_TRUE(table) << spelled;
                ASSERT_EQ(*table, QtLongTime(spelled, t)) << spelled << " at " << t.Hour;
                ++compared;
            }
        }
    }
    // A floor showing the loops really ran: 11 times and 2 spellings per locale need about 228
    // locales to pass 5000.
    EXPECT_GT(compared, 5000);
}

// The language part of every Qt locale, plus codes Qt may not know.
TEST(LongTime, NamesAreReadAsQtReadsThem) {
    std::set<std::string> languages{"xx", "zz", "e1", "qaa", "und", "no", "iw", "in"};
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
        languages.insert(locale.name().section(QLatin1Char('_'), 0, 0).toStdString());
    const char* const suffixes[] = {
        "",
        "_US",
        "_DE",
        "_EG",
        "_IN",
        "_CN",
        "_TW",
        "_BR",
        "_419",
        "_001",
        "_276",
        "_XX",
        "_ZZ",
        "_us",
        "_De",
        ".UTF-8",
        ".utf8",
        "_DE.UTF-8",
        "_IN.ISO-8859-1",
        "_DE@euro",
        "@latin",
        "-AT",
        "-at",
        "_Latn",
        "_Latn_RS",
        "_Hant_TW",
        "_",
        "__DE",
        "_D\xC9",
        "_DEU",
        "_USA",
        "_utf8",
        ".UTF",
        "_1",
        "_ABCD",
    };
    std::vector<std::string> names{
        "",      "C",    "c", "POSIX",   "C.UTF-8",     "C.utf8",        "POSIX.UTF-8",
        "EN_US", "En",   "e", "english", "_DE",         "de__DE",        "\xE9t_FR",
        "12",    "1234", "-", "@",       "sr_RS@latin", "ca_ES@valencia"};
    // Every language is tried with every suffix, on top of the fixed odd names.
    for (const auto& language : languages)
        for (const char* suffix : suffixes)
            names.push_back(language + suffix);
    size_t answered = 0;
    for (const auto& name : names) {
        // These are 9:05:07 and 21:05:07, one time on each half of the day.
        for (const auto& t : {kTimes[3], kTimes[9]}) {
            const auto table = LongTimeFromTable(name, name, t.Hour, t.Minute, t.Second);
            // The table may decline a name and leave it to Qt; only the answers it gives must
            // match.
            if (!table)
                continue;
            ++answered;
            ASSERT_EQ(*table, QtLongTime(name, t)) << '"' << name << '"';
        }
    }
    // Names with a script or in unusual letter case are left to Qt; the usual ones never are.
    EXPECT_GT(answered, names.size() * 2 * 8 / 10);
    for (const std::string name : {"", "C", "POSIX", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8",
                                   "ar_EG.UTF-8", "zh_CN.UTF-8", "sr_RS@latin"})
        EXPECT_TRUE(LongTimeFromTable(name, name, 1, 2, 3)) << name;
    // A script part or unusual letter case makes the table decline.
    for (const std::string name : {"zh_Hant_TW", "sr_Latn_RS", "EN_US", "en_us"})
        EXPECT_FALSE(LongTimeFromTable(name, name, 1, 2, 3)) << name;
}

// Run by TheVariablesAreReadAsQtReadsThem in a process of its own: Qt's and the table's time
// stamps for the process's locale variables.
TEST(LongTime, PrintsForTheParent) {
    // The test only runs in a child that the parent test starts.
    if (!std::getenv("PLINTOR_LONG_TIME_CHILD"))
        GTEST_SKIP() << "run by TheVariablesAreReadAsQtReadsThem";
    // The lines are printed in pairs, "qt=" then "table=", for the parent to compare.
    for (const auto& t : {kTimes[3], kTimes[9]})
        std::printf("qt=%s\ntable=%s\n",
                    FormatLongTime(QTime(t.Hour, t.Minute, t.Second), QLocale::system()).c_str(),
                    LongTimeOfDay(t.Hour, t.Minute, t.Second).c_str());
}

// Each case is six values in the order of the comment below. The test binary runs itself with a
// filter for the child test, so Qt reads the variables fresh in each process.
TEST(LongTime, TheVariablesAreReadAsQtReadsThem) {
    // LC_ALL, LC_TIME, LC_NUMERIC, LC_MESSAGES, LANG, LANGUAGE; empty is as good as unset.
    const std::vector<std::vector<std::string>> cases{
        {"", "", "", "", "en_US.UTF-8", ""},
        {"", "en_US.UTF-8", "", "", "de_DE.UTF-8", ""},
        {"", "", "ar_EG.UTF-8", "", "en_US.UTF-8", ""},
        {"", "", "en_US.UTF-8", "", "ar_EG.UTF-8", ""},
        {"ko_KR.UTF-8", "en_GB.UTF-8", "ar_EG", "", "de_DE.UTF-8", ""},
        {"fa_IR", "", "", "", "", ""},
        {"", "", "", "ar_EG.UTF-8", "en_US.UTF-8", "fa"},
        {"", "", "", "", "", ""},
        {"", "", "", "", "C.UTF-8", ""},
        {"", "bn_BD", "", "", "POSIX", ""},
        {"", "", "my_MM", "", "zh_CN.UTF-8", ""},
        {"", "mr_IN", "mr_IN", "", "", ""},
        {"", "", "", "", "sr_RS@latin", "sr@latin"},
    };
    for (const auto& c : cases) {
        TProcessOptions options;
        const char* names[] = {"LC_ALL",      "LC_TIME", "LC_NUMERIC",
                               "LC_MESSAGES", "LANG",    "LANGUAGE"};
        // Each variable is set, with empty ones set to an empty value.
        for (size_t i = 0; i < 6; ++i)
            options.ExtraEnvironment.push_back(std::string(names[i]) + "=" + c[i]);
        options.ExtraEnvironment.push_back("PLINTOR_LONG_TIME_CHILD=1");
        const auto r =
            RunProcess("/proc/self/exe", {"--gtest_filter=LongTime.PrintsForTheParent"}, options);
        // The child's output is shown if it did not exit cleanly.
        ASSERT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
        const QStringList lines = QString::fromStdString(r.Stdout).split(QLatin1Char('\n'));
        int pairs = 0;
        // Only a "qt=" line directly followed by a "table=" line counts as a pair.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String("qt=")) &&
                lines[i + 1].startsWith(QLatin1String("table="))) {
                // mid(6) drops "table=" and mid(3) drops "qt=", so the bare time stamps are
                // compared.
                EXPECT_EQ(lines[i + 1].mid(6), lines[i].mid(3))
                    << "LC_ALL=" << c[0] << " LC_TIME=" << c[1] << " LC_NUMERIC=" << c[2]
                    << " LANG=" << c[4];
                ++pairs;
            }
        // One pair for each of the two times.
        EXPECT_EQ(pairs, 2) << r.Stdout;
    }
}

} // namespace
