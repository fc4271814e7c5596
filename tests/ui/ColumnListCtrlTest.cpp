#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "ui/windows/ColumnListCtrl.h"

namespace {

// Fills a list with three columns and a long cell, so sizing to contents would be visible.
template <class List>
void Fill(List& list) {
    list.setColumnCount(3);
    list.setHeaderLabels({"Name", "Size", "User"});
    auto* item = new QTreeWidgetItem(&list);
    item->setText(0, QString(80, 'n'));
    list.header()->resizeSection(0, 100);
    list.header()->resizeSection(1, 80);
    list.setGeometry(0, 0, 400, 200);
    list.show();
    QApplication::processEvents();
}

QPoint Divider(QHeaderView* header, int section) {
    return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
                  header->height() / 2);
}

TEST(ColumnListCtrlTest, DraggingADividerMarksTheColumnsChanged) {
    CColumnListCtrl list;
    Fill(list);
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
    Fill(list);
    QTest::mouseDClick(list.header()->viewport(), Qt::LeftButton, {}, Divider(list.header(), 0));
    EXPECT_EQ(list.header()->sectionSize(0), 100);

    // A plain tree list would size the column to its long cell.
    QTreeWidget plain;
    Fill(plain);
    QTest::mouseDClick(plain.header()->viewport(), Qt::LeftButton, {}, Divider(plain.header(), 0));
    EXPECT_GT(plain.header()->sectionSize(0), 100);
}

}  // namespace
