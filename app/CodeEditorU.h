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

private:
    void UpdateMarginWidth();
    void ScrollHome();
};
