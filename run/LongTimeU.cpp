/*
 * Turns a time of day into locale-formatted text using generated tables, and falls back to a
 * loaded module when the tables cannot answer. LongTimeOfDay reads the locale names from the
 * environment. ResolveLocale maps each name to a locale index through sorted language and
 * territory tables. Format then walks that locale's token run and writes each number in the
 * numeric locale's digits. When either name resolves to nothing, LongTimeFromQt opens
 * plintor-locale.so once under a mutex and calls its entry, and uses the C locale's format if that
 * fails.
 */
#include "run/LongTimeU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string_view>

namespace {

enum TTokenKind { tkText, tkHour12, tkHour24, tkMinute, tkSecond, tkAmPm };

// One step of a format: literal text, a field zero-padded to at least Width digits, or a choice
// between an AM and a PM text.
struct TLongTimeToken {
    unsigned char Kind;
    unsigned char Width;
    // tkText: the text; tkAmPm: the AM and PM texts.
    const char* Text;
    const char* PmText;
};

// A run of Count consecutive tokens in kTokens, starting at index First.
struct TLongTimeFormat {
    int First;
    int Count;
};

struct TLongTimeLocale {
    int Format;
    // Only the zero is stored: AppendNumber forms every other digit by adding the digit's value to
    // it, apart from the one exception it handles.
    char32_t ZeroDigit;
};

struct TLongTimeTerritory {
    const char* Tag;
    int Locale;
};

struct TLongTimeLanguage {
    const char* Tag;
    // The locale of the tag alone, and the territories that make another one.
    int Alone;
    // A slice of kTerritories that must be sorted by Tag, because ResolveLocale binary-searches
    // it.
    int FirstTerritory;
    int Territories;
};

#include "LongTimeTable.inc"

// Index 0 of kLocales; names with an unknown or malformed language resolve here rather than to
// nothing.
constexpr int kCLocale = 0;

bool IsSeparator(char c) {
    return c == '_' || c == '-' || c == '.' || c == '@';
}

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A tag as Qt splits names: up to the next "_", "-", "." or "@"; valid when it is ASCII
// letters and digits only, and not empty.
std::string_view NextTag(std::string_view& rest, bool& separated) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end]))
        ++end;
    const std::string_view tag = rest.substr(0, end);
    separated = end < rest.size();
    // The separator is consumed so the next call starts on the next tag. For example,
    // "en_US.UTF-8" yields "en", leaves "US.UTF-8" and sets separated. With no separator left,
    // rest becomes empty.
    rest.remove_prefix(separated ? end + 1 : end);
    return tag;
}

bool ValidTag(std::string_view tag) {
    return !tag.empty() && std::all_of(tag.begin(), tag.end(), IsAsciiAlnum);
}

bool IsScriptCode(std::string_view tag) {
    const std::string_view codes = kScriptCodes;
    // kScriptCodes is read as packed four-character codes; a trailing partial code is never
    // compared.
    for (size_t i = 0; i + 4 <= codes.size(); i += 4)
        if (codes.substr(i, 4) == tag)
            return true;
    return false;
}

