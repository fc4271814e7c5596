// The width a list column opens with: its table's width, or wider where its caption or its
// typical cell text would be cut; a width the user stored stays as it was stored.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <string>
#include <vector>

#include "core/PropertyIds.h"
#include "tests/ui/ColumnFit.h"
#include "ui/ListViewIds.h"
#include "ui/windows/ColumnWidths.h"
#include "ui/windows/QtText.h"
#include "ui/windows/StdListView.h"

namespace {

QFont TestFont() {
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    return font;
}

class AnyItemView : public CStdListView {
  public:
    bool FilterItem(IObject*) override { return true; }
};

TEST(ColumnWidths, ADefaultWidthFitsItsCaptionAndTypicalTextAndIsNoWiderThanNeeded) {
    struct Case {
        const char* caption;
        ColumnDefault column;
        bool widened;
    } cases[] = {
        {"Resolution / Freq", {60, "44100"}, true},  // the caption needs more
        {"Freq", {41, "44100 / 44100"}, true},       // the text needs more
        {"Bitrate", {30, "320", 40}, true},          // the text behind a tree part
        {"Name", {300, "song.mp3"}, false},          // both fit: the table's width
        {"", {40, ""}, false},                       // a mark column: nothing to fit
        {"Speed", {46, "128K ISDN"}, true},          // the "64K I..."
        {"User  -  AFS  -  AEQ", {110, "1 user"}, true},
    };
    const int insets = 5;
    QTreeView view;
    view.setFont(TestFont());
    QStandardItemModel model(0, static_cast<int>(std::size(cases)));
    std::vector<ColumnDefault> columns;
    std::vector<uitest::CellText> cells;
    for (int c = 0; c < model.columnCount(); ++c) {
        model.setHeaderData(c, Qt::Horizontal, QString::fromUtf8(cases[c].caption));
        columns.push_back(cases[c].column);
        cells.push_back({std::string(cases[c].column.typical), cases[c].column.indent + insets});
    }
    view.setModel(&model);
    QHeaderView& header = *view.header();
    for (int c = 0; c < header.count(); ++c) header.resizeSection(c, 1);
    ASSERT_FALSE(uitest::CutColumns(header, view.font(), cells).empty());

    SizeColumnsToDefaults(header, view.font(), columns, insets);
    EXPECT_EQ(uitest::CutColumns(header, view.font(), cells), std::vector<std::string>{});
    for (int c = 0; c < header.count(); ++c) {
        const Case& k = cases[c];
        if (k.widened) {
            EXPECT_GT(header.sectionSize(c), k.column.width) << k.caption;
        } else {
            EXPECT_EQ(header.sectionSize(c), k.column.width) << k.caption;
        }
        // Room for a sort arrow beside the caption as well.
        const int caption = HeaderCaptionWidth(header, QString::fromUtf8(k.caption));
        EXPECT_GT(caption, header.fontMetrics().horizontalAdvance(QString::fromUtf8(k.caption)) +
                               header.fontMetrics().height())
            << k.caption;
    }
}

// The list view opens its columns fitted in its own font; a layout the user stored keeps its
// widths, however narrow.
TEST(ColumnWidths, TheListViewFitsItsColumnsAndKeepsStoredWidths) {
    AnyItemView view;
    view.setFont(TestFont());
    view.AddColumn({kNameColumnId, PROP_NAME, false}, 200, CStdListView::kFormatLeft, "Name");
    view.AddColumn({0xA100, 0xA100, true}, 41, CStdListView::kFormatRight, "Resolution / Freq",
                   "640x480 / 44100");
    const std::vector<uitest::CellText> cells = {{},
                                                 {"640x480 / 44100", CStdListView::kCellInsets}};
    EXPECT_EQ(uitest::CutColumns(*view.Header(), view.font(), cells), std::vector<std::string>{});
    EXPECT_EQ(view.Header()->sectionSize(0), 200);
    EXPECT_EQ(view.ColumnTypical(1), "640x480 / 44100");
    const int fitted = view.Header()->sectionSize(1);
    EXPECT_EQ(view.FittedWidth(1, 41), fitted);
    EXPECT_EQ(view.FittedWidth(1, fitted + 30), fitted + 30);

    view.Header()->resizeSection(1, 30);
    const std::string stored = view.SaveLayout();
    AnyItemView again;
    again.setFont(TestFont());
    again.AddColumn({kNameColumnId, PROP_NAME, false}, 200, CStdListView::kFormatLeft, "Name");
    again.AddColumn({0xA100, 0xA100, true}, 41, CStdListView::kFormatRight, "Resolution / Freq",
                    "640x480 / 44100");
    EXPECT_EQ(again.Header()->sectionSize(1), fitted);
    again.LoadLayout(stored);
    EXPECT_EQ(again.Header()->sectionSize(1), 30);
}

}  // namespace
