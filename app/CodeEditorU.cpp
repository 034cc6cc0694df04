#include "app/CodeEditorU.h"

#include "app/TextConvU.h"
#include "base/SysUtilsU.h"

#include <Qsci/qscilexerhtml.h>
#include <QColor>
#include <QFontDatabase>

#include <algorithm>

namespace {
// The marker of an error line; 0 and up to 24 are free for the editor's own use.
const int kErrorMarker = 1;
} // namespace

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
    // Scintilla's fixed scroll width shows a horizontal scroll bar under every editor even when
    // nothing is wider than it, a strip along the window's bottom edge; the width follows the
    // widest line shown instead.
    setScrollWidth(1);
    setScrollWidthTracking(true);
    // Errors of a run: a mark in the margin and the message boxed below the line.
    markerDefine(QsciScintilla::Circle, kErrorMarker);
    setMarkerBackgroundColor(QColor(0xd0, 0x30, 0x30), kErrorMarker);
    setMarkerForegroundColor(QColor(0xd0, 0x30, 0x30), kErrorMarker);
    setMarginType(1, QsciScintilla::SymbolMargin);
    setMarginWidth(1, 12);
    setMarginMarkerMask(1, 1 << kErrorMarker);
    setAnnotationDisplay(QsciScintilla::AnnotationBoxed);
    connect(this, &QsciScintilla::linesChanged, this, &TCodeEditor::UpdateMarginWidth);
    UpdateMarginWidth();
}

void TCodeEditor::MarkError(int line, const QString& text) {
    if (line < 1 || line > lines())
        return;
    if (!(markersAtLine(line - 1) & (1 << kErrorMarker)))
        markerAdd(line - 1, kErrorMarker);
    const QString before = annotation(line - 1);
    annotate(line - 1, before.isEmpty() ? text : before + QLatin1Char('\n') + text, 0);
}

void TCodeEditor::ClearErrors() {
    markerDeleteAll(kErrorMarker);
    clearAnnotations();
}

void TCodeEditor::GoToLine(int line) {
    setCursorPosition(std::max(0, line - 1), 0);
    ensureLineVisible(std::max(0, line - 1));
    setFocus();
}

void TCodeEditor::UpdateMarginWidth() {
    setMarginWidth(0, QString(QString::number(lines()).size() + 1, QLatin1Char('9')));
}

std::string TCodeEditor::Text() const { return EditorLineBreaks(FromQString(text())); }

void TCodeEditor::SetBytes(const std::string& bytes) {
    const bool wasReadOnly = isReadOnly();
    setReadOnly(false);
    SendScintilla(SCI_CLEARALL);
    if (!bytes.empty())
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
    setReadOnly(wasReadOnly);
    UpdateMarginWidth();
    ScrollHome();
}

void TCodeEditor::Clear() { SetBytes(std::string()); }

void TCodeEditor::setText(const QString& text) {
    QsciScintilla::setText(text);
    ScrollHome();
}

void TCodeEditor::ScrollHome() {
    // Scintilla keeps the horizontal offset of the old text when the whole text is replaced, so
    // a new text would open scrolled to the old one's columns.
    SendScintilla(SCI_GOTOPOS, 0UL);
    SendScintilla(SCI_SETXOFFSET, 0UL);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, 0UL);
    // Tracking only ever widens: start again from the new text's lines.
    setScrollWidth(1);
}
