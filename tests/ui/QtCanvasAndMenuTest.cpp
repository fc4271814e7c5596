/*
 * Draws through the canvas into small in-memory images, then checks single pixels and counts of
 * exactly matching pixels. A second group turns a menu model into Qt menus and inspects the
 * resulting actions, or runs a menu for real. Because a running menu blocks its caller, those
 * tests queue their key presses or the parent's deletion on a zero timer first, and the menu's own
 * event loop delivers them. The sample menu model is shared by the menu tests, so its ids and
 * order decide the expected answers.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include "core/MenuModel.h"
#include "ui/windows/QtCanvas.h"
#include "ui/windows/QtMenu.h"

namespace {

// Antialiasing is off so that glyph pixels carry the exact text colour; Count compares for
// equality and would miss blended edge pixels.
QFont TestFont() {
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// QRect's bottom() and right() are the last row and column inside it, hence the <= in both loops:
// QRect(0, 0, 40, 30) covers x 0 to 39 and y 0 to 29.
int Count(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

TEST(QtCanvasTest, FillsAndPixelsUseColourReferencesWithExclusiveEdges) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ui::QtCanvas canvas(painter, TestFont());
        // Red is in the low byte of the colour, the reverse of qRgb's order. The rectangle is
        // left, top, right, bottom, so it fills x 2 to 11 and y 3 to 7.
        canvas.FillRect(Rect{2, 3, 12, 8}, 0x0000FF);     // red
        // Left equals right, so the width is zero although the height is five.
        canvas.FillRect(Rect{20, 20, 20, 25}, 0x00FF00);  // empty: nothing
        canvas.SetPixel(30, 5, 0xFF0000);                 // blue
    }
    EXPECT_EQ(image.pixel(2, 3), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(11, 7), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(12, 7), qRgb(255, 255, 255)) << "right edge exclusive";
    EXPECT_EQ(image.pixel(11, 8), qRgb(255, 255, 255)) << "bottom edge exclusive";
    EXPECT_EQ(Count(image, QRect(0, 0, 40, 30), qRgb(0, 255, 0)), 0);
    EXPECT_EQ(image.pixel(30, 5), qRgb(0, 0, 255));
}

TEST(QtCanvasTest, TextIsDrawnInsideItsRectangleByTheFlags) {
    const QFont font = TestFont();
    QImage image(200, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    Size measured;
    {
        QPainter painter(&image);
        ui::QtCanvas canvas(painter, font);
        measured = canvas.MeasureText("MMMM", kTextSingleLine | kTextNoPrefix);
        canvas.DrawText("MMMM", Rect{0, 0, 200, 20},
                        kTextRight | kTextVCentre | kTextSingleLine | kTextNoPrefix, 0xFF0000);
        canvas.DrawText(std::string(100, 'W'), Rect{0, 20, 60, 40},
                        kTextSingleLine | kTextEndEllipsis | kTextNoPrefix, 0x000000);
    }
    EXPECT_GE(measured.width, QFontMetrics(font).horizontalAdvance("MMMM"));
    EXPECT_LE(measured.width, QFontMetrics(font).horizontalAdvance("MMMM") + 2);
    EXPECT_EQ(measured.height, QFontMetrics(font).height());
    // The text may start at 200 minus its measured width; two more pixels are left out of the
    // checked area as slack.
    EXPECT_EQ(Count(image, QRect(0, 0, 200 - measured.width - 2, 20), qRgb(0, 0, 255)), 0)
        << "right-aligned";
    EXPECT_GT(Count(image, QRect(200 - measured.width, 0, measured.width, 20), qRgb(0, 0, 255)),
              10);
    EXPECT_EQ(Count(image, QRect(60, 20, 140, 20), qRgb(0, 0, 0)), 0) << "clipped to its rectangle";
}

TEST(QtCanvasTest, IconsByNumberAndFileIconsByExtension) {
    QPixmap green(16, 16);
    green.fill(Qt::green);
    ui::SetProgramIcon(400, QIcon(green));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ui::QtCanvas canvas(painter, TestFont());
        EXPECT_TRUE(canvas.DrawIcon(400, 4, 4, 16, 16));
        EXPECT_FALSE(canvas.DrawIcon(9999, 20, 20, 16, 16));
        const int32_t mp3 = canvas.FileIconIndex("mp3");
        EXPECT_EQ(canvas.FileIconIndex("mp3"), mp3) << "an index stays the same for the run";
        canvas.DrawFileIcon(-1, 0, 0);  // none: nothing drawn
        // The green icon covers (10, 10), so anything drawn from the origin that reached that far
        // would spoil the pixel check below.
        canvas.DrawFileIcon(123456, 0, 0);
    }
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(25, 25), qRgb(255, 255, 255));
}

CMenuModel SampleMenu() {
    CMenuModel model;
    model.Append(5001, "Open", CMenuModel::kDefault);
    model.Append(5002, "Locked", CMenuModel::kGrey);
    model.AppendSeparator();
    model.Append(5003, "Checked", CMenuModel::kChecked);
    // The returned pointer is the nested model; it is filled here before the outer model is handed
    // back.
    CMenuModel* sort = model.AppendPopup("Sort");
    sort->Append(5010, "By name", CMenuModel::kRadio | CMenuModel::kChecked);
    sort->Append(5011, "By size", CMenuModel::kRadio);
    return model;
}

TEST(QtMenuTest, MenuCarriesIdsMarksAndPopups) {
    const CMenuModel model = SampleMenu();
    const std::unique_ptr<QMenu> menu = ui::BuildMenu(model);
    const QList<QAction*> actions = menu->actions();
    // The separator and the popup each count as an action, which makes five at the top level.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->data().toUInt(), 5001u);
    EXPECT_EQ(menu->defaultAction(), actions[0]);
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_TRUE(actions[3]->isCheckable());
    EXPECT_TRUE(actions[3]->isChecked());
    ASSERT_NE(actions[4]->menu(), nullptr);
    const QList<QAction*> sort = actions[4]->menu()->actions();
    ASSERT_EQ(sort.size(), 2);
    EXPECT_TRUE(sort[0]->isChecked());
    EXPECT_FALSE(sort[1]->isChecked());
    ASSERT_NE(sort[0]->actionGroup(), nullptr);
    EXPECT_EQ(sort[0]->actionGroup(), sort[1]->actionGroup()) << "radio entries are one group";
    EXPECT_EQ(sort[1]->data().toUInt(), 5011u);
}

TEST(QtMenuTest, RunMenuAnswersTheChosenCommand) {
    const CMenuModel model = SampleMenu();
    // Queued before RunMenu because that call does not return until the menu closes. Down
    // highlights the first entry, 5001, and Return chooses it.
    QTimer::singleShot(0, [] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    EXPECT_EQ(ui::RunMenu(model, QPoint(20, 20)), 5001u);

    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
    });
    EXPECT_EQ(ui::RunMenu(model, QPoint(20, 20)), 0u);
}

// The loop runs inside the menu: the window that opened it may go meanwhile, and the menu
// goes with it.
TEST(QtMenuTest, RunMenuAnswersNothingWhenItsParentGoesWhileOpen) {
    const CMenuModel model = SampleMenu();
    auto* parent = new QWidget();
    parent->show();
    // Runs from the menu's nested loop, so the parent is gone before RunMenu returns. The test
    // must not touch or delete it afterwards.
    QTimer::singleShot(0, [parent] { delete parent; });
    EXPECT_EQ(ui::RunMenu(model, QPoint(20, 20), parent), 0u);
}

}  // namespace
