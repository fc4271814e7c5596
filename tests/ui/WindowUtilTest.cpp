/*
 * Checks how dialog coordinates are converted from one font's base units to another's, and what
 * DrawTabButton paints for each of its three states. The scaling functions are first tested
 * against fixed numbers, and the dialog test then uses them to work out the geometry it expects.
 * That test also replaces the globals NormalFont and g_dialogBaseUnits and puts them back at its
 * end. The drawing tests paint into an image in memory and compare single pixels or count those of
 * one exact colour.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <memory>

#include "ui/windows/ProgramFonts.h"
#include "ui/windows/SystemColors.h"
#include "ui/windows/WindowUtil.h"

namespace {

TEST(WindowUtilTest, CoordinatesConvertThroughDialogUnitsWithTruncation) {
    // One from/to pair serves as width and as height, so x and y differ just by the factor of 4 or
    // 8.
    struct Case {
        int value, from, to, x, y;
    };
    // x' = ((x * 4 / w) * X) / 4, y' = ((y * 8 / h) * Y) / 8, each division truncating.
    const Case cases[] = {
        {100, 6, 7, 115, 116}, {10, 5, 5, 10, 10},  {7, 6, 12, 12, 13},
        {0, 6, 9, 0, 0},       {-10, 6, 6, -9, -9},
    };
    // For 100 from 6 to 7, x is 400 / 6 = 66, 66 * 7 = 462, 462 / 4 = 115. For -10 from 6 to 6, x
    // is -40 / 6 = -6, then -36 / 4 = -9: truncation goes towards zero, so even equal units can
    // change a value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ui::ScaleX(c.value, c.from, c.to), c.x);
        EXPECT_EQ(ui::ScaleY(c.value, c.from, c.to), c.y);
    }
    EXPECT_EQ(ui::ScaleX(50, 0, 7), 50) << "a font without width leaves coordinates";
}

TEST(WindowUtilTest, ScaleDialogToFontMovesChildrenAndGivesThemTheProgramFont) {
    QFont design("DejaVu Sans");
    design.setPixelSize(20);
    auto program = std::make_unique<QFont>("DejaVu Sans");
    program->setPixelSize(10);
    // A plain pointer to a font this test owns, so it has to be cleared before the unique_ptr
    // frees the font.
    NormalFont = program.get();
    const FontBaseUnits saved = g_dialogBaseUnits;
    g_dialogBaseUnits = ui::MeasureBaseUnits(*program);

    QDialog dialog;
    dialog.setFont(design);
    dialog.resize(400, 300);
    auto* button = new QPushButton("OK", &dialog);
    button->setGeometry(100, 250, 80, 30);
    auto* combo = new QComboBox(&dialog);
    combo->setGeometry(20, 40, 200, 26);
    const FontBaseUnits from = ui::MeasureBaseUnits(design);
    const FontBaseUnits to = g_dialogBaseUnits;
    ScaleDialogToFont(&dialog);

    const auto sx = [&](int v) { return ui::ScaleX(v, from.x, to.x); };
    const auto sy = [&](int v) { return ui::ScaleY(v, from.y, to.y); };
    EXPECT_EQ(dialog.size(), QSize(sx(400), sy(300)));
    // Left and right edges are scaled separately, not the width, and the corner points of a QRect
    // are inclusive, hence the - 1. Truncation makes this matter: from 6 to 7, the edges 100 and
    // 180 become 115 and 210, which are 95 apart, while a width of 80 alone would become 92.
    EXPECT_EQ(button->geometry(),
              QRect(QPoint(sx(100), sy(250)), QPoint(sx(180) - 1, sy(280) - 1)));
    EXPECT_EQ(combo->geometry(), QRect(QPoint(sx(20), sy(40)), QPoint(sx(220) - 1, sy(66) - 1)));
    EXPECT_EQ(button->font(), *program);
    EXPECT_LT(dialog.width(), 400) << "a smaller font gives a smaller dialog";

    g_dialogBaseUnits = saved;
    NormalFont = nullptr;
}

TEST(WindowUtilTest, TabButtonFramesByState) {
    const QColor face = ui::SystemColor(ui::SysColor::BtnFace);
    const QColor light = ui::SystemColor(ui::SysColor::BtnHighlight);
    const QColor shadow = ui::SystemColor(ui::SysColor::BtnShadow);
    // If these colours were equal, the pixel checks below could not tell a raised frame from a
    // sunken one.
    ASSERT_NE(face, light);
    ASSERT_NE(light, shadow);
    struct Case {
        int state;
        QColor topLeft, bottomRight, inside;
    };
    const Case cases[] = {
        {0, light, shadow, face},
        {1, shadow, light, light},
        {2, light, shadow, face},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        QImage image(120, 30, QImage::Format_RGB32);
        // A colour the button does not use, so that painting outside its rectangle shows up.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        DrawTabButton(painter, 10, 5, 94, 21, "", nullptr, c.state, false);
        painter.end();
        EXPECT_EQ(image.pixel(10, 5), c.topLeft.rgb());
        // The button is 94 by 21 at (10, 5), so its last pixel is (103, 25), and x = 104 is the
        // first column outside.
        EXPECT_EQ(image.pixel(10 + 93, 5 + 20), c.bottomRight.rgb());
        EXPECT_EQ(image.pixel(50, 15), c.inside.rgb());
        EXPECT_EQ(image.pixel(9, 4), QColor(Qt::magenta).rgb()) << "nothing outside the button";
        EXPECT_EQ(image.pixel(10 + 94, 15), QColor(Qt::magenta).rgb());
    }
}

TEST(WindowUtilTest, TabButtonCaptionColourFollowsTheState) {
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    // Without smoothing, glyph pixels have exactly the pen's colour, which countInk needs because
    // it compares for equality.
    font.setStyleStrategy(QFont::NoAntialias);
    // Counts the pixels of one colour within the 120 by 25 button. The image is not filled
    // beforehand, so the rows below the button hold undefined values and must stay out of the
    // count.
    const auto countInk = [&](int state, const QColor& ink) {
        QImage image(120, 30, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setFont(font);
        DrawTabButton(painter, 0, 0, 120, 25, "MMMM", nullptr, state, true);
        painter.end();
        int n = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 120; ++x) n += image.pixel(x, y) == ink.rgb() ? 1 : 0;
        return n;
    };
    const QColor text = ui::SystemColor(ui::SysColor::BtnText);
    const QColor shadow = ui::SystemColor(ui::SysColor::BtnShadow);
    EXPECT_GT(countInk(0, text), 20);
    EXPECT_EQ(countInk(2, text), 0) << "a disabled caption is in the shadow colour";
    // The frame is drawn in the shadow colour too, so the count for state 0 serves as the baseline
    // and the surplus comes from the caption.
    EXPECT_GT(countInk(2, shadow), countInk(0, shadow) + 20);
}

}  // namespace
