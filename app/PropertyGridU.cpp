/*
 * A two-column key and value grid that checks each key against the other rows, marks names that
 * are not PHP variable names, and sizes the name column to fit its names. Changes made by the
 * program run under a TUpdating guard on FUpdating, so the itemChanged and currentCellChanged
 * handlers skip them, while user edits go through ItemChanged, which undoes a refused name and
 * passes the error to OnError. When a row becomes current, its key and value are saved as a
 * snapshot (FSnapshotRow, FSnapshotKey, FSnapshotValue), and Esc puts them back. The grid keeps at
 * least one row and emits Changed after its content changes.
 */
#include "app/PropertyGridU.h"

#include "app/TextConvU.h"
#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"
#include "run/TemplateRunU.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>

namespace {

// Changes made by the program are not edits to check.
class TUpdating {
public:
    // The guard saves the flag's old value and restores it, instead of clearing it, so guards can
    // nest. For example, SetRow's guard covers MarkName's and FitNameColumn's, and the outer true
    // survives the inner ones ending.
    explicit TUpdating(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    ~TUpdating() { FFlag = FOld; }

private:
    bool& FFlag;
    bool FOld;
};

} // namespace

// The handlers are connected only after the setup, so the first empty row and the initial widths
// trigger none of them.
TPropertiesInspector::TPropertiesInspector(QWidget* parent) : QTableWidget(0, 2, parent) {
    setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    verticalHeader()->hide();
    setColumnWidth(0, 71);
    setColumnWidth(1, 97);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    // A width the user sets by hand stays.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        // Only a drag with the mouse over the header counts as sizing by hand. Widths set by
        // FitNameColumn run under the guard and are ignored.
        if (section == 0 && !FUpdating && horizontalHeader()->underMouse())
            FUserSizedNames = true;
    });
    setSelectionMode(QAbstractItemView::SingleSelection);
    EnsureOneRow();
    connect(this, &QTableWidget::itemChanged, this, &TPropertiesInspector::ItemChanged);
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int oldRow, int) { CurrentChanged(row, oldRow); });
}

std::string TPropertiesInspector::Key(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it ? FromQString(it->text()) : std::string();
}

std::string TPropertiesInspector::Value(int row) const {
    const QTableWidgetItem* it = item(row, 1);
    return it ? FromQString(it->text()) : std::string();
}

std::vector<TPropertyRow> TPropertiesInspector::Rows() const {
    std::vector<TPropertyRow> rows;
    for (int r = 0; r < rowCount(); ++r)
        rows.push_back({Key(r), Value(r)});
    return rows;
}

std::vector<std::string> TPropertiesInspector::Lines() const {
    std::vector<std::string> lines;
    // A row with only a value gives "=value", and a row with only a key gives "key=".
    for (const auto& row : Rows())
        if (!row.Key.empty() || !row.Value.empty())
            lines.push_back(row.Key + "=" + row.Value);
    return lines;
}

// Row -1 checks the key against every row. Otherwise the row itself is left out, so setting a row
// to its own key again does not count as a duplicate.
void TPropertiesInspector::CheckKey(int row, const std::string& key) const {
    std::vector<std::string> others;
    for (int r = 0; r < rowCount(); ++r)
        if (r != row)
            others.push_back(Key(r));
    CheckPropertyKey(key, others);
}

void TPropertiesInspector::SetRow(int row, const std::string& key, const std::string& value) {
    // The check comes before any change, so a refused key throws with the row untouched.
    CheckKey(row, key);
    TUpdating updating(FUpdating);
    setItem(row, 0, new QTableWidgetItem(ToQString(key)));
    setItem(row, 1, new QTableWidgetItem(ToQString(value)));
    MarkName(row);
    FitNameColumn();
    // What the program sets is no edit for Esc to undo.
    if (row == FSnapshotRow)
        Snapshot(row);
    emit Changed();
}

void TPropertiesInspector::InsertEmptyRow(int at) {
    TUpdating updating(FUpdating);
    insertRow(at);
    setItem(at, 0, new QTableWidgetItem());
    setItem(at, 1, new QTableWidgetItem());
}

void TPropertiesInspector::EnsureOneRow() {
    if (rowCount() == 0)
        InsertEmptyRow(0);
}

