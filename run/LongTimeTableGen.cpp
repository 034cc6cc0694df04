// Writes the table the run's time stamps are made from without Qt (run/LongTimeU.cpp): for every
// language and territory tag Qt's QLocale(name) takes, the locale it resolves to; for every such
// locale its long time format without the time zone, broken into the pieces Qt's formatting
// reads it as, its AM/PM texts and its zero digit. Runs at build time; test_LongTime holds the
// table against Qt. Stops with an error when Qt shows a behaviour the table cannot express.
#include "run/LongTimeQtU.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The enumerators are written into the table as plain ints, so their order is part of the table's
// format.
enum TTokenKind { tkText, tkHour12, tkHour24, tkMinute, tkSecond, tkAmPm };

// One piece of a format. Width is 1 or 2 for hour, minute and second, and 0 otherwise. Equality
// and ordering let a whole token vector act as a key of formatIndex, so locales with the same
// format share one row.
struct TToken {
    int Kind;
    int Width;
    std::string Text; // tkText: the text; tkAmPm: the AM text
    std::string PmText;
    bool operator==(const TToken& o) const {
        return std::tie(Kind, Width, Text, PmText) == std::tie(o.Kind, o.Width, o.Text, o.PmText);
    }
    bool operator<(const TToken& o) const {
        return std::tie(Kind, Width, Text, PmText) < std::tie(o.Kind, o.Width, o.Text, o.PmText);
    }
};

// Exits with status 1 so the build step fails. Every check before the output is opened stops here
// with no file written.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "LongTimeTableGen: %s\n", why.c_str());
    std::exit(1);
}

// A quoted part of a format from its opening quote; `i` ends after it. As Qt reads it: "''"
// is a quote, inside quotes as well as outside.
QString ReadQuoted(const QString& format, qsizetype& i) {
    // On entry `i` is at the opening quote. A quote as the last character yields empty text with
    // `i` at the end. For example, "'h'" read from 0 returns "h" and leaves `i` at 3.
    ++i;
    if (i == format.size())
        return QString();
    // A quote straight after the opening one is the escaped quote "''" and gives one quote, not
    // empty quoted text.
    if (format.at(i) == QLatin1Char('\'')) {
        ++i;
        return QStringLiteral("'");
    }
    QString text;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            // A doubled quote inside quoted text adds one quote and reading goes on, so
            // "'o''clock'" gives "o'clock".
            if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                text += QLatin1Char('\'');
                i += 2;
            } else {
                break;
            }
        } else {
            text += format.at(i++);
        }
    }
    // An unclosed quote runs to the end of the format, so the closing quote is skipped only when
    // there is one.
    if (i < format.size())
        ++i;
    return text;
}

// Looks for an AM/PM marker in either letter case, skipping quoted text so that a quoted "a" does
// not count.
bool ContainsAmPm(const QString& format) {
    for (qsizetype i = 0; i < format.size();) {
        if (format.at(i) == QLatin1Char('\'')) {
            ReadQuoted(format, i);
            continue;
        }
        if (format.at(i).toLower() == QLatin1Char('a'))
            return true;
        ++i;
    }
    return false;
}

std::vector<TToken> Tokens(const QString& format, const QLocale& locale) {
    std::vector<TToken> tokens;
    // Adjacent literal pieces, quoted or not, merge into one text token. Equal formats then give
    // equal token vectors, and they share a format row.
    auto text = [&](const QString& piece) {
        if (piece.isEmpty())
            return;
        if (!tokens.empty() && tokens.back().Kind == tkText)
            tokens.back().Text += piece.toStdString();
        else
            tokens.push_back({tkText, 0, piece.toStdString(), {}});
    };
    // "h" is a 12-hour field only when the format has an AM/PM marker somewhere. "H" is always
    // 24-hour.
    const bool twelveHours = ContainsAmPm(format);
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            text(ReadQuoted(format, i));
            continue;
        }
        // Counts the run of the same character starting at `i`.
        qsizetype repeat = 1;
        while (i + repeat < format.size() && format.at(i + repeat) == c)
            ++repeat;
        switch (c.unicode()) {
        case 'h':
        case 'H':
        case 'm':
        case 's':
            // Runs longer than two are cut to width 2. The rest of the run starts a new token, so
            // "hhh" gives a width-2 hour and then a width-1 hour.
            repeat = std::min<qsizetype>(repeat, 2);
            tokens.push_back({c == QLatin1Char('h')   ? (twelveHours ? tkHour12 : tkHour24)
                              : c == QLatin1Char('H') ? tkHour24
                              : c == QLatin1Char('m') ? tkMinute
                                                      : tkSecond,
                              int(repeat),
                              {},
                              {}});
            break;
        case 'a':
        case 'A': {
            const bool upper = c == QLatin1Char('A');
            const QChar p = upper ? QLatin1Char('P') : QLatin1Char('p');
            // The matching "p" ("ap" or "AP") is taken with the marker. Otherwise a single letter
            // is one marker, so "aa" gives two markers and the run count above is ignored.
            repeat = i + 1 < format.size() && format.at(i + 1) == p ? 2 : 1;
            // The AM/PM texts take the case of the format letter: upper for "A", lower for "a".
            const QString am = upper ? locale.amText().toUpper() : locale.amText().toLower();
            const QString pm = upper ? locale.pmText().toUpper() : locale.pmText().toLower();
            tokens.push_back({tkAmPm, 0, am.toStdString(), pm.toStdString()});
            break;
        }
        // The table has no token for milliseconds or a time zone, so the build stops rather than
        // drop them.
        case 'z':
        case 't':
            Fail("the long time format \"" + format.toStdString() + "\" of " +
                 locale.name().toStdString() + " needs milliseconds or a time zone");
        // Any other character, letters included, is literal text repeated as often as it ran.
        default:
            text(QString(repeat, c));
        }
        i += repeat;
    }
    return tokens;
}

