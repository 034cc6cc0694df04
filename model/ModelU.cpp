#include "model/ModelU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>

namespace {

// Normalises the concatenation of the parts in one pass, as if they were one text: every
// break (CR LF, lone CR, lone LF) becomes "\r\n", a last line without a break gets one, and a
// NUL byte ends the text.
std::string NormalizeParts(std::initializer_list<std::string_view> parts,
                           std::string_view lineBreak = "\r\n") {
    size_t total = 0;
    for (auto part : parts)
        total += part.size();
    std::string out;
    out.reserve(total + total / 16 + 2);
    bool afterCR = false;     // a CR was the last byte: an LF right after it is the same break
    bool lineIsOpen = false;  // bytes were written since the last break
    for (auto part : parts) {
        const char* p = part.data();
        const char* const end = p + part.size();
        while (p < end) {
            const char* start = p;
            while (p < end && *p != '\r' && *p != '\n' && *p != '\0')
                ++p;
            if (p != start) {
                out.append(start, size_t(p - start));
                lineIsOpen = true;
                afterCR = false;
            }
            if (p == end)
                break;
            const char c = *p++;
            if (c == '\0') {
                if (lineIsOpen)
                    out += lineBreak;
                return out;
            }
            if (c == '\n' && afterCR) {
                afterCR = false;
                continue;
            }
            out += lineBreak;
            lineIsOpen = false;
            afterCR = c == '\r';
        }
    }
    if (lineIsOpen)
        out += lineBreak;
    return out;
}

// What each byte needs in the model code's quoted texts: a backslash in PHP's single or double
// quotes, a \xHH in a literal of the richer model; whether it would break a line (or end the
// text) once the model code is normalised; and the "/" that starts every placeholder.
enum : unsigned char {
    kEscSingle = 1,
    kEscDouble = 2,
    kHexLiteral = 4,
    kBreaking = 8,
    kSlash = 16,
};

struct TByteClasses {
    unsigned char Of[256];
    constexpr TByteClasses() : Of() {
        for (int c = 0; c < 256; ++c) {
            unsigned char k = 0;
            if (c == '\\' || c == '\'')
                k |= kEscSingle;
            if (c == '\\' || c == '"' || c == '$')
                k |= kEscDouble;
            if (c < 0x20 || c == 0x7f)
                k |= kHexLiteral;
            if (c == '\r' || c == '\n' || c == 0)
                k |= kBreaking;
            if (c == '/')
                k |= kSlash;
            Of[c] = k;
        }
    }
};

constexpr TByteClasses kByte;

inline unsigned char ClassOf(char c) { return kByte.Of[static_cast<unsigned char>(c)]; }

// The pieces are written by one set of templates into two kinds of writer: TPieceSize counts
// the bytes a piece takes and notes what its model texts hold, TCodeWriter writes them. So the
// model code is allocated once at its exact size and each piece is written straight into it.
//
// Both take the same calls: Put for the code's own text, Break for its line breaks, PutSingle
// and PutDouble for a text of the model in PHP's single or double quotes (QuotePhpSingle's and
// QuotePhpDouble's escaping), PutLiteral for one as PhpLiteral writes it.
class TPieceSize {
public:
    explicit TPieceSize(size_t lineBreakSize) : FBreakSize(lineBreakSize) {}

    size_t Size = 0;
    // The classes of every byte of the quoted model texts (not of the literals).
    unsigned char Seen = 0;

