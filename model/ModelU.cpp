#include "model/ModelU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace {

void AppendInt(std::string& out, int32_t value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendBool(std::string& out, bool value) { out += value ? "True" : "False"; }

// The escaping of QuotePhpDouble, appended in place: entries are the bulk of the model code.
void AppendQuotedDouble(std::string& out, const std::string& text) {
    if (text.find_first_of("\\\"$") == std::string::npos) {
        out += text;
        return;
    }
    out += QuotePhpDouble(text);
}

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

// Entries of a fields statement: a key-column entry has no PRECISION element.
void AppendEntries(std::string& out, const TFieldList& fields, bool withPrecision) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first)
            out += ',';
        first = false;
        out += "\r\n\t\tarray(\"NAME\"=>\"";
        AppendQuotedDouble(out, field->FieldName());
        out += "\",\"TYPE\"=>\"";
        AppendQuotedDouble(out, field->FieldType());
        out += "\", \"LENGTH\"=>";
        AppendInt(out, field->FieldLength());
        if (withPrecision) {
            out += ", \"PRECISION\"=>";
            AppendInt(out, field->Precision());
        }
        out += ", \"SCALE\"=>";
        AppendInt(out, field->Scale());
        out += ", \"NOT NULL\"=>";
        AppendBool(out, field->NotNull());
        out += ')';
    }
}

} // namespace

TFieldInfo::TFieldInfo(std::string fieldName, std::string fieldType, int32_t fieldLength,
                       int32_t precision, int32_t scale, bool notNull)
    : FFieldName(std::move(fieldName)), FFieldType(std::move(fieldType)),
      FFieldLength(fieldLength), FPrecision(precision), FScale(scale), FNotNull(notNull) {}

TTableInfo::TTableInfo(std::string tableName) : FTableName(std::move(tableName)) {}

std::string TDBInfo::GetTablesCode() const {
    std::string out = "$this->_tables = array(";
    bool first = true;
    for (const auto& table : Tables) {
        if (!first)
            out += ',';
        first = false;
        out += '\'';
        out += QuotePhpSingle(table->TableName());
        out += '\'';
    }
    out += ");";
    return out;
}

namespace {

// "\t$this->ARRAY['TABLE'] = array(ENTRIES);"
std::string FieldsStatement(const char* array, const TTableInfo& table, const TFieldList& fields,
                            bool withPrecision) {
    std::string out = "\t$this->";
    out += array;
    out += "['";
    out += QuotePhpSingle(table.TableName());
    out += "'] = array(";
    AppendEntries(out, fields, withPrecision);
    out += ");";
    return out;
}

} // namespace

std::string TDBInfo::GetFieldsCode(const TTableInfo& table) const {
    return FieldsStatement("_fields", table, table.Fields, true);
}

std::string TDBInfo::GetKeyFieldsCode(const TTableInfo& table) const {
    return FieldsStatement("_key_fields", table, table.KeyFields, false);
}

// A block: each table's statement between two line breaks, in table order.
template <typename F> std::string StatementBlock(const TTableList& tables, F statement) {
    std::string out;
    for (const auto& table : tables) {
        out += "\r\n";
        out += statement(*table);
        out += "\r\n";
    }
    return out;
}

std::string TDBInfo::GetFieldsBlock() const {
    return StatementBlock(Tables, [this](const TTableInfo& t) { return GetFieldsCode(t); });
}

std::string TDBInfo::GetKeyFieldsBlock() const {
    return StatementBlock(Tables, [this](const TTableInfo& t) { return GetKeyFieldsCode(t); });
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
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    char previous = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"' || c == '$') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f || (c == '*' && previous == '/')) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
        previous = c;
    }
    out += '"';
    return out;
}

namespace {

void AppendLiteral(std::string& out, std::string_view text) { out += PhpLiteral(text); }

void AppendList(std::string& out, const std::vector<std::string>& items) {
    out += "array(";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        AppendLiteral(out, items[i]);
    }
    out += ')';
}

// "\r\n\t$this->ARRAY["TABLE"] = " opening a statement of the richer model.
void OpenStatement(std::string& out, const char* array, std::string_view table) {
    out += "\r\n\t$this->";
    out += array;
    out += '[';
    AppendLiteral(out, table);
    out += "] = ";
}

// Positions of the entries ordered by name ignoring case, keeping the order of equal names;
// entries without a name (SQLite's constraints) follow in their own order.
template <typename T> std::vector<size_t> OrderByName(const std::vector<T>& entries) {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const std::string& x = entries[a].Name;
        const std::string& y = entries[b].Name;
        if (x.empty() || y.empty())
            return !x.empty() && y.empty();
        return CompareText(x, y) < 0;
    });
    return order;
}

} // namespace

std::vector<size_t> ForeignKeyOrder(const TTableInfo& table) { return OrderByName(table.ForeignKeys); }

std::vector<size_t> IndexOrder(const TTableInfo& table) { return OrderByName(table.Indexes); }

std::string TDBInfo::GetDetailsBlock() const {
    std::string out;
    for (const auto& table : Tables) {
        OpenStatement(out, "_details", table->TableName());
        out += "array(\"VIEW\"=>";
        AppendBool(out, table->IsView);
        out += ", \"COMMENT\"=>";
        AppendLiteral(out, table->Comment);
        out += ", \"FIELDS\"=>array(";
        bool first = true;
        for (const auto& field : table->Fields) {
            const TFieldDetails& d = field->Details;
            out += first ? "\r\n\t\tarray(\"DEFAULT\"=>" : ",\r\n\t\tarray(\"DEFAULT\"=>";
            first = false;
            if (d.Default)
                AppendLiteral(out, *d.Default);
            else
                out += "NULL";
            out += ", \"AUTO_INCREMENT\"=>";
            AppendBool(out, d.AutoIncrement);
            out += ", \"COMMENT\"=>";
            AppendLiteral(out, d.Comment);
            out += ", \"ENUM\"=>";
            AppendList(out, d.EnumValues);
            out += ", \"UNSIGNED\"=>";
            AppendBool(out, d.Unsigned);
            out += ", \"KIND\"=>";
            AppendLiteral(out, d.Kind);
            out += ')';
        }
        out += "));\r\n";
    }
    return out;
}