// A C++ string literal of UTF-8 bytes; octal escapes never run on into the next character.
std::string Literal(const std::string& bytes) {
    // Everything outside printable ASCII is escaped, and so are the quote, the backslash and "?",
    // the last one so no trigraph can form. Each escape has exactly three octal digits, so a
    // following digit is never read into it: byte 0xE2 becomes "\342".
    std::string out = "\"";
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
            out += char(b);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", b);
            out += escape;
        }
    }
    return out + "\"";
}

// A locale as the table knows it: what QLocale(name) resolved to.
using TLocaleId = std::tuple<int, int, int>;

// Locales that agree on language, script and territory are one row of the table.
TLocaleId IdOf(const QLocale& locale) {
    return {int(locale.language()), int(locale.script()), int(locale.territory())};
}

// Every two- and three-character string over the alphabet. For 36 characters that is 1296 + 46656
// = 47952 tags, sorted by byte value, so digits come before letters.
std::vector<std::string> Tags(const std::string& alphabet) {
    std::vector<std::string> tags;
    for (char a : alphabet)
        for (char b : alphabet) {
            tags.push_back({a, b});
            for (char c : alphabet)
                tags.push_back({a, b, c});
        }
    std::sort(tags.begin(), tags.end());
    return tags;
}

QLocale Named(const std::string& name) {
    return QLocale(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        Fail("usage: LongTimeTableGen OUTPUT");

    // The locales, the C locale first.
    std::map<TLocaleId, int> localeIndex;
    std::vector<QLocale> locales;
    // Any locale whose language is C is stored as QLocale::c(), so all of them share the row that
    // the call below registers first, at index 0. An already known id returns its existing index.
    auto indexOf = [&](const QLocale& locale) {
        const TLocaleId id = IdOf(locale.language() == QLocale::C ? QLocale::c() : locale);
        auto [it, added] = localeIndex.emplace(id, int(locales.size()));
        if (added)
            locales.push_back(locale.language() == QLocale::C ? QLocale::c() : locale);
        return it->second;
    };
    indexOf(QLocale::c());

    const std::vector<std::string> languageTags = Tags("abcdefghijklmnopqrstuvwxyz0123456789");
    const std::vector<std::string> territoryTags = Tags("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

    // The tags are filtered in sorted order, so `territories` stays sorted for the binary_search
    // below.
    std::vector<std::string> territories;
    for (const auto& tag : territoryTags)
        if (QLocale::codeToTerritory(QString::fromLatin1(tag)) != QLocale::AnyTerritory)
            territories.push_back(tag);
    // A territory tag Qt does not know is no territory: checked for one language here, for
    // every name the test tries there.
    for (const auto& tag : territoryTags)
        if (!std::binary_search(territories.begin(), territories.end(), tag) &&
            IdOf(Named("de_" + tag)) != IdOf(Named("de")))
            Fail("de_" + tag + " is not de");

    // Alone is the row of the bare language tag. Territories holds only the tags whose combined
    // name resolves to some other row; any other territory falls back to Alone.
    struct TLanguage {
        std::string Tag;
        int Alone;
        std::vector<std::pair<std::string, int>> Territories;
    };
    std::vector<TLanguage> languages;
    for (const auto& tag : languageTags) {
        // Unknown language tags are left out of kLanguages once the check below confirms that they
        // give the C locale.
        if (QLocale::codeToLanguage(QString::fromLatin1(tag)) == QLocale::AnyLanguage) {
            // A language tag Qt does not know makes the C locale, whatever follows it.
            if (Named(tag).language() != QLocale::C || Named(tag + "_US").language() != QLocale::C)
                Fail(tag + " is not the C locale");
            continue;
        }
        TLanguage language{tag, indexOf(Named(tag)), {}};
        for (const auto& territory : territories) {
            const int index = indexOf(Named(tag + "_" + territory));
            if (index != language.Alone)
                language.Territories.emplace_back(territory, index);
        }
        languages.push_back(std::move(language));
    }

    // `tokens` is one flat list. Each format row is a slice of it, and localeRows runs parallel to
    // `locales`.
    std::vector<TToken> tokens;
    std::map<std::vector<TToken>, int> formatIndex;
    std::vector<std::pair<int, int>> formats;         // first token, count
    std::vector<std::pair<int, unsigned>> localeRows; // format, zero digit
    for (const QLocale& locale : locales) {
        const std::vector<TToken> pieces = Tokens(LongTimeFormatWithoutZone(locale), locale);
        // A token list seen before reuses its format row. Two locales that both read "HH:mm:ss"
        // therefore point at the same slice.
        auto [it, added] = formatIndex.emplace(pieces, int(formats.size()));
        if (added) {
            formats.emplace_back(int(tokens.size()), int(pieces.size()));
            tokens.insert(tokens.end(), pieces.begin(), pieces.end());
        }
        const QString zero = locale.zeroDigit();
        // A zero digit outside the Basic Multilingual Plane comes as a surrogate pair and is
        // joined into one code point.
        const unsigned code = zero.size() == 2 ? QChar::surrogateToUcs4(zero.at(0), zero.at(1))
                                               : zero.at(0).unicode();
        localeRows.emplace_back(it->second, code);
    }

    std::ostringstream out;
    out << "// Generated at build time by LongTimeTableGen from Qt " << qVersion()
        << ": the long time formats of Qt's locales. Not to be edited.\n\n";
    out << "const char* const kTableQtVersion = " << Literal(qVersion()) << ";\n\n";
    out << "const TLongTimeToken kTokens[] = {\n";
    for (const auto& t : tokens)
        out << "    {" << t.Kind << ", " << t.Width << ", " << Literal(t.Text) << ", "
            << Literal(t.PmText) << "},\n";
    out << "};\n\nconst TLongTimeFormat kFormats[] = {\n";
    for (const auto& [first, count] : formats)
        out << "    {" << first << ", " << count << "},\n";
    out << "};\n\n// The C locale first.\nconst TLongTimeLocale kLocales[] = {\n";
    for (size_t i = 0; i < localeRows.size(); ++i)
        out << "    {" << localeRows[i].first << ", 0x" << std::hex << localeRows[i].second
            << std::dec << "}, // " << locales[i].name().toStdString() << "\n";
    out << "};\n\n// By tag; the territories where a name with one resolves to another locale.\n";
    out << "const TLongTimeTerritory kTerritories[] = {\n";
    // Running offset into kTerritories: each language's slice starts where the previous one ended.
    // If the first language has two territories, the second starts at 2. Language rows are
    // buffered because kTerritories must be written out first.
    int first = 0;
    std::ostringstream languageRows;
    for (const auto& language : languages) {
        languageRows << "    {" << Literal(language.Tag) << ", " << language.Alone << ", " << first
                     << ", " << language.Territories.size() << "},\n";
        for (const auto& [tag, index] : language.Territories)
            out << "    {" << Literal(tag) << ", " << index << "},\n";
        first += int(language.Territories.size());
    }
    out << "};\n\n// Every language tag Qt knows, in order.\nconst TLongTimeLanguage kLanguages[] "
           "= {\n"
        << languageRows.str() << "};\n\n";
    out << "// The script codes, four letters each: a name with one is left to Qt.\n";
    std::string scripts;
    // The four-letter codes are joined with no separator, so a reader steps through them four
    // characters at a time. Codes of any other length are left out.
    for (int s = QLocale::AnyScript + 1; s <= QLocale::LastScript; ++s) {
        const QString code = QLocale::scriptToCode(QLocale::Script(s));
        if (code.size() == 4)
            scripts += code.toStdString();
    }
    out << "const char* const kScriptCodes = " << Literal(scripts) << ";\n";

    // The file is opened only once the whole table is built. The stream state is checked after
    // close so that a failed flush is caught too.
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file)
        Fail(std::string("cannot write ") + argv[1]);
    return 0;
}