// The locale QLocale(name) resolves to, following Qt's reading of names; nothing where the
// table cannot tell (a script, letter case other than "ll_TT").
std::optional<int> ResolveLocale(std::string_view name) {
    if (name == "C")
        return kCLocale;
    std::string_view rest = name;
    bool separated = false;
    const std::string_view language = NextTag(rest, separated);
    if (!ValidTag(language) || (language.size() != 2 && language.size() != 3))
        return kCLocale;
    // Uppercase in the language part cannot be answered from the table, so the caller is sent to
    // the module instead.
    if (std::any_of(language.begin(), language.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return std::nullopt;
    // kLanguages must be sorted by Tag for this lower_bound search.
    const auto found = std::lower_bound(
        std::begin(kLanguages), std::end(kLanguages), language,
        [](const TLongTimeLanguage& entry, std::string_view tag) { return entry.Tag < tag; });
    if (found == std::end(kLanguages) || found->Tag != language)
        return kCLocale;
    if (!separated)
        return found->Alone;
    const std::string_view territory = NextTag(rest, separated);
    if (!ValidTag(territory))
        return found->Alone;
    // A script code in second place, as in "zh_Hant_TW", leaves the locale to the module.
    if (territory.size() == 4 && IsScriptCode(territory))
        return std::nullopt;
    if (territory.size() != 2 && territory.size() != 3)
        return found->Alone;
    // Only an all-uppercase territory is looked up; "en_us" gives nothing, while "en_US" searches
    // the language's slice.
    if (std::any_of(territory.begin(), territory.end(),
                    [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::nullopt;
    const TLongTimeTerritory* first = kTerritories + found->FirstTerritory;
    const TLongTimeTerritory* last = first + found->Territories;
    const auto match = std::lower_bound(
        first, last, territory,
        [](const TLongTimeTerritory& entry, std::string_view tag) { return entry.Tag < tag; });
    // An unknown territory falls back to the locale of the language alone.
    return match != last && match->Tag == territory ? match->Locale : found->Alone;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A number in the locale's digits, as Qt writes one: at least `width` digits, zeros ahead.
void AppendNumber(std::string& out, int value, int width, char32_t zero) {
    char digits[16];
    // The "%0*d" format pads with zeros to width, so width 2 and value 5 give "05"; the result is
    // then rewritten digit by digit.
    const int length = std::snprintf(digits, sizeof digits, "%0*d", width, value);
    for (int i = 0; i < length; ++i) {
        const int digit = digits[i] - '0';
        // Suzhou numerals have their zero apart from the other nine.
        AppendUtf8(out, zero == U'\u3007' ? (digit == 0 ? zero : char32_t(0x3020 + digit))
                                          : char32_t(zero + digit));
    }
}

// timeLocale chooses the tokens and AM/PM texts, and numericLocale chooses only the digits, so the
// two may differ.
std::string Format(int timeLocale, int numericLocale, int hour, int minute, int second) {
    const TLongTimeFormat& format = kFormats[kLocales[timeLocale].Format];
    const char32_t zero = kLocales[numericLocale].ZeroDigit;
    std::string text;
    for (int i = format.First; i < format.First + format.Count; ++i) {
        const TLongTimeToken& token = kTokens[i];
        switch (token.Kind) {
        case tkText:
            text += token.Text;
            break;
        case tkHour12:
            // Maps the 24-hour clock to the 12-hour one: 0 becomes 12, 12 stays 12, and 15 becomes
            // 3.
            AppendNumber(text, hour > 12 ? hour - 12 : hour == 0 ? 12 : hour, token.Width, zero);
            break;
        case tkHour24:
            AppendNumber(text, hour, token.Width, zero);
            break;
        case tkMinute:
            AppendNumber(text, minute, token.Width, zero);
            break;
        case tkSecond:
            AppendNumber(text, second, token.Width, zero);
            break;
        case tkAmPm:
            // Hour 12 takes the PM text, because only hours 0 to 11 count as AM.
            text += hour < 12 ? token.Text : token.PmText;
            break;
        }
    }
    return text;
}

// As Qt reads the variables: the first that is set and not empty.
std::string LocaleVariable(const char* category) {
    // Variables that are unset or empty are skipped; when none is set, the name is "C".
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

// Qt's own answer, from the module beside the program; the C locale's should it be missing.
std::string LongTimeFromQt(int hour, int minute, int second) {
    static std::mutex mutex;
    static TPlintorLongTimeFunc format = nullptr;
    // loaded is set before the attempt, so a missing module or entry is tried only once per
    // process and the handle is never closed.
    static bool loaded = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!loaded) {
        loaded = true;
        const std::string module = ExecutableDir() + "/plintor-locale.so";
        if (void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL))
            format = reinterpret_cast<TPlintorLongTimeFunc>(::dlsym(handle, "plintor_long_time"));
    }
    char text[256];
    // The entry returns 0 on success and writes NUL-terminated text; any other result, or no entry
    // at all, falls through to the C locale.
    if (format && format(hour, minute, second, text, sizeof text) == 0)
        return text;
    return Format(kCLocale, kCLocale, hour, minute, second);
}

} // namespace

std::optional<std::string> LongTimeFromTable(const std::string& timeLocale,
                                             const std::string& numericLocale, int hour, int minute,
                                             int second) {
    const std::optional<int> time = ResolveLocale(timeLocale);
    const std::optional<int> numeric = ResolveLocale(numericLocale);
    // If either name cannot be answered, the whole result is left to the module, which reads the
    // process's own locale.
    if (!time || !numeric)
        return std::nullopt;
    return Format(*time, *numeric, hour, minute, second);
}

std::string LongTimeOfDay(int hour, int minute, int second) {
    // The variables are read again on every call, so a changed environment takes effect on the
    // next call.
    if (auto text = LongTimeFromTable(LocaleVariable("LC_TIME"), LocaleVariable("LC_NUMERIC"), hour,
                                      minute, second))
        return *text;
    return LongTimeFromQt(hour, minute, second);
}
