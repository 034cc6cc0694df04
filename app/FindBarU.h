// The bar below the pages that finds and replaces text in an editor, or goes to a line: it stays
// open while the user works, as editors people know do, instead of a dialog in the way.
#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCodeEditor;

class TFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TFindBar(QWidget* parent = nullptr);

    // The editor the bar works on when it acts: the one of the page in front.
    std::function<TCodeEditor*()> Editor;

    // Opens the bar for finding (replace: with the replace field, in an editor that may be
    // changed), the selection or the word at the cursor as the text to find.
    void ShowFind(bool replace);
    // Opens the bar for a line number.
    void ShowGoToLine();
    // Finds the next (or previous) occurrence; false when there is none. Wraps around.
    bool FindNext(bool forward = true);
    // Replaces the found occurrence and finds the next one.
    void ReplaceNext();
    // Replaces every occurrence in the editor as one undo step; the count.
    int ReplaceAll();
    // Goes to the line typed; false when it is no line of the editor.
    bool GoToLine();

    QLineEdit* edtFind;
    QLineEdit* edtReplace;
    QLineEdit* edtLine;
    QCheckBox* chkMatchCase;
    QLabel* lblStatus;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetMode(bool find, bool replace);
    QWidget* FFindRow;
    QWidget* FReplaceRow;
    QWidget* FLineRow;
};
