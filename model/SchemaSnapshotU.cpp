/*
 * Converts a database model's tables to and from a versioned JSON text, with a small JSON value
 * tree, TJson, between the two sides. Writing builds the tree from tables, fields, foreign keys
 * and indexes, then prints it with sorted keys and two-space indentation. Text that is not valid
 * UTF-8 goes out as a base64 "bytes" object. Reading first runs TJsonParser over the whole text to
 * get the tree. TSnapshotReader then checks each object's keys and value kinds and builds new
 * tables, reporting any fault through the parser's Fail with a line and column.
 */
#include "model/SchemaSnapshotU.h"

#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"
#include "model/ModelU.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Written as "format" and checked first on reading; a file naming any other format is refused.
const char* const kFormat = "plintor-schema";
// Written as "version"; ReadDocument accepts only exactly this number, so both older and newer
// numbers fail.
const int kVersion = 1;
// A snapshot nests five levels deep; the limit only keeps a file of endless "[" from
// exhausting the stack.
const int kMaxDepth = 64;

// A JSON value as read or about to be written. An object keeps its members in Keys and Items,
// in the order of the text.
struct TJson {
    // Kind decides which fields hold data: Bool for jkBool, Text for jkString and jkNumber, Items
    // for jkArray, and Items with Keys for jkObject. A default-constructed TJson is null.
    enum TKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };
    TKind Kind = jkNull;
    // Where the value starts in the text, for messages.
    size_t Offset = 0;
    bool Bool = false;
    // A string's bytes, or a number as it is written.
    std::string Text;
    // Array elements, or object member values at the same index as their key in Keys.
    std::vector<TJson> Items;
    std::vector<std::string> Keys;
    // Filled only by the parser, one per key, so that CheckKeys can point at a bad key; objects
    // built for writing leave it empty.
    std::vector<size_t> KeyOffsets;
};

// ---- UTF-8 and base64 ----

// The length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes there are none:
// overlong forms, surrogates and code points above U+10FFFF included.
size_t Utf8SequenceLength(std::string_view text, size_t p) {
    // Reads past the end as 0, which is no continuation byte, so a sequence cut off by the end of
    // the text gives 0.
    const auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : 0; };
    const uint8_t c = byte(p);
    if (c < 0x80)
        return 1;
    const auto tail = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // Bytes 0xC0 and 0xC1 could only start overlong two-byte forms of ASCII, and 0x80 to 0xBF are
    // continuation bytes, so neither range starts a sequence.
    if (c >= 0xC2 && c <= 0xDF)
        return tail(p + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const uint8_t d = byte(p + 1);
        // After 0xE0, a second byte below 0xA0 would put a code point under U+0800 into three
        // bytes. After 0xED, one from 0xA0 up would encode a surrogate.
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0))
            return 0;
        return tail(p + 1) && tail(p + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const uint8_t d = byte(p + 1);
        // After 0xF0, a second byte below 0x90 is an overlong form. After 0xF4, one from 0x90 up
        // passes U+10FFFF.
        if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
            return 0;
        return tail(p + 1) && tail(p + 2) && tail(p + 3) ? 4 : 0;
    }
    // Lead bytes from 0xF5 up would only start code points past U+10FFFF.
    return 0;
}

// Walks whole sequences from the start, so one bad or truncated sequence anywhere fails the text;
// the empty text passes.
bool IsUtf8(std::string_view text) {
    for (size_t p = 0; p < text.size();) {
        const size_t n = Utf8SequenceLength(text, p);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

// Expects a code point no higher than U+10FFFF that is not a surrogate, which ParseEscape checks
// before calling. For U+00E9 the two-byte branch gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each three bytes into a 24-bit group and emits four 6-bit letters; a final group of one or
// two bytes ends in '='. For 5 bytes the reserve is (5+2)/3*4 = 8: one full group, then a group of
// two bytes that ends in one '='.
std::string Base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (n > 1)
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (n > 2)
            group |= uint8_t(bytes[i + 2]);
        out += kBase64[(group >> 18) & 0x3F];
        out += kBase64[(group >> 12) & 0x3F];
        out += n > 1 ? kBase64[(group >> 6) & 0x3F] : '=';
        out += n > 2 ? kBase64[group & 0x3F] : '=';
    }
    return out;
}

