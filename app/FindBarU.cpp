/*
 * Builds a bar of three rows (find, replace, go to line) and connects its fields and buttons to
 * actions on whichever editor the Editor callback returns at the moment of acting. SetMode chooses
 * which rows show, and ShowFind and ShowGoToLine fill and focus the fields before the user types.
 * FindNext starts each search with findFirst on the editor. ReplaceNext replaces only a selection
 * equal to the search text, and ReplaceAll loops on findNext inside one undo action. Each action
 * returns quietly when Editor is unset or gives null, and results go to lblStatus.
 */
#include "app/FindBarU.h"

#include "app/CodeEditorU.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives the button an object name so it can be looked up by name. It is not auto-default, so it
// never takes the default-button role that Return would press.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFindBar::TFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlFind"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    FFindRow = new QWidget(this);
    auto* findRow = new QHBoxLayout(FFindRow);
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->addWidget(new QLabel(QStringLiteral("Find:"), FFindRow));
    edtFind = new QLineEdit(FFindRow);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    findRow->addWidget(edtFind, 1);
    auto* next = Button(FFindRow, "btnFindNext", QStringLiteral("Next"));
    auto* previous = Button(FFindRow, "btnFindPrevious", QStringLiteral("Previous"));
    chkMatchCase = new QCheckBox(QStringLiteral("Match case"), FFindRow);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    findRow->addWidget(next);
    findRow->addWidget(previous);
    findRow->addWidget(chkMatchCase);
    lblStatus = new QLabel(FFindRow);
    lblStatus->setObjectName(QStringLiteral("lblFindStatus"));
    findRow->addWidget(lblStatus);
    auto* close = new QToolButton(FFindRow);
    close->setObjectName(QStringLiteral("btnCloseFind"));
    // The multiplication sign serves as the close glyph; Esc does the same through keyPressEvent.
    close->setText(QStringLiteral("\u00d7"));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    findRow->addWidget(close);
    layout->addWidget(FFindRow);

    FReplaceRow = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(FReplaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->addWidget(new QLabel(QStringLiteral("Replace:"), FReplaceRow));
    edtReplace = new QLineEdit(FReplaceRow);
    edtReplace->setObjectName(QStringLiteral("edtReplace"));
    replaceRow->addWidget(edtReplace, 1);
    auto* replace = Button(FReplaceRow, "btnReplace", QStringLiteral("Replace"));
    auto* replaceAll = Button(FReplaceRow, "btnReplaceAll", QStringLiteral("Replace All"));
    replaceRow->addWidget(replace);
    replaceRow->addWidget(replaceAll);
    layout->addWidget(FReplaceRow);

    FLineRow = new QWidget(this);
    auto* lineRow = new QHBoxLayout(FLineRow);
    lineRow->setContentsMargins(0, 0, 0, 0);
    lineRow->addWidget(new QLabel(QStringLiteral("Go to line:"), FLineRow));
    edtLine = new QLineEdit(FLineRow);
    edtLine->setObjectName(QStringLiteral("edtGoToLine"));
    // The validator takes 1 to 2^30 (1073741824), which is more than any editor's line count, so
    // GoToLine still checks the number against editor->lines().
    edtLine->setValidator(new QIntValidator(1, 1 << 30, edtLine));
    lineRow->addWidget(edtLine, 1);
    layout->addWidget(FLineRow);

    // Return in each field does what its main button does. Return in the line field hides the bar
    // only when the line exists, so a bad number stays there to be corrected.
    connect(edtFind, &QLineEdit::returnPressed, this, [this] { FindNext(true); });
    connect(edtReplace, &QLineEdit::returnPressed, this, [this] { ReplaceNext(); });
    connect(edtLine, &QLineEdit::returnPressed, this, [this] {
        if (GoToLine())
            hide();
    });
    connect(next, &QPushButton::clicked, this, [this] { FindNext(true); });
    connect(previous, &QPushButton::clicked, this, [this] { FindNext(false); });
    connect(replace, &QPushButton::clicked, this, [this] { ReplaceNext(); });
    connect(replaceAll, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    // The bar starts hidden and appears only through ShowFind or ShowGoToLine, which both pass
    // through SetMode.
    hide();
}

// The replace row needs find mode as well, and the line row shows only outside it: SetMode(false,
// true) shows just the line row. The status is cleared so that an old "Not found" does not linger.
void TFindBar::SetMode(bool find, bool replace) {
    FFindRow->setVisible(find);
    FReplaceRow->setVisible(find && replace);
    FLineRow->setVisible(!find);
    lblStatus->clear();
    show();
}

void TFindBar::ShowFind(bool replace) {
    TCodeEditor* editor = Editor ? Editor() : nullptr;
    // Asks for the replace row only for a writable editor; a read-only editor opens as plain find.
    SetMode(true, replace && editor && !editor->isReadOnly());
    if (editor) {
        QString start = editor->selectedText();
        // A selection that spans lines cannot go into the one-line find field, so the word at the
        // cursor is used instead. When there is no such word either, the field keeps its previous
        // text.
        if (start.isEmpty() || start.contains(QLatin1Char('\n'))) {
            int line = 0, index = 0;
            editor->getCursorPosition(&line, &index);
            start = editor->wordAtLineIndex(line, index);
        }
        if (!start.isEmpty())
            edtFind->setText(start);
    }
    // All the text is selected so that typing replaces the prefilled text.
    edtFind->setFocus();
    edtFind->selectAll();
}

void TFindBar::ShowGoToLine() {
    SetMode(false, false);
    TCodeEditor* editor = Editor ? Editor() : nullptr;
    if (editor) {
        int line = 0, index = 0;
        editor->getCursorPosition(&line, &index);
        // getCursorPosition counts lines from 0, while the field shows them from 1; the
        // placeholder gives the valid range, for example "1 to 120".
        edtLine->setText(QString::number(line + 1));
        edtLine->setPlaceholderText(QStringLiteral("1 to %1").arg(editor->lines()));
    }
    edtLine->setFocus();
    edtLine->selectAll();
}

bool TFindBar::FindNext(bool forward) {
    TCodeEditor* editor = Editor ? Editor() : nullptr;
    const QString text = edtFind->text();
    if (!editor || text.isEmpty())
        return false;
    // A line and index of -1 make findFirst start at the current position, which is the end of any
    // selection, so a forward search moves past the match found last.
    int line = -1, index = -1;
    if (!forward && editor->hasSelectedText()) {
        // Backwards from the start of the occurrence found last.
        int lineTo = 0, indexTo = 0;
        editor->getSelection(&line, &index, &lineTo, &indexTo);
    }
    // The arguments are: no regular expression, case as the checkbox says, not whole words, wrap
    // around, the direction, the start, and show (select) the match.
    const bool found = editor->findFirst(text, false, chkMatchCase->isChecked(), false, true,
                                         forward, line, index, true);
    lblStatus->setText(found ? QString() : QStringLiteral("Not found"));
    return found;
}

void TFindBar::ReplaceNext() {
    TCodeEditor* editor = Editor ? Editor() : nullptr;
    if (!editor || editor->isReadOnly())
        return;
    const Qt::CaseSensitivity cs = chkMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Replaces only when the selection is the text searched for, compared with the same case rule.
    // A first press after typing a new search text therefore only finds, and the next press
    // replaces.
    if (editor->hasSelectedText() && editor->selectedText().compare(edtFind->text(), cs) == 0)
        editor->replace(edtReplace->text());
    FindNext(true);
}

int TFindBar::ReplaceAll() {
    TCodeEditor* editor = Editor ? Editor() : nullptr;
    const QString text = edtFind->text();
    if (!editor || editor->isReadOnly() || text.isEmpty())
        return 0;
    int count = 0;
    // Grouping the edits into one undo action makes a single Undo revert all replacements
    // together.
    editor->beginUndoAction();
    // From the top, without wrapping, so that a replacement holding the text is not found again.
    bool found = editor->findFirst(text, false, chkMatchCase->isChecked(), false, false, true, 0, 0,
                                   false);
    // findNext repeats the findFirst search from where the last match ended. Because wrapping is
    // off, the loop stops at the end of the document.
    while (found) {
        editor->replace(edtReplace->text());
        ++count;
        found = editor->findNext();
    }
    editor->endUndoAction();
    // Reports the count even when it is zero, for example "0 replaced".
    lblStatus->setText(QStringLiteral("%1 replaced").arg(count));
    return count;
}

bool TFindBar::GoToLine() {
    TCodeEditor* editor = Editor ? Editor() : nullptr;
    bool ok = false;
    // toInt fails on an empty field, and ok stays false.
    const int line = edtLine->text().toInt(&ok);
    // A missing editor gives the same message as a bad number.
    if (!editor || !ok || line < 1 || line > editor->lines()) {
        lblStatus->setText(QStringLiteral("No such line"));
        return false;
    }
    editor->GoToLine(line);
    return true;
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
    // Esc closes the bar and hands focus back to the editor so typing goes on there; other keys
    // get the default handling.
    if (event->key() == Qt::Key_Escape) {
        hide();
        if (TCodeEditor* editor = Editor ? Editor() : nullptr)
            editor->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}
