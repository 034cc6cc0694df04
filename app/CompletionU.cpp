#include "app/CompletionU.h"

#include "app/TextConvU.h"
#include "base/SysUtilsU.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace {

bool IsWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || u >= 0x80;
}

// The items that start with `typed`, ignoring ASCII case, in their order.
std::vector<std::string> Matching(const std::vector<std::string>& items, std::string_view typed) {
    std::vector<std::string> matching;
    for (const auto& item : items)
        if (item.size() >= typed.size() && SameAscii(std::string_view(item).substr(0, typed.size()), typed))
            matching.push_back(item);
    return matching;
}

const std::vector<std::string>& ColumnKeys() {
    // The keys of the arrays templates get: columns, then foreign keys, then indexes.
    static const std::vector<std::string> keys{
        "NAME",      "TYPE",      "LENGTH",    "PRECISION",   "SCALE",     "NOT NULL",
        "DEFAULT",   "AUTO_INCREMENT", "COMMENT", "ENUM",      "UNSIGNED",  "KIND",
        "COLUMNS",   "REF_TABLE", "REF_COLUMNS", "ON_UPDATE", "ON_DELETE", "TABLE",
        "UNIQUE",    "PRIMARY"};
    return keys;
}

// The methods whose first parameter is a table name.
bool TakesTable(std::string_view method) {
    for (const auto& m : ApiMethods())
        if (method == m.Name)
            return std::string_view(m.Parameters).rfind("$table", 0) == 0;
    return false;
}

} // namespace

const std::vector<TApiMethod>& ApiMethods() {
    static const std::vector<TApiMethod> methods{
        {"Tables", "", "the table names, in the order the database listed them"},
        {"Fields", "$table", "the table's columns, in column order"},
        {"KeyFields", "$table", "the primary-key columns, in key order"},
        {"FieldNames", "$table", "the column names"},
        {"KeyFieldNames", "$table", "the primary-key column names"},
        {"IsKeyField", "$table, $field", "whether a column is in the primary key"},
        {"IsView", "$table", "whether the entry is a view"},
        {"TableComment", "$table", "the table's comment"},
        {"ForeignKeys", "$table", "the table's foreign keys, by name"},
        {"References", "$table", "the foreign keys that point at the table"},
        {"Indexes", "$table", "the table's indexes, by name"},
        {"SqlType", "$field", "the column as SQL declares it"},
        {"PhpType", "$field", "int, float, string or bool"},
        {"CppType", "$field", "a C++ type for the column"},
        {"Kind", "$field", "the column's portable kind"},
        {"PascalCase", "$name", "customer_orders gives CustomerOrders"},
        {"CamelCase", "$name", "customer_orders gives customerOrders"},
    };
    return methods;
}

std::string MethodTip(std::string_view name) {
    for (const auto& m : ApiMethods())
        if (name == m.Name)
            return std::string(m.Name) + "(" + m.Parameters + "): " + m.Description;
    return std::string();
}