void TPropertiesInspector::SetLines(const std::vector<std::string>& lines) {
    {
        // The grid is emptied under the guard, so CurrentChanged neither drops rows nor takes
        // snapshots meanwhile. FSnapshotRow is set to -1 so the SetRow calls below do not snapshot
        // half-filled rows.
        TUpdating updating(FUpdating);
        setRowCount(0);
        FSnapshotRow = -1;
    }
    try {
        for (const auto& line : lines) {
            // The key ends at the first '=': "a=b=c" gives key "a" and value "b=c". A line with no
            // '=' is all key, because substr(0, npos) takes the whole string, and its value is
            // empty.
            size_t eq = line.find('=');
            const std::string key = line.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
            // Checking before the insert means a duplicate throws without leaving an empty row
            // behind.
            CheckKey(-1, key);
            const int row = rowCount();
            InsertEmptyRow(row);
            SetRow(row, key, value);
        }
    } catch (...) {
        // The rows read before the failing line stay. The grid still gets its one row, a fresh
        // snapshot and a Changed signal, and then the error goes on to the caller.
        EnsureOneRow();
        Snapshot(currentRow());
        emit Changed();
        throw;
    }
    EnsureOneRow();
    // Rows filled by the program count as they are now, also for a row already current.
    Snapshot(currentRow());
    emit Changed();
}

void TPropertiesInspector::AddProperty() {
    // RowCount includes the title row, so a grid showing one row proposes "NewProp2". The check
    // against every row runs before any row is chosen or inserted.
    const std::string key = "NewProp" + std::to_string(RowCount());
    CheckKey(-1, key);
    // A grid always has a current row: without a selection it is the first.
    int row = currentRow() < 0 ? 0 : currentRow();
    // The current row is reused only when both its key and its value are empty; otherwise a row is
    // appended at the end.
    if (!(Key(row).empty() && Value(row).empty())) {
        row = rowCount();
        InsertEmptyRow(row);
    }
    SetRow(row, key, "NewValue");
    setCurrentCell(row, 0);
    // The new name is what the user types next.
    setFocus();
    editItem(item(row, 0));
}

void TPropertiesInspector::FitNameColumn() {
    if (FUserSizedNames)
        return;
    TUpdating updating(FUpdating);
    // Example: a size hint of 150 gives 162. In a viewport 180 wide the cap is max(71, 120) = 120,
    // so the width is 120. In a viewport 300 wide the cap is 200, so the width stays 162.
    const int fitted = qMax(71, sizeHintForColumn(0) + 12);
    // The value keeps room of its own in a narrow inspector.
    setColumnWidth(0, qMin(fitted, qMax(71, viewport()->width() * 2 / 3)));
}

void TPropertiesInspector::SetNameColumnWidth(int width) {
    TUpdating updating(FUpdating);
    // After this, FitNameColumn leaves the column alone.
    FUserSizedNames = true;
    setColumnWidth(0, width);
}

void TPropertiesInspector::MarkName(int row) {
    QTableWidgetItem* it = item(row, 0);
    if (!it)
        return;
    const std::string key = FromQString(it->text());
    // PhpVariable writes a plain name as "$name"; any other form is no PHP variable name.
    const std::string variable = PhpVariable(key);
    // An empty key is never marked. Otherwise the name counts as plain only when PhpVariable
    // returns it with exactly one leading '$' added, such as "name" turned into "$name" (5
    // characters against 4).
    const bool plain = key.empty() || (variable.size() == key.size() + 1 && variable[0] == '$');
    TUpdating updating(FUpdating);
    // A default QBrush puts back the style's normal colour for a name that was marked before.
    it->setForeground(plain ? QBrush() : QBrush(QColor(0xb0, 0x30, 0x00)));
    it->setToolTip(plain ? QString()
                         : QStringLiteral("Not a PHP variable name: the template reads it as "
                                          "${'%1'} or $Properties['%1']")
                               .arg(it->text()));
}

bool TPropertiesInspector::focusNextPrevChild(bool next) {
    const int row = currentRow(), column = currentColumn();
    // Forwards, the end is the last row's last column. Backwards, it is the first cell, or no
    // current cell at all, where the row and column are -1.
    const bool atEnd = next ? row == rowCount() - 1 && column == columnCount() - 1
                            : row <= 0 && column <= 0;
    if (atEnd || rowCount() == 0)
        return QWidget::focusNextPrevChild(next);
    return QTableWidget::focusNextPrevChild(next);
}

void TPropertiesInspector::DeleteCurrentRow() {
    int row = currentRow();
    if (row < 0)
        return;
    {
        TUpdating updating(FUpdating);
        // When the last row is deleted, the row above is made current first, so a row stays
        // current. This runs under the guard, so CurrentChanged does not drop the row being
        // deleted.
        if (row == rowCount() - 1 && rowCount() > 1)
            setCurrentCell(row - 1, currentColumn() < 0 ? 0 : currentColumn());
        removeRow(row);
        // Deleting the only row leaves a new empty one.
        EnsureOneRow();
        // The row that takes the deleted one's place became current without a change event.
        Snapshot(currentRow());
    }
    emit Changed();
}

