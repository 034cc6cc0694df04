#include "app/CodeEditorU.h"

#include "app/TextConvU.h"
#include "model/SysUtilsU.h"

#include <Qsci/qscilexerhtml.h>
#include <QFontDatabase>

TCodeEditor::TCodeEditor(bool phpHighlighting, bool readOnly, QWidget* parent)
    : QsciScintilla(parent) {
    setUtf8(true);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(font);
    if (phpHighlighting) {
        auto* lexer = new QsciLexerHTML(this);
        lexer->setDefaultFont(font);
        lexer->setFont(font);
        setLexer(lexer);
    }
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginsFont(font);
    setTabWidth(4);
    setIndentationsUseTabs(true);
    setEolMode(QsciScintilla::EolWindows);
    setReadOnly(readOnly);
    connect(this, &QsciScintilla::linesChanged, this, &TCodeEditor::UpdateMarginWidth);
    UpdateMarginWidth();
}

void TCodeEditor::UpdateMarginWidth() {
    setMarginWidth(0, QString(QString::number(lines()).size() + 1, QLatin1Char('9')));
}

std::string TCodeEditor::Text() const { return NormalizeLineBreaks(FromQString(text())); }

void TCodeEditor::SetBytes(const std::string& bytes) {
    const bool wasReadOnly = isReadOnly();
    setReadOnly(false);
    SendScintilla(SCI_CLEARALL);
    if (!bytes.empty())
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
    setReadOnly(wasReadOnly);
    UpdateMarginWidth();
}

void TCodeEditor::Clear() { SetBytes(std::string()); }
