/*
 * Matches table names against shell-style patterns and keeps a filter of include and exclude
 * patterns. Names and patterns are first decoded by Characters into code points, so "?" and
 * "[...]" take one UTF-8 character, not one byte. Matches then walks the two, using MatchOne for
 * single elements and one backtrack point for "*". TTableFilter reads and writes the
 * comma-separated project text through SplitTablePatterns and Text, and ComposeTableFilter
 * rebuilds that text after replacing either list.
 */
#include "model/TableFilterU.h"

#include <algorithm>

namespace {

// Bytes that are no UTF-8 stand for themselves, above every code point, so that they match only
// themselves (and "?").
const char32_t kRawByte = 0x110000;

// Decodes UTF-8 by hand. The lead byte gives the length (0xC0, 0xC1 and 0xF5 or above give none),
// each further byte must be 10xxxxxx, and its six low bits are shifted in. Example: 0xC3 0xA9
// gives (0x03 << 6) | 0x29 = 0xE9.
std::u32string Characters(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t p = 0; p < text.size();) {
        const auto c = uint8_t(text[p]);
        const size_t n = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
        bool valid = n > 0 && p + n <= text.size();
        char32_t code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t i = 1; valid && i < n; ++i) {
            const auto tail = uint8_t(text[p + i]);
            valid = (tail & 0xC0) == 0x80;
            code = (code << 6) | (tail & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are no characters either.
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast holds the least code point each length may encode. Example: E0 80 80 decodes to
        // 0, below 0x800, so it is rejected.
        if (valid && (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF))
            valid = false;
        if (!valid) {
            // An invalid byte is kept alone as kRawByte plus its value, so 0xFF becomes 0x1100FF,
            // and decoding goes on at the next byte.
            out += kRawByte + c;
            ++p;
            continue;
        }
        out += code;
        p += n;
    }
    return out;
}

// Only A to Z change; every other code point, raw bytes included, is its own case.
char32_t Lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
char32_t Upper(char32_t c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

bool InRange(char32_t c, char32_t low, char32_t high) {
    // A character is in the range if it or its ASCII other case is: "[A-Z]" takes "q" through
    // Upper, and "[a-z]" takes "Q" through Lower.
    for (const char32_t x : {c, Lower(c), Upper(c)})
        if (x >= low && x <= high)
            return true;
    return false;
}

// Matches the pattern element at p against one character; on success p moves past it.
bool MatchOne(const std::u32string& pattern, size_t& p, char32_t c) {
    if (pattern[p] == '?') {
        ++p;
        return true;
    }
    if (pattern[p] == '[') {
        size_t q = p + 1;
        // p is at the "["; q moves past an optional "!" or "^", and the class's members start at
        // first.
        const bool negated = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
        if (negated)
            ++q;
        // A "]" right at the start is one of the class's characters.
        const size_t first = q;
        // A "]" right after the opening (or after "!") is skipped before searching for the closing
        // one, so "[]a]" is a class of "]" and "a".
        size_t close = q < pattern.size() && pattern[q] == ']' ? q + 1 : q;
        while (close < pattern.size() && pattern[close] != ']')
            ++close;
        if (close < pattern.size()) {
            bool hit = false;
            for (size_t i = first; i < close; ++i) {
                // A "-" between two members makes a range. At the end, as in "[a-]", i + 2 reaches
                // close, so the "-" is a member itself.
                if (i + 2 < close && pattern[i + 1] == '-') {
                    hit = hit || InRange(c, pattern[i], pattern[i + 2]);
                    i += 2;
                } else {
                    hit = hit || InRange(c, pattern[i], pattern[i]);
                }
            }
            // hit equal to negated means a plain class missed or a negated one hit.
            if (hit == negated)
                return false;
            p = close + 1;
            return true;
        }
        // No closing "]": the "[" is an ordinary character.
    }
    // Any other element, including an unclosed "[", matches one character, ignoring ASCII case.
    if (Lower(pattern[p]) != Lower(c))
        return false;
    ++p;
    return true;
}

// Example: "a*c" against "abc". "a" matches; the star records pattern position 2 and name position
// 1; "c" fails on "b"; the star then takes "b", and "c" is tried at name position 2, where it
// matches.
bool Matches(const std::u32string& pattern, const std::u32string& name) {
    size_t p = 0, n = 0;
    // The last "*" seen and the name position it was tried at: a failed match lets that star
    // take one more character, which keeps the matching linear in practice.
    size_t starP = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                starP = ++p;
                starN = n;
                continue;
            }
            size_t next = p;
            if (MatchOne(pattern, next, name[n])) {
                p = next;
                ++n;
                continue;
            }
        }
        // With no earlier star, a mismatch, or a pattern that ends before the name, fails the
        // match.
        if (starP == std::u32string::npos)
            return false;
        p = starP;
        n = ++starN;
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool MatchesTablePattern(std::string_view pattern, std::string_view name) {
    return Matches(Characters(pattern), Characters(name));
}

std::vector<std::string> SplitTablePatterns(std::string_view text) {
    std::vector<std::string> patterns;
    size_t p = 0;
    // The <= lets the segment after a final comma be examined, and p = size + 1 ends the loop.
    // Example: "a, ,b," gives "a" and "b".
    while (p <= text.size()) {
        size_t comma = text.find(',', p);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string_view pattern = text.substr(p, comma - p);
        while (!pattern.empty() && (pattern.front() == ' ' || pattern.front() == '\t'))
            pattern.remove_prefix(1);
        while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t'))
            pattern.remove_suffix(1);
        if (!pattern.empty())
            patterns.emplace_back(pattern);
        p = comma + 1;
    }
    return patterns;
}

TTableFilter::TTableFilter(std::string_view text, bool noViews) : NoViews(noViews) {
    for (auto& pattern : SplitTablePatterns(text)) {
        // pattern is never empty here, because SplitTablePatterns drops empty ones, so pattern[0]
        // exists.
        if (pattern[0] != '!') {
            Includes.push_back(std::move(pattern));
            continue;
        }
        pattern.erase(0, 1);
        // "!" alone would exclude nothing; it is no pattern.
        if (!pattern.empty())
            Excludes.push_back(std::move(pattern));
    }
}

bool TTableFilter::Passes(std::string_view tableName) const {
    // Each call decodes the name once and every pattern again.
    const std::u32string name = Characters(tableName);
    const auto matches = [&](const std::string& pattern) {
        return Matches(Characters(pattern), name);
    };
    // An empty include list lets every name pass this test.
    if (!Includes.empty() && std::none_of(Includes.begin(), Includes.end(), matches))
        return false;
    return std::none_of(Excludes.begin(), Excludes.end(), matches);
}

void TTableFilter::Apply(TTableList& tables) const {
    if (!Active())
        return;
    // Views are dropped before names are tried. Erase-remove keeps the order of the remaining
    // tables, and the removed unique_ptrs free their tables.
    tables.erase(std::remove_if(tables.begin(), tables.end(),
                                [&](const std::unique_ptr<TTableInfo>& table) {
                                    return (NoViews && table->IsView) ||
                                           !Passes(table->TableName());
                                }),
                 tables.end());
}

std::string TTableFilter::Text() const {
    std::string text;
    for (const auto& pattern : Includes)
        text += (text.empty() ? "" : ",") + pattern;
    for (const auto& pattern : Excludes)
        text += (text.empty() ? "!" : ",!") + pattern;
    return text;
}

std::string ComposeTableFilter(std::string_view filter, const std::optional<std::string>& includes,
                               const std::optional<std::string>& excludes) {
    // Example: filter "a*,!tmp" with excludes "log, old" gives "a*,!log,!old". An empty excludes
    // string clears the excludes, while a missing one keeps them.
    TTableFilter composed(filter);
    if (includes)
        composed.Includes = SplitTablePatterns(*includes);
    if (excludes)
        composed.Excludes = SplitTablePatterns(*excludes);
    return composed.Text();
}