void TPropertiesInspector::ItemChanged(QTableWidgetItem* changed) {
    if (FUpdating || !changed)
        return;
    const int row = changed->row();
    // The name is marked and the column fitted before the check, so this runs for a refused name
    // as well.
    if (changed->column() == 0) {
        MarkName(row);
        FitNameColumn();
    }
    if (changed->column() == 0) {
        try {
            CheckKey(row, FromQString(changed->text()));
        } catch (...) {
            // The refused edit is undone, then reported.
            {
                TUpdating updating(FUpdating);
                // The name goes back to the snapshot only when this row is the one snapshotted;
                // otherwise it is cleared. The value is not touched.
                changed->setText(row == FSnapshotRow ? FSnapshotKey : QString());
            }
            // A refused edit emits no Changed, whether or not anyone receives the error.
            if (OnError)
                OnError(std::current_exception());
            return;
        }
    }
    emit Changed();
}

void TPropertiesInspector::Snapshot(int row) {
    FSnapshotRow = row;
    // A row of -1 or a missing item gives empty text.
    FSnapshotKey = row >= 0 && item(row, 0) ? item(row, 0)->text() : QString();
    FSnapshotValue = row >= 0 && item(row, 1) ? item(row, 1)->text() : QString();
}

void TPropertiesInspector::CurrentChanged(int row, int oldRow) {
    if (FUpdating)
        return;
    const bool sameRow = row == oldRow;
    // An empty row is dropped only when it is actually left, still exists, and is not the grid's
    // only row.
    if (oldRow >= 0 && oldRow != row && oldRow < rowCount() && rowCount() > 1 &&
        Key(oldRow).empty() && Value(oldRow).empty()) {
        // An empty row is dropped as soon as another row becomes current.
        TUpdating updating(FUpdating);
        removeRow(oldRow);
        // Removing a row above the new one shifts it up: leaving row 2 for row 4 makes the new
        // current row 3.
        if (row > oldRow)
            --row;
    }
    // Moving to the other cell of the row keeps the row's state from when it became current, so
    // Esc undoes the edits of both its name and its value.
    if (!sameRow || row != FSnapshotRow)
        Snapshot(row);
}

bool TPropertiesInspector::RestoreSnapshot() {
    const int row = currentRow();
    // There is nothing to restore when no row is current or the snapshot belongs to another row.
    if (row < 0 || row != FSnapshotRow || !item(row, 0) || !item(row, 1))
        return false;
    if (item(row, 0)->text() == FSnapshotKey && item(row, 1)->text() == FSnapshotValue)
        return true; // nothing to undo, and nothing changed
    {
        TUpdating updating(FUpdating);
        item(row, 0)->setText(FSnapshotKey);
        item(row, 1)->setText(FSnapshotValue);
    }
    emit Changed();
    return true;
}

void TPropertiesInspector::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The base call runs first, so the editor has closed and dropped its typing before the row's
    // cells are restored.
    QTableWidget::closeEditor(editor, hint);
    // Esc in a cell's editor drops the typing and, as Esc on the grid does, undoes the row.
    if (hint == QAbstractItemDelegate::RevertModelCache)
        RestoreSnapshot();
}

void TPropertiesInspector::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int row = currentRow();
    switch (event->key()) {
    case Qt::Key_Insert:
        // Insert puts an empty row at the current position, pushing the current row down, but only
        // when the current row has a key. The new row becomes current.
        if (row >= 0 && !Key(row).empty()) {
            InsertEmptyRow(row);
            setCurrentCell(row, 0);
            emit Changed();
        }
        return;
    case Qt::Key_Down:
        if (ctrl) {
            setCurrentCell(rowCount() - 1, qMax(0, currentColumn()));
            return;
        }
        // Down on the last row appends an empty row only when that row has a key. With an empty
        // last row the key is swallowed, so this path never stacks empty rows.
        if (row == rowCount() - 1 && row >= 0) {
            if (!Key(row).empty()) {
                InsertEmptyRow(rowCount());
                setCurrentCell(rowCount() - 1, qMax(0, currentColumn()));
                emit Changed();
            }
            return;
        }
        break;
    case Qt::Key_Up:
        if (ctrl) {
            setCurrentCell(0, qMax(0, currentColumn()));
            return;
        }
        break;
    case Qt::Key_Delete:
        if (ctrl) {
            DeleteCurrentRow();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Esc reaches QTableWidget only when there is no snapshot to restore.
        if (RestoreSnapshot())
            return;
        break;
    default:
        break;
    }
    // Keys not handled above keep the table's normal navigation and editing.
    QTableWidget::keyPressEvent(event);
}
