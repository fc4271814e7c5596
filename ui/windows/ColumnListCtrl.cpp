#include "ui/windows/ColumnListCtrl.h"

#include <QEvent>
#include <QHeaderView>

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

CColumnListCtrl::CColumnListCtrl(QWidget* parent) : QTreeWidget(parent) {
    SetUpReportHeader(this, [this] { m_columnsChanged = true; });
}