// False for anything but padded standard base64.
bool FromBase64(std::string_view text, std::string& bytes) {
    // Only whole four-letter groups are accepted; the empty text gives no bytes and succeeds.
    if (text.size() % 4 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        int padding = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            const bool last = i + 4 == text.size();
            uint32_t value = 0;
            // '=' counts as padding only in the last group, at its third or fourth letter. At the
            // third it counts only when the fourth is '=' too, and any letter after a '=' fails.
            if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
                ++padding;
            } else if (padding > 0) {
                return false;
            } else if (const char* hit = c ? std::strchr(kBase64, c) : nullptr) {
                value = uint32_t(hit - kBase64);
            } else {
                return false;
            }
            // Padding shifts in six zero bits, so each group still holds 24 bits with the data at
            // the top.
            group = (group << 6) | value;
        }
        // Two '=' leave one byte of data in the group, and one '=' leaves two.
        bytes += char(group >> 16);
        if (padding < 2)
            bytes += char((group >> 8) & 0xFF);
        if (padding < 1)
            bytes += char(group & 0xFF);
    }
    return true;
}

// ---- Writing ----

TJson JsonBool(bool value) {
    TJson v;
    v.Kind = TJson::jkBool;
    v.Bool = value;
    return v;
}

TJson JsonNumber(int32_t value) {
    TJson v;
    v.Kind = TJson::jkNumber;
    v.Text = std::to_string(value);
    return v;
}

TJson JsonString(std::string text) {
    TJson v;
    v.Kind = TJson::jkString;
    v.Text = std::move(text);
    return v;
}

TJson JsonArray() {
    TJson v;
    v.Kind = TJson::jkArray;
    return v;
}

TJson JsonObject() {
    TJson v;
    v.Kind = TJson::jkObject;
    return v;
}

// Appends without looking for an existing key. The order of calls does not change the output,
// because WriteJson sorts the keys.
void Add(TJson& object, const char* key, TJson value) {
    object.Keys.emplace_back(key);
    object.Items.push_back(std::move(value));
}

// A text of the model: a JSON string, or {"bytes": ...} for bytes that are no UTF-8 text.
TJson JsonText(const std::string& text) {
    // TSnapshotReader::Text accepts this object and decodes the base64 back into bytes, so texts
    // that are not UTF-8 can still be stored.
    if (IsUtf8(text))
        return JsonString(text);
    TJson bytes = JsonObject();
    Add(bytes, "bytes", JsonString(Base64(text)));
    return bytes;
}

TJson JsonTexts(const std::vector<std::string>& texts) {
    TJson array = JsonArray();
    for (const auto& text : texts)
        array.Items.push_back(JsonText(text));
    return array;
}