TCompletion CompleteAt(std::string_view line, const TCompletionSource& source) {
    TCompletion result;
    // The word being typed, and what stands before it.
    size_t start = line.size();
    while (start > 0 && IsWordChar(line[start - 1]))
        --start;
    const std::string_view typed = line.substr(start);
    const std::string_view before = line.substr(0, start);
    result.Start = start;

    if (before.size() >= 5 && before.substr(before.size() - 5) == "$DB->") {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> list;
            for (const auto& m : ApiMethods())
                list.push_back(m.Name);
            return list;
        }();
        result.Kind = TCompletion::ckMethods;
        result.Items = Matching(names, typed);
        return result;
    }
    if (!before.empty() && before.back() == '$') {
        std::vector<std::string> variables{"DB", "Properties"};
        for (const auto& name : source.Properties) {
            const std::string variable = PhpVariable(name);
            if (!name.empty() && variable.size() == name.size() + 1)
                variables.push_back(name);
        }
        result.Kind = TCompletion::ckVariables;
        result.Items = Matching(variables, typed);
        return result;
    }
    // Inside a quoted string just opened: a table name as a method's first argument, a key
    // of $Properties, or the key of a column array.
    if (!before.empty() && (before.back() == '\'' || before.back() == '"')) {
        std::string_view head = before.substr(0, before.size() - 1);
        while (!head.empty() && head.back() == ' ')
            head.remove_suffix(1);
        if (!head.empty() && head.back() == '(') {
            head.remove_suffix(1);
            size_t name = head.size();
            while (name > 0 && IsWordChar(head[name - 1]))
                --name;
            if (TakesTable(head.substr(name)) && name >= 2 && head.substr(name - 2, 2) == "->") {
                result.Kind = TCompletion::ckTables;
                result.Items = Matching(source.Tables, typed);
            }
            return result;
        }
        if (!head.empty() && head.back() == '[') {
            head.remove_suffix(1);
            if (head.size() >= 11 && head.substr(head.size() - 11) == "$Properties") {
                result.Kind = TCompletion::ckPropertyNames;
                result.Items = Matching(source.Properties, typed);
            } else {
                result.Kind = TCompletion::ckKeys;
                result.Items = Matching(ColumnKeys(), typed);
            }
        }
        return result;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

TCompleter::TCompleter(QsciScintilla* editor, std::function<TCompletionSource()> source)
    : QObject(editor), FEditor(editor), FSource(std::move(source)) {
    // Items may hold blanks ("NOT NULL"): a separator no name holds.
    FEditor->SendScintilla(QsciScintilla::SCI_AUTOCSETSEPARATOR, 1L);
    FEditor->SendScintilla(QsciScintilla::SCI_AUTOCSETIGNORECASE, 1L);
    // The lists come in the template API's or the schema's order, not sorted.
    FEditor->SendScintilla(QsciScintilla::SCI_AUTOCSETORDER, 2L);
    connect(FEditor, &QsciScintilla::SCN_CHARADDED, this, &TCompleter::CharAdded);
    connect(FEditor, &QsciScintilla::SCN_AUTOCCOMPLETED, this,
            [this](const char* selection, int, int, int) { Chosen(QString::fromUtf8(selection)); });
}

bool TCompleter::Complete(bool requested) {
    int line = 0, index = 0;
    FEditor->getCursorPosition(&line, &index);
    const long lineStart = FEditor->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line);
    const long position = FEditor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    // Only the line up to the cursor: quick whatever the size of the template.
    const long length = position - lineStart;
    if (length < 0 || length > 4096)
        return false;
    const std::string text = FEditor->text(line).toUtf8().left(int(length)).toStdString();
    const TCompletion completion = CompleteAt(text, FSource ? FSource() : TCompletionSource());
    if (completion.Kind == TCompletion::ckNone || completion.Items.empty())
        return false;
    // Typing on in a word opens the list only at its first character, or keeps an open one
    // narrowing: a list the user closed stays closed until asked for.
    const size_t typedLength = text.size() - completion.Start;
    const bool active = FEditor->SendScintilla(QsciScintilla::SCI_AUTOCACTIVE) != 0;
    if (!requested && typedLength > 1)
        // An open list follows the typing itself: showing it again would cost a list of
        // hundreds of tables on every keystroke.
        return active;
    FKind = completion.Kind;
    std::string joined;
    for (const auto& item : completion.Items) {
        if (!joined.empty())
            joined += '\x01';
        joined += item;
    }
    // The list knows how much of the word is typed, and follows the typing from there.
    FEditor->SendScintilla(QsciScintilla::SCI_AUTOCSHOW, static_cast<unsigned long>(typedLength),
                           joined.c_str());
    return true;
}

void TCompleter::CharAdded(int character) {
    if (FEditor->isReadOnly())
        return;
    if (character == '$' || character == '>' || character == '\'' || character == '"' ||
        (character < 128 && IsWordChar(char(character))))
        Complete(false);
    else if (character == '(')
        FEditor->SendScintilla(QsciScintilla::SCI_AUTOCCANCEL);
}

void TCompleter::Chosen(const QString& text) {
    // Scintilla has put the item in; a method gets its parenthesis and its parameters' tip.
    if (FKind != TCompletion::ckMethods)
        return;
    const std::string tip = MethodTip(FromQString(text));
    FEditor->SendScintilla(QsciScintilla::SCI_ADDTEXT, 1UL, "(");
    if (!tip.empty())
        FEditor->SendScintilla(QsciScintilla::SCI_CALLTIPSHOW,
                               static_cast<unsigned long>(FEditor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)),
                               tip.c_str());
}
