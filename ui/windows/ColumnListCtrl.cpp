#include "ui/windows/ColumnListCtrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>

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

std::optional<ColumnLayout> ReadColumnLayout(const std::string& widthPrefix,
                                             const std::string& orderPrefix, int columns,
                                             bool negativeWidthUnset) {
    CSettingsStore* settings = services().settings;
    if (!settings) return std::nullopt;
    ColumnLayout layout;
    std::vector<bool> seen(static_cast<size_t>(columns), false);
    for (int c = 0; c < columns; ++c) {
        const int32_t width = settings->GetInt(Key(widthPrefix, c), ui::kUnsetPosition);
        const int32_t place = settings->GetInt(Key(orderPrefix, c), ui::kUnsetPosition);
        if (width == ui::kUnsetPosition || place < 0 || place >= columns ||
            seen[static_cast<size_t>(place)] || (negativeWidthUnset && width < 0))
            return std::nullopt;
        seen[static_cast<size_t>(place)] = true;
        layout.widths.push_back(std::max(0, width));
        layout.order.push_back(place);
    }
    return layout;
}

void ApplyColumnLayout(QHeaderView* header, const ColumnLayout& layout) {
    for (size_t c = 0; c < layout.widths.size(); ++c)
        header->resizeSection(static_cast<int>(c), layout.widths[c]);
    for (size_t place = 0; place < layout.order.size(); ++place)
        header->moveSection(header->visualIndex(layout.order[place]), static_cast<int>(place));
}

void SaveColumnLayout(const QHeaderView* header, const std::string& widthPrefix,
                      const std::string& orderPrefix) {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    for (int c = 0; c < header->count(); ++c) {
        settings->SetInt(Key(widthPrefix, c), header->sectionSize(c));
        settings->SetInt(Key(orderPrefix, c), header->logicalIndex(c));
    }
}

CColumnListCtrl::CColumnListCtrl(QWidget* parent) : QTreeView(parent) {
    SetUpReportHeader(this, [this] { m_columnsChanged = true; });
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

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