    template <size_t N> void Put(const char (&)[N]) { Size += N - 1; }
    void Put(std::string_view text) { Size += text.size(); }
    void Put(char) { ++Size; }
    void Break() { Size += FBreakSize; }
    void PutInt(int32_t value) {
        char buffer[12];
        Size += size_t(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
    }
    void PutBool(bool value) { Size += value ? 4 : 5; }
    void PutSingle(std::string_view text) { PutEscaped(text, kEscSingle); }
    void PutDouble(std::string_view text) { PutEscaped(text, kEscDouble); }
    void PutLiteral(std::string_view text) {
        size_t size = text.size() + 2;
        char previous = 0;
        for (const char c : text) {
            const unsigned char k = ClassOf(c);
            if (k & kEscDouble)
                size += 1;
            else if ((k & kHexLiteral) || (c == '*' && previous == '/'))
                size += 3;
            previous = c;
        }
        Size += size;
    }

private:
    void PutEscaped(std::string_view text, unsigned char escape) {
        size_t size = text.size();
        unsigned char seen = 0;
        for (const char c : text) {
            const unsigned char k = ClassOf(c);
            seen |= k;
            size += (k & escape) ? 1 : 0;
        }
        Seen |= seen;
        Size += size;
    }

    size_t FBreakSize;
};

// Writes into a string through a pointer: the model code of a large schema is millions of small
// writes, and each room check is a compare that stays inline. The string is sized ahead (to the
// size TPieceSize counted) and grows only if that was short; Take cuts it to what was written.
class TCodeWriter {
public:
    TCodeWriter(std::string& text, size_t expected, std::string_view lineBreak)
        : FText(text), FLineBreak(lineBreak) {
        const size_t used = FText.size();
        FText.resize(used + std::max<size_t>(expected, 16));
        FPos = FText.data() + used;
        FEnd = FText.data() + FText.size();
    }

    void Room(size_t n) {
        if (size_t(FEnd - FPos) < n)
            Grow(n);
    }
    template <size_t N> void Put(const char (&text)[N]) {
        Room(N - 1);
        std::memcpy(FPos, text, N - 1);
        FPos += N - 1;
    }
    void Put(std::string_view text) {
        Room(text.size());
        std::memcpy(FPos, text.data(), text.size());
        FPos += text.size();
    }
    void Put(char c) {
        Room(1);
        *FPos++ = c;
    }
    void Break() { Put(FLineBreak); }
    void PutInt(int32_t value) {
        Room(12);
        FPos = std::to_chars(FPos, FPos + 12, value).ptr;
    }
    void PutBool(bool value) {
        if (value)
            Put("True");
        else
            Put("False");
    }
    void PutSingle(std::string_view text) { PutEscaped(text, kEscSingle); }
    void PutDouble(std::string_view text) { PutEscaped(text, kEscDouble); }
    void PutLiteral(std::string_view text) {
        static const char hex[] = "0123456789abcdef";
        Room(text.size() * 4 + 2);
        char* w = FPos;
        *w++ = '"';
        char previous = 0;
        for (const char c : text) {
            const unsigned char k = ClassOf(c);
            if (k & kEscDouble) {
                *w++ = '\\';
                *w++ = c;
            } else if ((k & kHexLiteral) || (c == '*' && previous == '/')) {
                const auto u = static_cast<unsigned char>(c);
                *w++ = '\\';
                *w++ = 'x';
                *w++ = hex[u >> 4];
                *w++ = hex[u & 15];
            } else {
                *w++ = c;
            }
            previous = c;
        }
        *w++ = '"';
        FPos = w;
    }

    // Ends the writing: the string holds what was written, nothing more.
    void Take() { FText.resize(size_t(FPos - FText.data())); }

private:
    void PutEscaped(std::string_view text, unsigned char escape) {
        Room(text.size() * 2);
        char* w = FPos;
        for (const char c : text) {
            if (ClassOf(c) & escape)
                *w++ = '\\';
            *w++ = c;
        }
        FPos = w;
    }

    void Grow(size_t n) {
        const size_t used = size_t(FPos - FText.data());
        FText.resize(std::max(FText.size() * 2, used + n));
        FPos = FText.data() + used;
        FEnd = FText.data() + FText.size();
    }

    std::string& FText;
    std::string_view FLineBreak;
    char* FPos;
    char* FEnd;
};

// Entries of a fields statement: a key-column entry has no PRECISION element.
template <typename W> void PutEntries(W& w, const TFieldList& fields, bool withPrecision) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first)
            w.Put(',');
        first = false;
        w.Break();
        w.Put("\t\tarray(\"NAME\"=>\"");
        w.PutDouble(field->FieldName());
        w.Put("\",\"TYPE\"=>\"");
        w.PutDouble(field->FieldType());
        w.Put("\", \"LENGTH\"=>");
        w.PutInt(field->FieldLength());
        if (withPrecision) {
            w.Put(", \"PRECISION\"=>");
            w.PutInt(field->Precision());
        }
        w.Put(", \"SCALE\"=>");
        w.PutInt(field->Scale());
        w.Put(", \"NOT NULL\"=>");
        w.PutBool(field->NotNull());
        w.Put(')');
    }
}

