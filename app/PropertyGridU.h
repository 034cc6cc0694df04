// The properties inspector: a two-column grid of keys and values with the inspector's rules.
#pragma once

#include "run/TemplateRunU.h"

#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

class TPropertiesInspector : public QTableWidget {
    Q_OBJECT
public:
    explicit TPropertiesInspector(QWidget* parent = nullptr);

    // The row count with the title row, as the inspector counts it: at least 2.
    int RowCount() const { return rowCount() + 1; }
    // Every shown row, the empty one of an empty inspector included.
    std::vector<TPropertyRow> Rows() const;
    // The properties as "key=value" lines; rows with neither key nor value are no property.
    std::vector<std::string> Lines() const;
    // Replaces the rows with the lines. A repeated key (ignoring case) throws the duplicate-key
    // error; the lines before it stay.
    void SetLines(const std::vector<std::string>& lines);

    // Adds "NewProp" + the row count = "NewValue" (into an empty current row, else appended).
    // Throws the duplicate-key error when that key exists.
    void AddProperty();
    // Deletes the current row; the inspector keeps at least one row.
    void DeleteCurrentRow();
    // Sets a row's key and value, enforcing the key rules (throws on a broken rule).
    void SetRow(int row, const std::string& key, const std::string& value);

    // Sizes the Name column to its names (until the user sizes it by hand).
    void FitNameColumn();
    // The Name column's width as the user set it (by hand, or remembered from the last
    // session); it is then kept.
    void SetNameColumnWidth(int width);
    bool NameColumnSizedByUser() const { return FUserSizedNames; }

    std::string Key(int row) const;
    std::string Value(int row) const;

    // Receives the error of an edit that broke a key rule (the edit is undone).
    std::function<void(std::exception_ptr)> OnError;

signals:
    void Changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    // Tab on the last cell (Shift+Tab on the first) leaves the grid instead of wrapping.
    bool focusNextPrevChild(bool next) override;

private:
    void CheckKey(int row, const std::string& key) const;
    void EnsureOneRow();
    void InsertEmptyRow(int at);
    void ItemChanged(QTableWidgetItem* item);
    void CurrentChanged(int row, int oldRow);
    void Snapshot(int row);
    // Puts the current row back as it was when it became current; false when there is no such
    // state (no current row, or one the program replaced).
    bool RestoreSnapshot();

    // Marks a name that is no PHP variable name: it works, read as ${'name'}.
    void MarkName(int row);

    bool FUpdating = false;
    bool FUserSizedNames = false;
    int FSnapshotRow = -1;
    QString FSnapshotKey;
    QString FSnapshotValue;
};