// The escapes of Python's json module with ensure_ascii off, so that its output of the same
// data is byte for byte ours (a check anyone can run).
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = uint8_t(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                out += escape;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Prints scalars in place, numbers as their stored text. Each member of a non-empty container goes
// on its own line, indent + 2 spaces deep, with the closing bracket back at indent.
void WriteJson(std::string& out, const TJson& value, size_t indent) {
    switch (value.Kind) {
    case TJson::jkNull:
        out += "null";
        return;
    case TJson::jkBool:
        out += value.Bool ? "true" : "false";
        return;
    case TJson::jkNumber:
        out += value.Text;
        return;
    case TJson::jkString:
        AppendQuoted(out, value.Text);
        return;
    case TJson::jkArray:
    case TJson::jkObject:
        break;
    }
    const bool object = value.Kind == TJson::jkObject;
    // An empty container stays on one line as {} or [].
    if (value.Items.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    // Keys in byte order, whatever order the members were added in: that makes the text stable.
    std::vector<size_t> order(value.Items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (object)
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return value.Keys[a] < value.Keys[b]; });
    out += object ? '{' : '[';
    bool first = true;
    for (const size_t i : order) {
        // The comma goes in front of every member but the first, so no trailing comma is ever
        // written.
        out += first ? "\n" : ",\n";
        first = false;
        out.append(indent + 2, ' ');
        if (object) {
            AppendQuoted(out, value.Keys[i]);
            out += ": ";
        }
        WriteJson(out, value.Items[i], indent + 2);
    }
    out += '\n';
    out.append(indent, ' ');
    out += object ? '}' : ']';
}

// Writes every key, optional or not; a field with no default gets null, which Field reads back as
// no default.
TJson JsonField(const TFieldInfo& field) {
    TJson v = JsonObject();
    Add(v, "name", JsonText(field.FieldName()));
    Add(v, "type", JsonText(field.FieldType()));
    Add(v, "length", JsonNumber(field.FieldLength()));
    Add(v, "precision", JsonNumber(field.Precision()));
    Add(v, "scale", JsonNumber(field.Scale()));
    Add(v, "not_null", JsonBool(field.NotNull()));
    const TFieldDetails& d = field.Details;
    Add(v, "default", d.Default ? JsonText(*d.Default) : TJson());
    Add(v, "auto_increment", JsonBool(d.AutoIncrement));
    Add(v, "comment", JsonText(d.Comment));
    Add(v, "enum", JsonTexts(d.EnumValues));
    Add(v, "unsigned", JsonBool(d.Unsigned));
    Add(v, "kind", JsonText(d.Kind));
    return v;
}

TJson JsonFields(const TFieldList& fields) {
    TJson array = JsonArray();
    for (const auto& field : fields)
        array.Items.push_back(JsonField(*field));
    return array;
}

// Key fields are written as full field objects rather than names, and foreign keys and indexes
// keep the model's order.
TJson JsonTable(const TTableInfo& table) {
    TJson v = JsonObject();
    Add(v, "name", JsonText(table.TableName()));
    Add(v, "view", JsonBool(table.IsView));
    Add(v, "comment", JsonText(table.Comment));
    Add(v, "fields", JsonFields(table.Fields));
    Add(v, "key_fields", JsonFields(table.KeyFields));
    TJson keys = JsonArray();
    for (const auto& fk : table.ForeignKeys) {
        TJson k = JsonObject();
        Add(k, "name", JsonText(fk.Name));
        Add(k, "columns", JsonTexts(fk.Columns));
        Add(k, "ref_table", JsonText(fk.RefTable));
        Add(k, "ref_columns", JsonTexts(fk.RefColumns));
        Add(k, "on_update", JsonText(fk.OnUpdate));
        Add(k, "on_delete", JsonText(fk.OnDelete));
        keys.Items.push_back(std::move(k));
    }
    Add(v, "foreign_keys", std::move(keys));
    TJson indexes = JsonArray();
    for (const auto& index : table.Indexes) {
        TJson i = JsonObject();
        Add(i, "name", JsonText(index.Name));
        Add(i, "columns", JsonTexts(index.Columns));
        Add(i, "unique", JsonBool(index.Unique));
        Add(i, "primary", JsonBool(index.Primary));
        indexes.Items.push_back(std::move(i));
    }
    Add(v, "indexes", std::move(indexes));
    return v;
}

// ---- Reading ----

class TJsonParser {
public:
    // Keeps a view of the text and a reference to the file name, so both must outlive the parser;
    // SchemaFromJson holds them for the whole read.
    TJsonParser(std::string_view text, const std::string& fileName)
        : FText(text), FFileName(fileName) {}

    // Parses exactly one value, and anything but blanks after it is an error, so trailing text or
    // a second document fails.
    TJson ParseDocument() {
        // A byte order mark some editors put in front of UTF-8 text.
        if (FText.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
        TJson value = ParseValue(0);
        SkipBlanks();
        if (FPos < FText.size())
            Fail(FPos, "expected the end of the text, found " + Found(FPos));
        return value;
    }

    // Works out line and column from the byte offset only when reporting, so parsing keeps just a
    // position. A lone "\n", a lone "\r" and a "\r\n" pair each end one line: the "\r" of a pair
    // is skipped and its "\n" counts.
    [[noreturn]] void Fail(size_t offset, const std::string& what) const {
        int line = 1;
        // Starts after a byte order mark, so the mark is not counted as a column of the first
        // line.
        size_t lineStart = FText.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        offset = std::min(offset, FText.size());
        for (size_t i = lineStart; i < offset; ++i) {
            const bool crlf = FText[i] == '\r' && i + 1 < FText.size() && FText[i + 1] == '\n';
            if ((FText[i] == '\n' || FText[i] == '\r') && !crlf) {
                ++line;
                lineStart = i + 1;
            }
        }
        // Columns count characters, as editors show them: UTF-8 continuation bytes are none.
        int column = 1;
        // For a line that begins with a two-byte character followed by X, X sits at byte index 2
        // of the line but is reported at column 2.
        for (size_t i = lineStart; i < offset; ++i)
            if ((uint8_t(FText[i]) & 0xC0) != 0x80)
                ++column;
        // Never returns, so every caller may go on as if its check had passed.
        throw Exception("Cannot read the schema snapshot \"" + FFileName + "\": line " +
                        std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
    }

private:
    // Points at the end of the text, for input that is cut off in the middle of a value.
    [[noreturn]] void FailAtEnd() const { Fail(FText.size(), "unexpected end of the text"); }

    // What stands at the offset, for "expected ..., found ..." messages.
    std::string Found(size_t offset) const {
        // Shows a run of up to 20 word characters, so a misspelt literal appears whole. Failing
        // that, it shows one printable ASCII character, then a whole valid UTF-8 sequence, then
        // the byte in hex.
        if (offset >= FText.size())
            return "the end of the text";
        const auto word = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '+' || c == '.';
        };
        size_t end = offset;
        while (end < FText.size() && end - offset < 20 && word(FText[end]))
            ++end;
        if (end > offset)
            return "\"" + std::string(FText.substr(offset, end - offset)) + "\"";
        const auto c = uint8_t(FText[offset]);
        if (c > 0x20 && c < 0x7F)
            return "\"" + std::string(1, char(c)) + "\"";
        if (c >= 0x80)
            if (const size_t n = Utf8SequenceLength(FText, offset))
                return "\"" + std::string(FText.substr(offset, n)) + "\"";
        char text[16];
        std::snprintf(text, sizeof text, "byte 0x%02X", unsigned(c));
        return text;
    }

    // Only these four JSON blanks are skipped; any other whitespace, form feed included, fails at
    // the next value.
    void SkipBlanks() {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' ||
                                       FText[FPos] == '\n' || FText[FPos] == '\r'))
            ++FPos;
    }

    // Dispatches on the first byte of the value; depth counts the containers around it, and only
    // ParseContainer checks it.
    TJson ParseValue(int depth) {
        SkipBlanks();
        if (FPos >= FText.size())
            FailAtEnd();
        const char c = FText[FPos];
        if (c == '{' || c == '[')
            return ParseContainer(depth, c == '{');
        if (c == '"') {
            TJson v = JsonString(std::string());
            v.Offset = FPos;
            v.Text = ParseString();
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return ParseNumber();
        // A literal is taken as soon as its letters are present, without looking at what follows.
        // In text such as "truex", the extra letters then fail at whatever reads after the value.
        for (const char* literal : {"true", "false", "null"}) {
            const std::string_view word(literal);
            const std::string_view rest = FText.substr(FPos);
            if (rest.substr(0, word.size()) == word) {
                TJson v = word == "null" ? TJson() : JsonBool(word == "true");
                v.Offset = FPos;
                FPos += word.size();
                return v;
            }
            // When the text ends partway through a literal, such as "tru" at the very end, the
            // error reports the end of the text rather than an unknown value.
            if (rest.size() < word.size() && word.substr(0, rest.size()) == rest)
                FailAtEnd();
        }
        Fail(FPos, "expected a value, found " + Found(FPos));
    }

    // The root container has depth 0, so 64 nested containers are accepted and the 65th fails.
    TJson ParseContainer(int depth, bool object) {
        TJson v = object ? JsonObject() : JsonArray();
        v.Offset = FPos;
        if (depth >= kMaxDepth)
            Fail(FPos, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        const char close = object ? '}' : ']';
        ++FPos;
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == close) {
            ++FPos;
            return v;
        }
        // Holds the keys of this object only: a repeated key here fails, while the same key in
        // another object is fine. Member relies on keys being unique.
        std::unordered_set<std::string> keys;
        for (;;) {
            if (object) {
                SkipBlanks();
                if (FPos >= FText.size())
                    FailAtEnd();
                if (FText[FPos] != '"')
                    Fail(FPos, "expected a key in double quotes, found " + Found(FPos));
                const size_t keyOffset = FPos;
                std::string key = ParseString();
                if (!keys.insert(key).second)
                    Fail(keyOffset, "duplicate key \"" + key + "\"");
                SkipBlanks();
                if (FPos >= FText.size())
                    FailAtEnd();
                if (FText[FPos] != ':')
                    Fail(FPos, "expected \":\" after the key, found " + Found(FPos));
                ++FPos;
                v.Keys.push_back(std::move(key));
                v.KeyOffsets.push_back(keyOffset);
            }
            v.Items.push_back(ParseValue(depth + 1));
            SkipBlanks();
            if (FPos >= FText.size())
                FailAtEnd();
            if (FText[FPos] == close) {
                ++FPos;
                return v;
            }
            if (FText[FPos] != ',')
                Fail(FPos,
                     std::string("expected \",\" or \"") + close + "\", found " + Found(FPos));
            // After a comma the loop demands another member, so a trailing comma before the
            // closing bracket fails as a missing key or value.
            ++FPos;
        }
    }

    // Four hex digits at p, or -1.
    int Hex4(size_t p) const {
        // Accepts hex digits in both cases, and returns -1 when fewer than four bytes remain, so
        // callers need no length check.
        if (p + 4 > FText.size())
            return -1;
        int value = 0;
        for (size_t i = p; i < p + 4; ++i) {
            const char c = FText[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // At the opening quote; returns the bytes the string stands for.
    std::string ParseString() {
        // Every byte returned is valid UTF-8, because raw bytes are checked sequence by sequence
        // and escapes are encoded by AppendUtf8. Text of other bytes can only arrive through the
        // {"bytes": ...} object.
        std::string out;
        ++FPos;
        for (;;) {
            if (FPos >= FText.size())
                FailAtEnd();
            const auto c = uint8_t(FText[FPos]);
            if (c == '"') {
                ++FPos;
                return out;
            }
            if (c == '\\') {
                ParseEscape(out);
                continue;
            }
            // Raw bytes below 0x20, tabs and newlines included, must be escaped inside a string.
            if (c < 0x20) {
                char what[80];
                std::snprintf(what, sizeof what,
                              "control character 0x%02X in a string: write it as an escape",
                              unsigned(c));
                Fail(FPos, what);
            }
            const size_t n = Utf8SequenceLength(FText, FPos);
            if (n == 0)
                Fail(FPos, "invalid UTF-8 in a string: write text of other bytes as "
                           "{\"bytes\": \"<base64>\"}");
            out.append(FText.substr(FPos, n));
            FPos += n;
        }
    }

    void ParseEscape(std::string& out) {
        // start keeps the offset of the backslash, so messages point at the start of the whole
        // escape.
        const size_t start = FPos++;
        if (FPos >= FText.size())
            FailAtEnd();
        const char e = FText[FPos++];
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            // A printable escape character is quoted in the message; any other byte is left out of
            // it.
            if (uint8_t(e) > 0x20 && uint8_t(e) < 0x7F)
                Fail(start, std::string("invalid escape \"\\") + e + "\"");
            Fail(start, "invalid escape");
        }
        const int unit = Hex4(FPos);
        if (unit < 0) {
            // Fewer than four bytes left and no closing quote after them means the text was cut
            // off, so this is reported as the end of the text.
            if (FPos + 4 > FText.size() && FText.find('"', FPos) == std::string_view::npos)
                FailAtEnd();
            Fail(start, "invalid escape: \"\\u\" needs four hex digits");
        }
        FPos += 4;
        uint32_t code = uint32_t(unit);
        if (code >= 0xD800 && code <= 0xDBFF && FText.substr(FPos, 2) == "\\u") {
            const int low = Hex4(FPos + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + uint32_t(low - 0xDC00);
                FPos += 6;
            }
        }
        if (code >= 0xD800 && code <= 0xDFFF)
            Fail(start, "invalid escape: a lone surrogate is no character; write text of other "
                        "bytes as {\"bytes\": \"<base64>\"}");
        AppendUtf8(out, code);
    }

    // Checks only the JSON number grammar and keeps the text as written. Conversion and range
    // checks wait for Int32, so 1e400 parses here.
    TJson ParseNumber() {
        TJson v;
        v.Kind = TJson::jkNumber;
        v.Offset = FPos;
        const auto digit = [&](size_t p) {
            return p < FText.size() && FText[p] >= '0' && FText[p] <= '9';
        };
        const auto digits = [&] {
            if (FPos >= FText.size())
                FailAtEnd();
            if (!digit(FPos))
                Fail(v.Offset, "invalid number " + Found(v.Offset));
            while (digit(FPos))
                ++FPos;
        };
        // A minus must be followed by digits, so "-" alone fails in digits() with the end of the
        // text, and "-x" fails as an invalid number.
        if (FText[FPos] == '-')
            ++FPos;
        // A leading 0 must stand alone in the integer part, so 0, 0.5 and -0 pass while 01 fails.
        if (FPos < FText.size() && FText[FPos] == '0') {
            ++FPos;
            if (digit(FPos))
                Fail(v.Offset, "invalid number " + Found(v.Offset) + ": no leading zeros");
        } else {
            digits();
        }
        if (FPos < FText.size() && FText[FPos] == '.') {
            ++FPos;
            digits();
        }
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            ++FPos;
            if (FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-'))
                ++FPos;
            digits();
        }
        v.Text = std::string(FText.substr(v.Offset, FPos - v.Offset));
        return v;
    }

    std::string_view FText;
    const std::string& FFileName;
    size_t FPos = 0;
};

// Maps the JSON onto the model, with messages that point at the value at fault.
class TSnapshotReader {
public:
    // Uses the parser only to call Fail, so its messages carry the line and column of the
    // offending value; the parser must outlive the reader.
    explicit TSnapshotReader(const TJsonParser& parser) : FParser(parser) {}

    void ReadDocument(const TJson& root, TTableList& tables) const {
        if (root.Kind != TJson::jkObject)
            FParser.Fail(root.Offset, "a schema snapshot is a JSON object, "
                                      "{\"format\": \"plintor-schema\", ...}");
        // Format and version first: a later version's new keys must not read as mistakes.
        const TJson& format = Required(root, "format");
        if (format.Kind != TJson::jkString || format.Text != kFormat)
            FParser.Fail(format.Offset, "\"format\" must be \"" + std::string(kFormat) + "\"");
        const TJson& version = Required(root, "version");
        if (Int32(version, "\"version\"") != kVersion)
            FParser.Fail(version.Offset, "unsupported version " + version.Text +
                                             ": this Plintor reads version " +
                                             std::to_string(kVersion));
        // The key check runs after format and version and before "tables" is read, so a misspelt
        // top-level key is reported before any table content.
        CheckKeys(root, {"format", "version", "tables"});
        const TJson& list = Array(Required(root, "tables"), "\"tables\"");
        // Tables are appended as they are read, so a throw part way through can leave some of them
        // in the list.
        for (const TJson& table : list.Items)
            tables.push_back(Table(Object(table, "each entry of \"tables\"")));
    }

private:
    // A linear search; the parser's duplicate check leaves at most one match.
    const TJson* Member(const TJson& object, std::string_view key) const {
        for (size_t i = 0; i < object.Keys.size(); ++i)
            if (object.Keys[i] == key)
                return &object.Items[i];
        return nullptr;
    }

    const TJson& Required(const TJson& object, const char* key) const {
        if (const TJson* value = Member(object, key))
            return *value;
        // Points at the enclosing object, since a missing key has no position of its own.
        FParser.Fail(object.Offset, "missing key \"" + std::string(key) + "\"");
    }

    // Refusing keys the format does not have turns a misspelt key into an error instead of a
    // silently empty value.
    void CheckKeys(const TJson& object, std::initializer_list<std::string_view> allowed) const {
        for (size_t i = 0; i < object.Keys.size(); ++i)
            if (std::find(allowed.begin(), allowed.end(), object.Keys[i]) == allowed.end())
                FParser.Fail(object.KeyOffsets[i], "unknown key \"" + object.Keys[i] + "\"");
    }

    static std::string Quoted(const char* key) { return "\"" + std::string(key) + "\""; }

    const TJson& Object(const TJson& value, const std::string& what) const {
        if (value.Kind != TJson::jkObject)
            FParser.Fail(value.Offset, what + " must be an object");
        return value;
    }

    const TJson& Array(const TJson& value, const std::string& what) const {
        if (value.Kind != TJson::jkArray)
            FParser.Fail(value.Offset, what + " must be an array");
        return value;
    }

    // Rejects fractions and exponents by their characters, so 1.0 and 1e2 fail even though they
    // equal whole numbers. from_chars must then consume the whole text, and 2147483648 fails as
    // out of range.
    int32_t Int32(const TJson& value, const std::string& what) const {
        if (value.Kind != TJson::jkNumber)
            FParser.Fail(value.Offset, what + " must be a number");
        if (value.Text.find_first_of(".eE") != std::string::npos)
            FParser.Fail(value.Offset, what + " must be a whole number");
        int32_t result = 0;
        const char* end = value.Text.data() + value.Text.size();
        const auto parsed = std::from_chars(value.Text.data(), end, result);
        if (parsed.ec != std::errc() || parsed.ptr != end)
            FParser.Fail(value.Offset, what + " must be between -2147483648 and 2147483647");
        return result;
    }

    bool Bool(const TJson& value, const std::string& what) const {
        if (value.Kind != TJson::jkBool)
            FParser.Fail(value.Offset, what + " must be true or false");
        return value.Bool;
    }

    // Accepts a plain string, or an object whose only key is "bytes", holding padded base64.
    std::string Text(const TJson& value, const std::string& what) const {
        if (value.Kind == TJson::jkString)
            return value.Text;
        if (value.Kind != TJson::jkObject)
            FParser.Fail(value.Offset, what + " must be a string");
        CheckKeys(value, {"bytes"});
        const TJson& encoded = Required(value, "bytes");
        std::string bytes;
        if (encoded.Kind != TJson::jkString || !FromBase64(encoded.Text, bytes))
            FParser.Fail(encoded.Offset, "\"bytes\" must be a string in base64");
        return bytes;
    }

    // key arrives without quotes and is quoted here for the messages.
    std::vector<std::string> Texts(const TJson& value, const char* key) const {
        std::vector<std::string> texts;
        for (const TJson& item : Array(value, Quoted(key)).Items)
            texts.push_back(Text(item, "each entry of " + Quoted(key)));
        return texts;
    }

    // Optional members give the empty value when they are left out.
    bool OptionalBool(const TJson& object, const char* key) const {
        const TJson* value = Member(object, key);
        return value ? Bool(*value, Quoted(key)) : false;
    }
    // otherwise lets Action default a missing rule to kNoAction instead of the empty text.
    std::string OptionalText(const TJson& object, const char* key,
                             const std::string& otherwise = std::string()) const {
        const TJson* value = Member(object, key);
        return value ? Text(*value, Quoted(key)) : otherwise;
    }
    std::vector<std::string> OptionalTexts(const TJson& object, const char* key) const {
        const TJson* value = Member(object, key);
        return value ? Texts(*value, key) : std::vector<std::string>();
    }

    std::unique_ptr<TFieldInfo> Field(const TJson& object) const {
        CheckKeys(object, {"name", "type", "length", "precision", "scale", "not_null", "default",
                           "auto_increment", "comment", "enum", "unsigned", "kind"});
        // These six members are required. The order in which the arguments are evaluated is
        // unspecified, so when several keys are missing, which one is reported first can vary.
        auto field = std::make_unique<TFieldInfo>(
            Text(Required(object, "name"), "\"name\""), Text(Required(object, "type"), "\"type\""),
            Int32(Required(object, "length"), "\"length\""),
            Int32(Required(object, "precision"), "\"precision\""),
            Int32(Required(object, "scale"), "\"scale\""),
            Bool(Required(object, "not_null"), "\"not_null\""));
        TFieldDetails& d = field->Details;
        // An absent or null default leaves d.Default as constructed; null is what JsonField writes
        // for a field with no default.
        if (const TJson* value = Member(object, "default"); value && value->Kind != TJson::jkNull) {
            // Checked here so the message names both allowed kinds, where Text alone would say
            // only "string".
            if (value->Kind != TJson::jkString && value->Kind != TJson::jkObject)
                FParser.Fail(value->Offset, "\"default\" must be a string or null");
            d.Default = Text(*value, "\"default\"");
        }
        d.AutoIncrement = OptionalBool(object, "auto_increment");
        d.Comment = OptionalText(object, "comment");
        d.EnumValues = OptionalTexts(object, "enum");
        d.Unsigned = OptionalBool(object, "unsigned");
        d.Kind = OptionalText(object, "kind");
        return field;
    }

    // A null value means the key was absent and leaves the list untouched. Table passes the
    // required "fields" by address and the optional "key_fields" through Member.
    void Fields(const TJson* value, const char* key, TFieldList& fields) const {
        if (!value)
            return;
        for (const TJson& item : Array(*value, Quoted(key)).Items)
            fields.push_back(Field(Object(item, "each entry of " + Quoted(key))));
    }

    // A missing key yields kNoAction, which is on the list, so the failing path always has a
    // member to point at.
    std::string Action(const TJson& object, const char* key) const {
        const std::string action = OptionalText(object, key, kNoAction);
        for (const char* known : {kNoAction, kRestrict, kCascade, kSetNull, kSetDefault})
            if (action == known)
                return action;
        FParser.Fail(Member(object, key)->Offset,
                     Quoted(key) + " must be one of \"NO ACTION\", \"RESTRICT\", \"CASCADE\", "
                                   "\"SET NULL\" and \"SET DEFAULT\"");
    }

    TForeignKeyInfo ForeignKey(const TJson& object) const {
        CheckKeys(object,
                  {"name", "columns", "ref_table", "ref_columns", "on_update", "on_delete"});
        TForeignKeyInfo key;
        key.Name = Text(Required(object, "name"), "\"name\"");
        key.Columns = Texts(Required(object, "columns"), "columns");
        key.RefTable = Text(Required(object, "ref_table"), "\"ref_table\"");
        const TJson& refColumns = Required(object, "ref_columns");
        key.RefColumns = Texts(refColumns, "ref_columns");
        // Columns pair up by position, so two columns against one referenced column fails,
        // reported at "ref_columns".
        if (key.RefColumns.size() != key.Columns.size())
            FParser.Fail(refColumns.Offset,
                         "\"ref_columns\" must have as many entries as \"columns\"");
        key.OnUpdate = Action(object, "on_update");
        key.OnDelete = Action(object, "on_delete");
        return key;
    }

    TIndexInfo Index(const TJson& object) const {
        CheckKeys(object, {"name", "columns", "unique", "primary"});
        TIndexInfo index;
        index.Name = Text(Required(object, "name"), "\"name\"");
        index.Columns = Texts(Required(object, "columns"), "columns");
        // Unique and primary are false when they are left out.
        index.Unique = OptionalBool(object, "unique");
        index.Primary = OptionalBool(object, "primary");
        return index;
    }

    // Only "name" and "fields" are required. A missing "view", "comment", "key_fields",
    // "foreign_keys" or "indexes" leaves that member as the new table was constructed.
    std::unique_ptr<TTableInfo> Table(const TJson& object) const {
        CheckKeys(object,
                  {"name", "view", "comment", "fields", "key_fields", "foreign_keys", "indexes"});
        auto table = std::make_unique<TTableInfo>(Text(Required(object, "name"), "\"name\""));
        table->IsView = OptionalBool(object, "view");
        table->Comment = OptionalText(object, "comment");
        Fields(&Required(object, "fields"), "fields", table->Fields);
        Fields(Member(object, "key_fields"), "key_fields", table->KeyFields);
        if (const TJson* keys = Member(object, "foreign_keys"))
            for (const TJson& item : Array(*keys, "\"foreign_keys\"").Items)
                table->ForeignKeys.push_back(
                    ForeignKey(Object(item, "each entry of \"foreign_keys\"")));
        if (const TJson* indexes = Member(object, "indexes"))
            for (const TJson& item : Array(*indexes, "\"indexes\"").Items)
                table->Indexes.push_back(Index(Object(item, "each entry of \"indexes\"")));
        return table;
    }

    const TJsonParser& FParser;
};

} // namespace

// The root keys print in byte order, so "format", then "tables", then "version", whatever order
// they are added in; the text ends with a newline.
std::string SchemaToJson(const TDBInfo& model) {
    TJson root = JsonObject();
    Add(root, "format", JsonString(kFormat));
    Add(root, "version", JsonNumber(kVersion));
    TJson tables = JsonArray();
    for (const auto& table : model.Tables)
        tables.Items.push_back(JsonTable(*table));
    Add(root, "tables", std::move(tables));
    std::string out;
    WriteJson(out, root, 0);
    out += '\n';
    return out;
}

// Reads into a local list and appends to the model only after the whole document has passed, so a
// faulty file throws with the model unchanged. Existing tables stay, and the new ones follow them.
void SchemaFromJson(const std::string& text, const std::string& fileName, TDBInfo& model) {
    TJsonParser parser(text, fileName);
    // The parser's view points into text, which stays alive for the whole call, so the tree and
    // the messages can both use it.
    const TJson root = parser.ParseDocument();
    TTableList tables;
    TSnapshotReader(parser).ReadDocument(root, tables);
    for (auto& table : tables)
        model.Tables.push_back(std::move(table));
}

// Reads the whole file first, then passes the name on for the error messages.
void LoadSchemaSnapshot(const std::string& fileName, TDBInfo& model) {
    SchemaFromJson(ReadFileText(fileName), fileName, model);
}

// The whole text is built before the write starts, so a failure while building writes nothing.
void SaveSchemaSnapshot(const std::string& fileName, const TDBInfo& model) {
    WriteFileAtomically(fileName, SchemaToJson(model));
}