// "\t$this->ARRAY['TABLE'] = array(ENTRIES);"
template <typename W>
void PutFieldsStatement(W& w, const TTableInfo& table, bool key) {
    w.Put(key ? std::string_view("\t$this->_key_fields['") : std::string_view("\t$this->_fields['"));
    w.PutSingle(table.TableName());
    w.Put("'] = array(");
    PutEntries(w, key ? table.KeyFields : table.Fields, !key);
    w.Put(");");
}

// A block: each table's statement between two line breaks, in table order.
template <typename W> void PutFieldsBlock(W& w, const TTableList& tables, bool key) {
    for (const auto& table : tables) {
        w.Break();
        PutFieldsStatement(w, *table, key);
        w.Break();
    }
}

template <typename W> void PutTablesCode(W& w, const TTableList& tables) {
    w.Put("$this->_tables = array(");
    bool first = true;
    for (const auto& table : tables) {
        if (!first)
            w.Put(',');
        first = false;
        w.Put('\'');
        w.PutSingle(table->TableName());
        w.Put('\'');
    }
    w.Put(");");
}

template <typename W> void PutList(W& w, const std::vector<std::string>& items) {
    w.Put("array(");
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            w.Put(", ");
        w.PutLiteral(items[i]);
    }
    w.Put(')');
}

// "\r\n\t$this->ARRAY["TABLE"] = " opening a statement of the richer model.
template <typename W> void OpenStatement(W& w, std::string_view array, std::string_view table) {
    w.Break();
    w.Put("\t$this->");
    w.Put(array);
    w.Put('[');
    w.PutLiteral(table);
    w.Put("] = ");
}

// Positions of the entries ordered by name ignoring case, keeping the order of equal names;
// entries without a name (SQLite's constraints) follow in their own order.
template <typename T> std::vector<size_t> OrderByName(const std::vector<T>& entries) {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (order.size() < 2)
        return order;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const std::string& x = entries[a].Name;
        const std::string& y = entries[b].Name;
        if (x.empty() || y.empty())
            return !x.empty() && y.empty();
        return CompareText(x, y) < 0;
    });
    return order;
}

template <typename W> void PutDetailsBlock(W& w, const TTableList& tables) {
    for (const auto& table : tables) {
        OpenStatement(w, "_details", table->TableName());
        w.Put("array(\"VIEW\"=>");
        w.PutBool(table->IsView);
        w.Put(", \"COMMENT\"=>");
        w.PutLiteral(table->Comment);
        w.Put(", \"FIELDS\"=>array(");
        bool first = true;
        for (const auto& field : table->Fields) {
            const TFieldDetails& d = field->Details;
            if (!first)
                w.Put(',');
            first = false;
            w.Break();
            w.Put("\t\tarray(\"DEFAULT\"=>");
            if (d.Default)
                w.PutLiteral(*d.Default);
            else
                w.Put("NULL");
            w.Put(", \"AUTO_INCREMENT\"=>");
            w.PutBool(d.AutoIncrement);
            w.Put(", \"COMMENT\"=>");
            w.PutLiteral(d.Comment);
            w.Put(", \"ENUM\"=>");
            PutList(w, d.EnumValues);
            w.Put(", \"UNSIGNED\"=>");
            w.PutBool(d.Unsigned);
            w.Put(", \"KIND\"=>");
            w.PutLiteral(d.Kind);
            w.Put(')');
        }
        w.Put("));");
        w.Break();
    }
}

