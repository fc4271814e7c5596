#pragma once
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <string>

class CColumnListCtrl;
class QHeaderView;

// The header behaviour of every report list: movable columns, no divider double click that
// would size a column to its contents, and a call whenever the user resized or moved a column.
void SetUpReportHeader(QTreeView* view, std::function<void()> changed);

// The list's background (where no row paints) in a colour of the colour store, repainted.
void SetListBackground(QAbstractItemView* list, uint32_t colorRef);

// A list's stored columns: the widths by column (widthKey + "A" for column 0, "B" for 1, ...)
// and the header's order array (orderKey + "A": the column shown first, ...). Used only when
// every key of both is set and the order names each column once, and, with negativeWidthUnset,
// no width is negative; false when they were not used.
bool LoadStoredColumns(QHeaderView& header, const std::string& widthKey,
                       const std::string& orderKey, int columns, bool negativeWidthUnset = false);
void SaveStoredColumns(const QHeaderView& header, const std::string& widthKey,
                       const std::string& orderKey, int columns);

// Rows drawn by the list's owner, one row at a time (a fixed owner-drawn list): the list fills
// nothing itself but the background where no row is.
class IListRowPainter {
  public:
    virtual ~IListRowPainter() = default;
    // Once before the rows of one paint and once after them, so that what a paint reads for many
    // rows can be gathered once.
    virtual void BeginRows(CColumnListCtrl& /*list*/) {}
    virtual void DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                         bool selected) = 0;
    virtual void EndRows(CColumnListCtrl& /*list*/) {}
};

// The report list of the windows: the header rules above, full-row selection over any model,
// and a flag the owner reads when it saves: set when the user resized or moved a column.
class CColumnListCtrl : public QTreeView {
    Q_OBJECT
  public:
    explicit CColumnListCtrl(QWidget* parent = nullptr);

    // Set when a column was resized or moved; the owner clears it when it saves.
    bool ColumnsChanged() const { return m_columnsChanged; }
    void SetColumnsChanged(bool changed) { m_columnsChanged = changed; }

    // Null: the rows are drawn by the view.
    void SetRowPainter(IListRowPainter* painter) { m_rowPainter = painter; }
    // A column's cell in viewport coordinates (the header's position, the row's height).
    QRect CellRect(int row, int column) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

  private:
    bool m_columnsChanged = false;
    IListRowPainter* m_rowPainter = nullptr;
};
