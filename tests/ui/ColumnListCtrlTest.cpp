/*
 * Sends mouse events to a list's header and checks what a divider drag and a divider double-click
 * do to the section sizes and the changed flag. Both fills put an 80-character cell in the first
 * column and then fix the first two sections at 100 and 80 pixels. The double-click is repeated on
 * a plain tree widget, where the column does grow, so the click is known to hit the divider.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>

#include "ui/windows/ColumnListCtrl.h"

namespace {

// The columns must exist before this runs, because a header can resize only sections it already
// has.
void Show(QTreeView& list) {
    list.header()->resizeSection(0, 100);
    list.header()->resizeSection(1, 80);
    list.setGeometry(0, 0, 400, 200);
    list.show();
    QApplication::processEvents();
}

// Three columns and a long cell, so sizing to contents would be visible.
void Fill(CColumnListCtrl& list, QStandardItemModel& model) {
    model.setColumnCount(3);
    model.setHorizontalHeaderLabels({"Name", "Size", "User"});
    model.appendRow(new QStandardItem(QString(80, 'n')));
    list.setModel(&model);
    Show(list);
}

void Fill(QTreeWidget& list) {
    list.setColumnCount(3);
    list.setHeaderLabels({"Name", "Size", "User"});
    auto* item = new QTreeWidgetItem(&list);
    item->setText(0, QString(80, 'n'));
    Show(list);
}

// The last pixel inside the section, close enough to its edge for the header to start a resize: a
// first section 100 wide gives x = 99.
QPoint Divider(QHeaderView* header, int section) {
    return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
                  header->height() / 2);
}

TEST(ColumnListCtrlTest, DraggingADividerMarksTheColumnsChanged) {
    CColumnListCtrl list;
    QStandardItemModel model;
    Fill(list, model);
    // Cleared after the fill, so the drag alone can set it.
    list.SetColumnsChanged(false);
    QHeaderView* header = list.header();
    const QPoint from = Divider(header, 1);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(header->viewport(), from + QPoint(30, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, from + QPoint(30, 0));
    EXPECT_GT(header->sectionSize(1), 80);
    EXPECT_TRUE(list.ColumnsChanged());

    list.SetColumnsChanged(false);
    header->moveSection(0, 2);
    EXPECT_TRUE(list.ColumnsChanged()) << "a new column order is saved too";
}

TEST(ColumnListCtrlTest, DoubleClickOnADividerLeavesTheWidth) {
    CColumnListCtrl list;
    QStandardItemModel model;
    Fill(list, model);
    QTest::mouseDClick(list.header()->viewport(), Qt::LeftButton, {}, Divider(list.header(), 0));
    EXPECT_EQ(list.header()->sectionSize(0), 100);

    // A plain tree list would size the column to its long cell.
    QTreeWidget plain;
    Fill(plain);
    QTest::mouseDClick(plain.header()->viewport(), Qt::LeftButton, {}, Divider(plain.header(), 0));
    EXPECT_GT(plain.header()->sectionSize(0), 100);
}

}  // namespace