template <typename W> void PutForeignKeysBlock(W& w, const TTableList& tables) {
    // The references to a table point at the referencing table's statement by position, so the
    // arrays are written once.
    struct TReference {
        size_t Table, Position;
    };
    std::map<std::string_view, std::vector<TReference>> references;
    for (size_t t = 0; t < tables.size(); ++t) {
        const TTableInfo& table = *tables[t];
        if (table.ForeignKeys.empty())
            continue;
        OpenStatement(w, "_foreign_keys", table.TableName());
        w.Put("array(");
        const auto order = OrderByName(table.ForeignKeys);
        for (size_t position = 0; position < order.size(); ++position) {
            const TForeignKeyInfo& key = table.ForeignKeys[order[position]];
            if (position)
                w.Put(',');
            w.Break();
            w.Put("\t\tarray(\"NAME\"=>");
            w.PutLiteral(key.Name);
            w.Put(", \"COLUMNS\"=>");
            PutList(w, key.Columns);
            w.Put(", \"REF_TABLE\"=>");
            w.PutLiteral(key.RefTable);
            w.Put(", \"REF_COLUMNS\"=>");
            PutList(w, key.RefColumns);
            w.Put(", \"ON_UPDATE\"=>");
            w.PutLiteral(key.OnUpdate);
            w.Put(", \"ON_DELETE\"=>");
            w.PutLiteral(key.OnDelete);
            w.Put(')');
            references[key.RefTable].push_back({t, position});
        }
        w.Put(");");
        w.Break();
    }
    for (auto& [refTable, list] : references) {
        // By referencing table ignoring case; a table's own keys are already in name order.
        std::stable_sort(list.begin(), list.end(), [&](const TReference& a, const TReference& b) {
            return a.Table != b.Table &&
                   CompareText(tables[a.Table]->TableName(), tables[b.Table]->TableName()) < 0;
        });
        OpenStatement(w, "_references", refTable);
        w.Put("array(");
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                w.Put(", ");
            w.Put("array(");
            w.PutLiteral(tables[list[i].Table]->TableName());
            w.Put(", ");
            w.PutInt(int32_t(list[i].Position));
            w.Put(')');
        }
        w.Put(");");
        w.Break();
    }
}

template <typename W> void PutIndexesBlock(W& w, const TTableList& tables) {
    for (const auto& table : tables) {
        if (table->Indexes.empty())
            continue;
        OpenStatement(w, "_indexes", table->TableName());
        w.Put("array(");
        const auto order = OrderByName(table->Indexes);
        for (size_t position = 0; position < order.size(); ++position) {
            const TIndexInfo& index = table->Indexes[order[position]];
            if (position)
                w.Put(',');
            w.Break();
            w.Put("\t\tarray(\"NAME\"=>");
            w.PutLiteral(index.Name);
            w.Put(", \"COLUMNS\"=>");
            PutList(w, index.Columns);
            w.Put(", \"UNIQUE\"=>");
            w.PutBool(index.Unique);
            w.Put(", \"PRIMARY\"=>");
            w.PutBool(index.Primary);
            w.Put(')');
        }
        w.Put(");");
        w.Break();
    }
}

// The pieces of the model code built from the tables.
enum class TPieceKind { pkTables, pkFields, pkKeyFields, pkDetails, pkForeignKeys, pkIndexes };

template <typename W> void PutPiece(W& w, TPieceKind kind, const TTableList& tables) {
    switch (kind) {
    case TPieceKind::pkTables:
        PutTablesCode(w, tables);
        break;
    case TPieceKind::pkFields:
        PutFieldsBlock(w, tables, false);
        break;
    case TPieceKind::pkKeyFields:
        PutFieldsBlock(w, tables, true);
        break;
    case TPieceKind::pkDetails:
        PutDetailsBlock(w, tables);
        break;
    case TPieceKind::pkForeignKeys:
        PutForeignKeysBlock(w, tables);
        break;
    case TPieceKind::pkIndexes:
        PutIndexesBlock(w, tables);
        break;
    }
}

// A piece on its own, as the Get...() operations give it.
std::string PieceText(TPieceKind kind, const TTableList& tables,
                      std::string_view lineBreak = "\r\n") {
    TPieceSize size(lineBreak.size());
    PutPiece(size, kind, tables);
    std::string text;
    TCodeWriter w(text, size.Size, lineBreak);
    PutPiece(w, kind, tables);
    w.Take();
    return text;
}

bool HasBreakOrNul(std::string_view text) {
    for (const char c : text)
        if (ClassOf(c) & kBreaking)
            return true;
    return false;
}

} // namespace

TFieldInfo::TFieldInfo(std::string fieldName, std::string fieldType, int32_t fieldLength,
                       int32_t precision, int32_t scale, bool notNull)
    : FFieldName(std::move(fieldName)), FFieldType(std::move(fieldType)),
      FFieldLength(fieldLength), FPrecision(precision), FScale(scale), FNotNull(notNull) {}

