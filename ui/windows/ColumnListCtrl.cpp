/*
 * Turns tree views into flat report lists, keeps their column layout in the settings store and
 * lets an owner draw the rows. CColumnListCtrl passes its header through SetUpReportHeader, whose
 * callback raises the flag that tells the owner to save. A row painter, when set, replaces the
 * view's own row drawing, bracketed by BeginRows and EndRows. Loading and saving share one key
 * scheme, so the two must change together.
 */
#include "ui/windows/ColumnListCtrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "core/SettingsStore.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/WindowPlacement.h"

void SetUpReportHeader(QTreeView* view, std::function<void()> changed) {
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    QHeaderView* head = view->header();
    head->setSectionsMovable(true);
    head->setStretchLastSection(false);
    // The tree view sizes a column to its contents on a divider double click; these lists never do.
    QObject::disconnect(head, &QHeaderView::sectionHandleDoubleClicked, view, nullptr);
    // A new width shifts the columns after it, so the whole viewport is repainted, not just one
    // section.
    QObject::connect(head, &QHeaderView::sectionResized, view, [view, changed] {
        view->viewport()->update();
        changed();
    });
    QObject::connect(head, &QHeaderView::sectionMoved, view, changed);
}

void SetListBackground(QAbstractItemView* list, uint32_t colorRef) {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, ui::ToQColor(colorRef));
    list->setPalette(palette);
    list->viewport()->update();
}

namespace {

std::string Key(const std::string& prefix, int column) {
    return prefix + static_cast<char>('A' + column);
}

}  // namespace

// All keys are read and checked before the header is touched, so a false return leaves it as it
// was. Resizing and moving sections emits the signals a user's drag does, so loading into a
// CColumnListCtrl can set its changed flag.
bool LoadStoredColumns(QHeaderView& header, const std::string& widthKey,
                       const std::string& orderKey, int columns, bool negativeWidthUnset) {
    CSettingsStore* settings = services().settings;
    if (!settings) return false;
    std::vector<int32_t> widths, order;
    std::vector<bool> seen(static_cast<size_t>(columns), false);
    for (int c = 0; c < columns; ++c) {
        const int32_t w = settings->GetInt(Key(widthKey, c), ui::kUnsetPosition);
        const int32_t o = settings->GetInt(Key(orderKey, c), ui::kUnsetPosition);
        if (w == ui::kUnsetPosition || o == ui::kUnsetPosition) return false;
        if (negativeWidthUnset && w < 0) return false;
        // The stored order must be a permutation to be used.
        if (o < 0 || o >= columns || seen[static_cast<size_t>(o)]) return false;
        seen[static_cast<size_t>(o)] = true;
        widths.push_back(w);
        order.push_back(o);
    }
    for (int c = 0; c < columns; ++c)
        header.resizeSection(c, std::max(0, widths[static_cast<size_t>(c)]));
    // Places are filled from the left and each section comes from its place or further right, so
    // filled places stay put. With order 2, 1, 0 the header goes from 0 1 2 to 2 0 1, then to 2 1
    // 0.
    for (int place = 0; place < columns; ++place)
        header.moveSection(header.visualIndex(order[static_cast<size_t>(place)]), place);
    return true;
}

void SaveStoredColumns(const QHeaderView& header, const std::string& widthKey,
                       const std::string& orderKey, int columns) {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    for (int c = 0; c < columns; ++c) {
        // Here c is a column; in the next call it is a place on screen, and the value stored is
        // the column shown there.
        settings->SetInt(Key(widthKey, c), header.sectionSize(c));
        settings->SetInt(Key(orderKey, c), header.logicalIndex(c));
    }
}

CColumnListCtrl::CColumnListCtrl(QWidget* parent) : QTreeView(parent) {
    SetUpReportHeader(this, [this] { m_columnsChanged = true; });
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

// Column 0 supplies only the row's top and height; left and width come from the header, which
// accounts for moved columns and scrolling. Without a model the height is 0.
QRect CColumnListCtrl::CellRect(int row, int column) const {
    const QRect line = visualRect(model() ? model()->index(row, 0) : QModelIndex());
    return QRect(header()->sectionViewportPosition(column), line.top(),
                 header()->sectionSize(column), line.height());
}

void CColumnListCtrl::paintEvent(QPaintEvent* event) {
    if (!m_rowPainter) {
        QTreeView::paintEvent(event);
        return;
    }
    m_rowPainter->BeginRows(*this);
    QTreeView::paintEvent(event);
    m_rowPainter->EndRows(*this);
}

void CColumnListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (!m_rowPainter) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), {});
    // The painter gets the list, not a copy: it draws through the list's own geometry.
    m_rowPainter->DrawRow(const_cast<CColumnListCtrl&>(*this), *painter, index.row(), option.rect,
                          selected);
}
