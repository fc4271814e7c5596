#include "ui/windows/ColumnListCtrl.h"

#include <QEvent>
#include <QHeaderView>

CColumnListCtrl::CColumnListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    QHeaderView* head = header();
    head->setSectionsMovable(true);
    head->setStretchLastSection(false);
    // The tree view sizes a column to its contents on a divider double click; these lists never do.
    disconnect(head, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(head, &QHeaderView::sectionResized, this, [this] {
        viewport()->update();
        m_columnsChanged = true;
    });
    connect(head, &QHeaderView::sectionMoved, this, [this] { m_columnsChanged = true; });
}
