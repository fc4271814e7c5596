#pragma once
#include <QTreeWidget>
#include <functional>

// The header behaviour of every report list: movable columns, no divider double click that
// would size a column to its contents, and a call whenever the user resized or moved a column.
void SetUpReportHeader(QTreeView* view, std::function<void()> changed);

// The plain report list of the windows that do not use the owner-data list view. It tells its
// owner that the user changed the columns (so their widths and order are saved at the owner's
// next save) and refuses the divider double click that would size a column to its contents.
class CColumnListCtrl : public QTreeWidget {
    Q_OBJECT
  public:
    explicit CColumnListCtrl(QWidget* parent = nullptr);

    // Set when a column was resized or moved; the owner clears it when it saves.
    bool ColumnsChanged() const { return m_columnsChanged; }
    void SetColumnsChanged(bool changed) { m_columnsChanged = changed; }

  private:
    bool m_columnsChanged = false;
};
