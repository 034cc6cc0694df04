// Completion in the template editor: what to offer where the user types, from the template API,
// the project's properties and, once a schema was read, its table names. Plain functions of the
// line being typed, so they are quick on every keystroke and testable without an editor.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QsciScintilla;

struct TCompletionSource {
    // The property names, as the inspector holds them.
    std::vector<std::string> Properties;
    // The tables and views of the schema read last, in the model's order; empty without one.
    std::vector<std::string> Tables;
};

struct TCompletion {
    enum TKind { ckNone, ckMethods, ckVariables, ckTables, ckKeys, ckPropertyNames };
    TKind Kind = ckNone;
    // Where, in the line, the word being completed starts: the chosen item replaces the text
    // from there to the cursor.
    size_t Start = 0;
    // What matches the word typed so far (its beginning, ignoring case), in order.
    std::vector<std::string> Items;
};

// What to offer at the end of `line`, the text of the current line before the cursor.
TCompletion CompleteAt(std::string_view line, const TCompletionSource& source);

// The template API's methods of $DB with their parameters ("Fields($table)") and what they give.
struct TApiMethod {
    const char* Name;
    const char* Parameters;
    const char* Description;
};
const std::vector<TApiMethod>& ApiMethods();

// The call tip of a method: "Fields($table): the table's columns, in column order"; empty for a
// name that is no method.
std::string MethodTip(std::string_view name);

// Completion bound to a template editor: a list as the user types where something fits,
// Complete(true) on request (Ctrl+Space), and a method's parameters as a tip once one is chosen.
class TCompleter : public QObject {
    Q_OBJECT
public:
    // `source` is asked each time: the properties and the schema change as the user works.
    TCompleter(QsciScintilla* editor, std::function<TCompletionSource()> source);

    // Shows what fits the cursor's place; false when nothing does. Unrequested, a list opens
    // only after the characters that start a place ("$", "->", "('", "['") or inside a word
    // after one of them.
    bool Complete(bool requested);

private:
    void CharAdded(int character);
    void Chosen(const QString& text);

    QsciScintilla* FEditor;
    std::function<TCompletionSource()> FSource;
    int FKind = 0;
};