std::string TDBInfo::GetForeignKeysBlock() const {
    // The references to a table point at the referencing table's statement by position, so the
    // arrays are written once.
    struct TReference {
        size_t Table, Position;
    };
    std::map<std::string, std::vector<TReference>> references;
    std::string out;
    for (size_t t = 0; t < Tables.size(); ++t) {
        const TTableInfo& table = *Tables[t];
        if (table.ForeignKeys.empty())
            continue;
        OpenStatement(out, "_foreign_keys", table.TableName());
        out += "array(";
        const auto order = OrderByName(table.ForeignKeys);
        for (size_t position = 0; position < order.size(); ++position) {
            const TForeignKeyInfo& key = table.ForeignKeys[order[position]];
            out += position ? ",\r\n\t\tarray(\"NAME\"=>" : "\r\n\t\tarray(\"NAME\"=>";
            AppendLiteral(out, key.Name);
            out += ", \"COLUMNS\"=>";
            AppendList(out, key.Columns);
            out += ", \"REF_TABLE\"=>";
            AppendLiteral(out, key.RefTable);
            out += ", \"REF_COLUMNS\"=>";
            AppendList(out, key.RefColumns);
            out += ", \"ON_UPDATE\"=>";
            AppendLiteral(out, key.OnUpdate);
            out += ", \"ON_DELETE\"=>";
            AppendLiteral(out, key.OnDelete);
            out += ')';
            references[key.RefTable].push_back({t, position});
        }
        out += ");\r\n";
    }
    for (auto& [refTable, list] : references) {
        // By referencing table ignoring case; a table's own keys are already in name order.
        std::stable_sort(list.begin(), list.end(), [&](const TReference& a, const TReference& b) {
            return CompareText(Tables[a.Table]->TableName(), Tables[b.Table]->TableName()) < 0;
        });
        OpenStatement(out, "_references", refTable);
        out += "array(";
        for (size_t i = 0; i < list.size(); ++i) {
            out += i ? ", array(" : "array(";
            AppendLiteral(out, Tables[list[i].Table]->TableName());
            out += ", ";
            AppendInt(out, int32_t(list[i].Position));
            out += ')';
        }
        out += ");\r\n";
    }
    return out;
}

std::string TDBInfo::GetIndexesBlock() const {
    std::string out;
    for (const auto& table : Tables) {
        if (table->Indexes.empty())
            continue;
        OpenStatement(out, "_indexes", table->TableName());
        out += "array(";
        const auto order = OrderByName(table->Indexes);
        for (size_t position = 0; position < order.size(); ++position) {
            const TIndexInfo& index = table->Indexes[order[position]];
            out += position ? ",\r\n\t\tarray(\"NAME\"=>" : "\r\n\t\tarray(\"NAME\"=>";
            AppendLiteral(out, index.Name);
            out += ", \"COLUMNS\"=>";
            AppendList(out, index.Columns);
            out += ", \"UNIQUE\"=>";
            AppendBool(out, index.Unique);
            out += ", \"PRIMARY\"=>";
            AppendBool(out, index.Primary);
            out += ')';
        }
        out += ");\r\n";
    }
    return out;
}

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

// Replaces the first occurrence of the placeholder, if any, with the piece built on demand.
template <typename F>
void ReplacePlaceholder(std::string& text, std::string_view placeholder, std::string_view lineBreak,
                        F piece) {
    const size_t at = FindIgnoringCase(text, placeholder);
    if (at == std::string::npos)
        return;
    const std::string_view whole = text;
    text = NormalizeParts({whole.substr(0, at), piece(), whole.substr(at + placeholder.size())},
                          lineBreak);
}

} // namespace

std::string TDBInfo::FillSkeleton(const std::string& skeleton) const {
    std::string text = NormalizeParts({skeleton}, LineBreak);
    // The richer model's pieces go in first, found in the skeleton's own text: they cannot hold a
    // placeholder, so the four original ones are then found exactly where they always were.
    ReplacePlaceholder(text, "/**DETAILS**/", LineBreak, [this] { return GetDetailsBlock(); });
    ReplacePlaceholder(text, "/**FOREIGN_KEYS**/", LineBreak, [this] { return GetForeignKeysBlock(); });
    ReplacePlaceholder(text, "/**INDEXES**/", LineBreak, [this] { return GetIndexesBlock(); });
    ReplacePlaceholder(text, "/**TABLES**/", LineBreak, [this] { return GetTablesCode(); });
    ReplacePlaceholder(text, "/**FIELDS**/", LineBreak, [this] { return GetFieldsBlock(); });
    ReplacePlaceholder(text, "/**KEY_FIELDS**/", LineBreak, [this] { return GetKeyFieldsBlock(); });
    ReplacePlaceholder(text, "/**PROPERTIES**/", LineBreak, [this] { return GetPropertiesBlock(); });
    return text;
}

std::string TDBInfo::SkeletonFileName() { return ExecutableDir() + "/template.php"; }

std::string TDBInfo::GenerateModelCode() const { return GenerateModelCode(SkeletonFileName()); }

std::string TDBInfo::GenerateModelCode(const std::string& skeletonFileName) const {
    return FillSkeleton(ReadFileText(skeletonFileName));
}