TTableInfo::TTableInfo(std::string tableName) : FTableName(std::move(tableName)) {}

std::string TDBInfo::GetTablesCode() const { return PieceText(TPieceKind::pkTables, Tables); }

std::string TDBInfo::GetFieldsCode(const TTableInfo& table) const {
    std::string text;
    TCodeWriter w(text, 64 + table.Fields.size() * 112, "\r\n");
    PutFieldsStatement(w, table, false);
    w.Take();
    return text;
}

std::string TDBInfo::GetKeyFieldsCode(const TTableInfo& table) const {
    std::string text;
    TCodeWriter w(text, 64 + table.KeyFields.size() * 112, "\r\n");
    PutFieldsStatement(w, table, true);
    w.Take();
    return text;
}

std::string TDBInfo::GetFieldsBlock() const { return PieceText(TPieceKind::pkFields, Tables); }

std::string TDBInfo::GetKeyFieldsBlock() const {
    return PieceText(TPieceKind::pkKeyFields, Tables);
}

std::string PhpPropertyStatements(const std::vector<std::pair<std::string, std::string>>& properties,
                                  std::string_view assign, std::string_view between,
                                  std::string_view lineBreak) {
    // An empty name is no property: "$ = '';" would make every run a parse error.
    struct TProperty {
        std::string Variable, Key, Value;
    };
    std::vector<TProperty> quoted;
    quoted.reserve(properties.size());
    for (const auto& [key, value] : properties)
        if (!key.empty())
            quoted.push_back({PhpVariable(key), QuotePhpSingle(key), QuotePhpSingle(value)});
    std::string out;
    for (const auto& p : quoted)
        if (!p.Variable.empty())
            out.append(lineBreak).append(p.Variable).append(assign).append("'").append(p.Value).append("';");
    out.append(between);
    for (const auto& p : quoted)
        out.append(lineBreak).append("$Properties['").append(p.Key).append("'] = '").append(p.Value).append("';");
    return out;
}

