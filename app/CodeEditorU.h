// The editors of the window: a fixed-pitch font, a line-number margin and, where asked, PHP
// highlighting inside plain text.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <string>

class TCodeEditor : public QsciScintilla {
    Q_OBJECT
public:
    TCodeEditor(bool phpHighlighting, bool readOnly, QWidget* parent = nullptr);

    // The editor's lines joined by "\r\n", without a break after the last one.
    std::string Text() const;
    // Replaces the content with these bytes, NUL bytes included.
    void SetBytes(const std::string& bytes);
    void Clear();
    // Replaces the content with the text; like SetBytes, shows its beginning.
    void setText(const QString& text) override;

    // Marks a line (counted from 1) as holding an error, the text shown below it; lines the
    // editor does not have are left alone.
    void MarkError(int line, const QString& text);
    void ClearErrors();
    // Puts the cursor at the start of a line (counted from 1) and shows it.
    void GoToLine(int line);

private:
    void UpdateMarginWidth();
    void ScrollHome();
};
