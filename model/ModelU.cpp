#include "model/ModelU.h"

#include "base/SysUtilsU.h"

#include <charconv>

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
std::string NormalizeParts(std::initializer_list<std::string_view> parts) {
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
                    out += "\r\n";
                return out;
            }
            if (c == '\n' && afterCR) {
                afterCR = false;
                continue;
            }
            out += "\r\n";
            lineIsOpen = false;
            afterCR = c == '\r';
        }
    }
    if (lineIsOpen)
        out += "\r\n";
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
                                  std::string_view assign, std::string_view between) {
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
            out.append("\r\n").append(p.Variable).append(assign).append("'").append(p.Value).append("';");
    out.append(between);
    for (const auto& p : quoted)
        out += "\r\n$Properties['" + p.Key + "'] = '" + p.Value + "';";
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

std::string TDBInfo::FillSkeleton(const std::string& skeleton) const {
    const std::string pieces[] = {GetTablesCode(), GetFieldsBlock(), GetKeyFieldsBlock(),
                                  GetPropertiesBlock()};
    static const char* const placeholders[] = {"/**TABLES**/", "/**FIELDS**/",
                                               "/**KEY_FIELDS**/", "/**PROPERTIES**/"};
    std::string text = NormalizeModelText(skeleton);
    for (int i = 0; i < 4; ++i) {
        const std::string_view placeholder = placeholders[i];
        size_t at = FindIgnoringCase(text, placeholder);
        if (at == std::string::npos)
            continue;
        const std::string_view whole = text;
        text = NormalizeParts(
            {whole.substr(0, at), pieces[i], whole.substr(at + placeholder.size())});
    }
    return text;
}

std::string TDBInfo::SkeletonFileName() { return ExecutableDir() + "/template.php"; }

std::string TDBInfo::GenerateModelCode() const { return GenerateModelCode(SkeletonFileName()); }

std::string TDBInfo::GenerateModelCode(const std::string& skeletonFileName) const {
    return FillSkeleton(ReadFileText(skeletonFileName));
}