std::string TDBInfo::GetPropertiesBlock() const {
    std::vector<std::pair<std::string, std::string>> properties;
    properties.reserve(Properties.size());
    for (const auto& line : Properties) {
        const size_t eq = line.find('=');
        properties.emplace_back(line.substr(0, eq),
                                eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
    return PhpPropertyStatements(properties, " = ", "\r\n\r\n");
}

const char* const kNoAction = "NO ACTION";
const char* const kRestrict = "RESTRICT";
const char* const kCascade = "CASCADE";
const char* const kSetNull = "SET NULL";
const char* const kSetDefault = "SET DEFAULT";

std::string PhpLiteral(std::string_view text) {
    TPieceSize size(0);
    size.PutLiteral(text);
    std::string out;
    TCodeWriter w(out, size.Size, "");
    w.PutLiteral(text);
    w.Take();
    return out;
}

std::vector<size_t> ForeignKeyOrder(const TTableInfo& table) { return OrderByName(table.ForeignKeys); }

std::vector<size_t> IndexOrder(const TTableInfo& table) { return OrderByName(table.Indexes); }

std::string TDBInfo::GetDetailsBlock() const { return PieceText(TPieceKind::pkDetails, Tables); }

std::string TDBInfo::GetForeignKeysBlock() const {
    return PieceText(TPieceKind::pkForeignKeys, Tables);
}

std::string TDBInfo::GetIndexesBlock() const { return PieceText(TPieceKind::pkIndexes, Tables); }

std::string NormalizeModelText(std::string_view text) { return NormalizeParts({text}); }

size_t FindIgnoringCase(std::string_view text, std::string_view placeholder) {
    if (placeholder.empty() || placeholder.size() > text.size())
        return std::string_view::npos;
    // Placeholders start with "/", which has no case: scan for it, then compare the rest.
    const char head = placeholder[0];
    const size_t last = text.size() - placeholder.size();
    for (size_t i = text.find(head); i != std::string_view::npos && i <= last;
         i = text.find(head, i + 1)) {
        size_t k = 1;
        while (k < placeholder.size() && AsciiUpper(text[i + k]) == AsciiUpper(placeholder[k]))
            ++k;
        if (k == placeholder.size())
            return i;
    }
    return std::string_view::npos;
}

namespace {

// The model code while the pieces go in, as spans in text order: the normalised skeleton's
// text, and the pieces, which are written only at the end, straight into the result. Its
// result is the one of replacing in one string and normalising the whole after each
// replacement, which changes nothing around a piece that holds no line break of its own and no
// NUL; a piece that does takes that very way.
//
// A placeholder is searched for in the whole text, pieces and their ends included. A piece
// left unwritten holds no "/" (or only in the richer model's literals, which hold no "/*"), and
// its line breaks keep any placeholder from running across it.
class TSplicedText {
public:
    TSplicedText(std::string normalized, std::string_view lineBreak, const TTableList& tables)
        : FLineBreak(lineBreak), FTables(tables) {
        Reset(std::move(normalized));
    }

    // Replaces the first occurrence of the placeholder, if any, with the piece.
    void Replace(std::string_view placeholder, TPieceKind kind) {
        TPosition at;
        if (!Find(placeholder, at))
            return;
        TPieceSize size(FLineBreak.size());
        PutPiece(size, kind, FTables);
        if (size.Seen & kBreaking) {
            // Built as it always was, with CR LF, and normalised with the text around it.
            ReplaceNormalizing(at, placeholder.size(), PieceText(kind, FTables));
            return;
        }
        const bool literals = kind == TPieceKind::pkDetails ||
                              kind == TPieceKind::pkForeignKeys || kind == TPieceKind::pkIndexes;
        TSpan span;
        if (size.Size == 0) {
            // Nothing goes in: the text around the placeholder joins.
        } else if (literals || !(size.Seen & kSlash)) {
            span.Piece = kind;
            span.Size = size.Size;
        } else {
            FStore.push_back(PieceText(kind, FTables, FLineBreak));
            span.Text = FStore.back();
        }
        Splice(at, placeholder.size(), span);
    }

    // The same with a piece given as text (in "\r\n" lines); plain when it holds no other break
    // and no NUL.
    void Replace(std::string_view placeholder, const std::string& piece, bool plain) {
        TPosition at;
        if (!Find(placeholder, at))
            return;
        if (!plain) {
            ReplaceNormalizing(at, placeholder.size(), piece);
            return;
        }
        FStore.push_back(ReplaceBreaks(piece));
        Splice(at, placeholder.size(), TSpan::Of(FStore.back()));
    }

    std::string Join() const {
        size_t total = 0;
        for (const auto& span : FSpans)
            total += span.Piece ? span.Size : span.Text.size();
        std::string out;
        ReserveLargeText(out, total + 16);
        TCodeWriter w(out, total, FLineBreak);
        for (const auto& span : FSpans) {
            if (span.Piece)
                PutPiece(w, *span.Piece, FTables);
            else
                w.Put(span.Text);
        }
        w.Take();
        return out;
    }

private:
    struct TSpan {
        std::string_view Text;
        // A piece still to be written, and its size.
        std::optional<TPieceKind> Piece;
        size_t Size = 0;

        static TSpan Of(std::string_view text) {
            TSpan span;
            span.Text = text;
            return span;
        }
    };
    struct TPosition {
        size_t Span = 0, Offset = 0;
    };

    void Reset(std::string text) {
        FStore.clear();
        FStore.push_back(std::move(text));
        FSpans.clear();
        if (!FStore.back().empty())
            FSpans.push_back(TSpan::Of(FStore.back()));
    }

    void ReplaceNormalizing(TPosition at, size_t length, const std::string& piece) {
        const std::string whole = Join();
        const std::string_view view = whole;
        const size_t offset = OffsetOf(at);
        Reset(NormalizeParts({view.substr(0, offset), piece, view.substr(offset + length)},
                             FLineBreak));
    }

    // A plain piece's "\r\n" as the model code's line break.
    std::string ReplaceBreaks(const std::string& text) const {
        if (FLineBreak == "\r\n")
            return text;
        std::string out;
        out.reserve(text.size());
        size_t p = 0;
        for (size_t q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
            out.append(text, p, q - p).append(FLineBreak);
        out.append(text, p, std::string::npos);
        return out;
    }

    size_t OffsetOf(TPosition at) const {
        size_t offset = at.Offset;
        for (size_t s = 0; s < at.Span; ++s)
            offset += FSpans[s].Piece ? FSpans[s].Size : FSpans[s].Text.size();
        return offset;
    }

    bool MatchesAt(TPosition at, std::string_view placeholder) const {
        size_t s = at.Span, o = at.Offset;
        for (const char expected : placeholder) {
            while (s < FSpans.size() && !FSpans[s].Piece && o == FSpans[s].Text.size()) {
                ++s;
                o = 0;
            }
            if (s == FSpans.size() || FSpans[s].Piece ||
                AsciiUpper(FSpans[s].Text[o]) != AsciiUpper(expected))
                return false;
            ++o;
        }
        return true;
    }

    // The first occurrence, as FindIgnoringCase finds it in the joined text.
    bool Find(std::string_view placeholder, TPosition& at) const {
        if (placeholder.empty())
            return false;
        for (size_t s = 0; s < FSpans.size(); ++s) {
            if (FSpans[s].Piece)
                continue;
            const std::string_view text = FSpans[s].Text;
            const char* const begin = text.data();
            const char* const end = begin + text.size();
            for (const char* p = begin; (p = static_cast<const char*>(
                                             std::memchr(p, placeholder[0], size_t(end - p))));
                 ++p) {
                const TPosition candidate{s, size_t(p - begin)};
                if (MatchesAt(candidate, placeholder)) {
                    at = candidate;
                    return true;
                }
            }
        }
        return false;
    }

    // Puts the span in place of length bytes of text from at onwards.
    void Splice(TPosition at, size_t length, const TSpan& inserted) {
        std::vector<TSpan> spans;
        spans.reserve(FSpans.size() + 2);
        spans.insert(spans.end(), FSpans.begin(), FSpans.begin() + std::ptrdiff_t(at.Span));
        if (at.Offset > 0)
            spans.push_back(TSpan::Of(FSpans[at.Span].Text.substr(0, at.Offset)));
        if (inserted.Piece || !inserted.Text.empty())
            spans.push_back(inserted);
        // A match lies in text spans only.
        size_t s = at.Span, o = at.Offset;
        while (length > 0) {
            const size_t available = FSpans[s].Text.size() - o;
            if (available > length) {
                o += length;
                length = 0;
            } else {
                length -= available;
                ++s;
                o = 0;
            }
        }
        if (s < FSpans.size()) {
            if (o < FSpans[s].Text.size() || FSpans[s].Piece)
                spans.push_back(o == 0 ? FSpans[s] : TSpan::Of(FSpans[s].Text.substr(o)));
            spans.insert(spans.end(), FSpans.begin() + std::ptrdiff_t(s + 1), FSpans.end());
        }
        FSpans = std::move(spans);
    }

    std::string_view FLineBreak;
    const TTableList& FTables;
    // Owns the texts the spans point into; a deque keeps them in place as it grows.
    std::deque<std::string> FStore;
    std::vector<TSpan> FSpans;
};

} // namespace

std::string TDBInfo::FillSkeleton(const std::string& skeleton) const {
    TSplicedText text(NormalizeParts({skeleton}, LineBreak), LineBreak, Tables);
    // The richer model's pieces go in first, found in the skeleton's own text: they cannot hold a
    // placeholder, so the four original ones are then found exactly where they always were.
    text.Replace("/**DETAILS**/", TPieceKind::pkDetails);
    text.Replace("/**FOREIGN_KEYS**/", TPieceKind::pkForeignKeys);
    text.Replace("/**INDEXES**/", TPieceKind::pkIndexes);
    text.Replace("/**TABLES**/", TPieceKind::pkTables);
    text.Replace("/**FIELDS**/", TPieceKind::pkFields);
    text.Replace("/**KEY_FIELDS**/", TPieceKind::pkKeyFields);
    bool plain = true;
    for (const auto& line : Properties)
        plain = plain && !HasBreakOrNul(line);
    text.Replace("/**PROPERTIES**/", GetPropertiesBlock(), plain);
    return text.Join();
}

std::string TDBInfo::SkeletonFileName() { return ExecutableDir() + "/template.php"; }

std::string TDBInfo::GenerateModelCode() const { return GenerateModelCode(SkeletonFileName()); }

std::string TDBInfo::GenerateModelCode(const std::string& skeletonFileName) const {
    return FillSkeleton(ReadFileText(skeletonFileName));
}
