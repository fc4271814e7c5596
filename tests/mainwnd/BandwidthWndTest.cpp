// The bandwidth panel offscreen, fed known seconds through the real monitor on a manual clock:
// its scales and grid lines, the splitter and its setting, the status strip, the once-a-second
// paint against a full one, a grabbed picture, and its button through the real main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "BandwidthRig.h"
#include "MainFakes.h"
#include "WindowKinds.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/BandwidthGraph.h"
#include "mainwnd/windows/BandwidthWnd.h"
#include "mainwnd/windows/MasterWnd.h"
#include "net/BandwidthMonitor.h"
#include "platform/Clock.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"
#include "ui/FakeMasterWnd.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"

namespace {

using bandwidth::GraphScale;

std::vector<uint64_t> GridValues(const CBandwidthWnd::Graph& graph) {
    std::vector<uint64_t> values;
    for (const CBandwidthWnd::GridLine& line : graph.grid) values.push_back(line.value);
    return values;
}

TEST(BandwidthGraphTest, ScaleStepAndSplitterRange) {
    struct Case {
        uint64_t maximum;
        int height;
        GraphScale scale;
    };
    const Case cases[] = {
        {0, 50, {1100, 500}},               // no traffic: lines at 500 and 1000
        {0, 49, {1100, 1000}},              // too low for two lines 25 pixels apart
        {999, 100, {1100, 500}},            // 110% of it stays under the lowest top
        {1001, 100, {1101, 500}},           // the first maximum above it
        {100'000, 100, {110'000, 25'000}},  // 110,000 / 25,000 is 4, not above 100 / 25
        {100'000, 99, {110'000, 50'000}},   // 99 / 25 is 3
        {0, 10, {1100, 2000}},              // no room for a line: 1100 / 2000 is 0
        {5'000'000'000, 400, {5'500'000'000, 2'000'000}},  // above 32 bits, the step stops
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " in " << c.height);
        const GraphScale s = bandwidth::ScaleFor(c.maximum, c.height);
        EXPECT_EQ(s.top, c.scale.top);
        EXPECT_EQ(s.step, c.scale.step);
    }
    EXPECT_EQ(bandwidth::ClampSplitter(10, 300), 90);
    EXPECT_EQ(bandwidth::ClampSplitter(250, 300), 200);
    EXPECT_EQ(bandwidth::ClampSplitter(150, 300), 150);
    EXPECT_EQ(bandwidth::ClampSplitter(150, 150), 90) << "too low for both: at least 90";

    // Stacked in category order, each cut to what is left below the top.
    bandwidth::SecondCounts counts{};
    counts[0] = 550;
    counts[4] = 1100;
    counts[9] = 1100;
    const auto heights = bandwidth::StackHeights(counts, 1100, 100);
    EXPECT_EQ(heights[0], 50);
    EXPECT_EQ(heights[4], 50);
    EXPECT_EQ(heights[9], 0);
}

class BandwidthWndTest : public ::testing::Test, protected BandwidthRig {
  protected:
    BandwidthWndTest() : BandwidthRig(1'000'500) {}  // second 1000 under way
    void SetUp() override { host.widget.resize(2400, 1000); }

    CBandwidthWnd& Open(int width, int height) {
        EXPECT_TRUE(OpenPanel(width, height));
        EXPECT_EQ(wnd->size(), QSize(width, height));
        return *wnd;
    }
    // The clock half-way through the second after `second`.
    void ShowSecond(uint64_t second) { clock.Set((second + 1) * 1000 + 500); }
    // The whole canvas drawn again for the same second, as a colour change does it.
    QImage FullPaint() {
        wnd->ReloadColors();
        wnd->repaint();
        EXPECT_EQ(wnd->PaintedColumns(), wnd->Incoming().columns);
        return wnd->Picture();
    }
    QRgb Pixel(int x, int y) const { return wnd->Picture().pixel(x, y); }
    // What the window system holds of the panel once the pending paints are done.
    QImage OnScreen() {
        QApplication::processEvents();
        const QPoint at = wnd->mapTo(&host.widget, QPoint(0, 0));
        return host.widget.screen()
            ->grabWindow(host.widget.winId(), at.x(), at.y(), wnd->width(), wnd->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(BandwidthWndTest, ScalesFromThePeakOfThePreviousPaint) {
    // No traffic: both graphs at the lowest scale.
    Open(600, 400);
    for (const CBandwidthWnd::Graph* g : {&wnd->Incoming(), &wnd->Outgoing()}) {
        ASSERT_GE(g->inside.height(), 50);
        EXPECT_EQ(g->scale, (GraphScale{1100, 500}));
        EXPECT_EQ(GridValues(*g), (std::vector<uint64_t>{500, 1000}));
    }
    delete wnd.data();

    // An incoming graph 100 pixels high: the splitter 107 pixels below the top strip.
    const int topStrip = ui::DialogBaseUnits().y * 12 / 8 + 8;
    settings.SetInt("BandwidthWnd_TopHeight", topStrip + 107);
    Book(1000, true, 7, 100'000);
    Book(1001, true, 3, 40'000);
    ShowSecond(1001);
    Open(600, 400);
    const CBandwidthWnd::Graph& in = wnd->Incoming();
    ASSERT_EQ(in.inside.height(), 100);
    // The first paint still used the lowest scale, so the peak was cut at the top.
    EXPECT_EQ(in.scale.top, 1100u);
    EXPECT_EQ(Pixel(in.history.right() - 1, in.inside.top()), in.categories[7]);
    EXPECT_EQ(in.maximum, 100'000u);
    ShowSecond(1002);
    wnd->OnTick();
    EXPECT_EQ(in.scale, (GraphScale{110'000, 25'000}));
    EXPECT_EQ(GridValues(in), (std::vector<uint64_t>{25'000, 50'000, 75'000, 100'000}));
    EXPECT_EQ(wnd->Outgoing().scale, (GraphScale{1100, 500}));
    // 100,000 of 110,000 in 100 pixels, and the grid line of 100,000 right above it.
    const int x = in.history.right() - 2;
    EXPECT_EQ(Pixel(x, in.inside.bottom() - 89), in.categories[7]);
    EXPECT_EQ(Pixel(x, in.inside.bottom() - 90), in.lines);
    EXPECT_EQ(Pixel(x, in.inside.bottom() - 91), in.background);
    EXPECT_EQ(Pixel(in.history.right() - 1, in.inside.bottom() - 35), in.categories[3]);
}

TEST_F(BandwidthWndTest, SplitterIsClampedAndKeptInTheSettings) {
    Open(600, 300);
    EXPECT_EQ(wnd->TopHeight(), 150) << "nothing stored: half the client height";
    auto drag = [&](int to) {
        const QPoint from(300, wnd->TopHeight());
        QTest::mousePress(wnd.data(), Qt::LeftButton, {}, from);
        QTest::mouseRelease(wnd.data(), Qt::LeftButton, {}, QPoint(300, to));
    };
    drag(10);
    EXPECT_EQ(wnd->TopHeight(), 90);
    drag(250);
    EXPECT_EQ(wnd->TopHeight(), 200);
    QApplication::processEvents();
    EXPECT_EQ(wnd->Outgoing().frame.top(), 204);
    EXPECT_EQ(wnd->Incoming().frame.bottom(), 196);
    // A press outside the band moves nothing.
    QTest::mousePress(wnd.data(), Qt::LeftButton, {}, QPoint(300, 120));
    QTest::mouseRelease(wnd.data(), Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_EQ(wnd->TopHeight(), 200);
    delete wnd.data();
    EXPECT_EQ(settings.GetInt("BandwidthWnd_TopHeight", 0), 200);

    // A stored position out of range is used clamped.
    settings.SetInt("BandwidthWnd_TopHeight", 5);
    Open(600, 300);
    EXPECT_EQ(wnd->TopHeight(), 90);
    delete wnd.data();
    settings.SetInt("BandwidthWnd_TopHeight", 1000);
    Open(600, 300);
    EXPECT_EQ(wnd->TopHeight(), 200);
}

TEST_F(BandwidthWndTest, StatusStripShowsTheLastSecondsWholeTotals) {
    Book(1000, true, 1, 12'000);
    Book(1000, true, 7, 345);
    Book(1000, false, 2, 999);
    ShowSecond(1000);
    Open(600, 400);
    EXPECT_EQ(wnd->StatusText(),
              "Incoming (top) 12,345 bytes per second    Outgoing (bottom) 999 "
              "bytes per second" +
                  std::string(38, ' '));

    // A burst far over the scale fills the bar to its top; the strip has the whole second,
    // beyond what 32 bits hold.
    Book(1001, true, 0, 4'000'000'000u);
    Book(1001, true, 5, 1'000'000'000u);
    ShowSecond(1001);
    wnd->OnTick();
    EXPECT_NE(wnd->StatusText().find("Incoming (top) 5,000,000,000 bytes per second"),
              std::string::npos);
    const CBandwidthWnd::Graph& in = wnd->Incoming();
    const QImage picture = wnd->Picture();
    for (int y = in.inside.top(); y <= in.inside.bottom(); ++y) {
        ASSERT_EQ(picture.pixel(in.bar.left(), y), in.categories[0]) << y;
        ASSERT_EQ(picture.pixel(in.bar.right(), y), in.categories[0]) << y;
    }
}

TEST_F(BandwidthWndTest, OnceASecondOnlyTheNewestColumnsAreDrawnOverTheMovedHistory) {
    // Seconds of traffic in every category and both directions, and an old peak that sets the
    // scale (and stays in view).
    Book(900, true, 6, 50'000);
    for (uint64_t s = 950; s < 1000; ++s) {
        Book(s, true, static_cast<int>(s % 10), static_cast<uint32_t>(s * 37 % 4000));
        Book(s, false, static_cast<int>(s * 3 % 10), static_cast<uint32_t>(s * 53 % 3000));
    }
    ShowSecond(999);
    Open(500, 400);
    wnd->OnTick();  // rescaled to the peak
    EXPECT_EQ(wnd->Incoming().scale.top, 55'000u);
    EXPECT_EQ(wnd->Outgoing().scale.top, 3284u);

    for (uint64_t s = 1000; s < 1008; ++s) {
        SCOPED_TRACE(s);
        Book(s, true, static_cast<int>(s % 10), static_cast<uint32_t>(s * 37 % 4000));
        Book(s, false, 8, 2000);
        ShowSecond(s);
        wnd->OnTick();
        ASSERT_EQ(wnd->PaintedColumns(), CBandwidthWnd::kTickColumns);
        const QImage ticked = wnd->Picture();
        // The window's own pixels were moved too, and only the new ones copied to it.
        const QImage screen = OnScreen();
        ASSERT_EQ(FullPaint(), ticked) << "the moved history and the new columns are the picture";
        // Below the button, which is a window of its own.
        const QRect graphs(0, wnd->Incoming().frame.top(), wnd->width(),
                           wnd->height() - wnd->Incoming().frame.top());
        ASSERT_EQ(screen.copy(graphs), ticked.copy(graphs)) << "the window shows it";
    }

    // Ten seconds after the last full paint everything is drawn again; so is a skipped second.
    for (uint64_t s = 1008; s <= 1018; ++s) {
        ShowSecond(s);
        wnd->OnTick();
    }
    EXPECT_EQ(wnd->PaintedColumns(), wnd->Incoming().columns);
    ShowSecond(1019);
    wnd->OnTick();
    EXPECT_EQ(wnd->PaintedColumns(), CBandwidthWnd::kTickColumns);
    ShowSecond(1021);
    wnd->OnTick();
    EXPECT_EQ(wnd->PaintedColumns(), wnd->Incoming().columns);

    // A new peak drawn once a second brings a full paint with the new scale the next second.
    Book(1022, false, 4, 200'000);
    ShowSecond(1022);
    wnd->OnTick();
    EXPECT_EQ(wnd->PaintedColumns(), CBandwidthWnd::kTickColumns);
    ShowSecond(1023);
    wnd->OnTick();
    EXPECT_EQ(wnd->PaintedColumns(), wnd->Outgoing().columns);
    EXPECT_EQ(wnd->Outgoing().scale.top, 220'000u);
}

TEST_F(BandwidthWndTest, GrabbedPictureByItsLabelRows) {
    colors.SetColor("BandwidthWnd_IncomingBackground", 0x000000, true);
    colors.SetColor("BandwidthWnd_IncomingText", 0xFFFFFF, true);
    colors.SetColor("BandwidthWnd_IncomingLines", 0x808080, true);
    colors.SetColor("BandwidthWnd_IncomingBandwidth[3]", 0x00FF00, true);
    colors.SetColor("BandwidthWnd_OutgoingBackground", 0x402010, true);
    colors.SetColor("BandwidthWnd_OutgoingText", 0x00FFFF, true);
    colors.SetColor("BandwidthWnd_OutgoingLines", 0x0000FF, true);
    colors.SetColor("BandwidthWnd_OutgoingBandwidth[9]", 0xFF00FF, true);
    for (uint64_t s = 990; s < 1000; ++s) {
        Book(s, true, 3, 3000);
        Book(s, false, 9, 600);
    }
    ShowSecond(999);
    Open(520, 420);
    wnd->OnTick();
    const QImage image = wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(520, 420));
    EXPECT_TRUE(image.save(TULGO_BIN_DIR "/bandwidth_window.png"));

    struct Expect {
        const CBandwidthWnd::Graph* graph;
        uint32_t background, text, lines, traffic;
    };
    const Expect expects[] = {
        {&wnd->Incoming(), 0x000000, 0xFFFFFF, 0x808080, 0x00FF00},
        {&wnd->Outgoing(), 0x402010, 0x00FFFF, 0x0000FF, 0xFF00FF},
    };
    const int fontHeight = QFontMetrics(ui::ProgramNormalFont()).height();
    auto rgb = [](uint32_t ref) { return ui::ToQColor(ref).rgb(); };
    for (const Expect& e : expects) {
        const CBandwidthWnd::Graph& g = *e.graph;
        EXPECT_EQ(g.scale.top, e.graph == &wnd->Incoming() ? 3300u : 1100u);
        EXPECT_GE(g.grid.size(), 2u);
        // Text colour only in the rows of a label, around its line.
        auto textInRows = [&](int from, int to) {
            for (int y = std::max(from, g.labels.top()); y <= std::min(to, g.labels.bottom()); ++y)
                for (int x = g.labels.left(); x < g.labels.left() + CBandwidthWnd::kLabelBox; ++x)
                    if (image.pixel(x, y) == rgb(e.text)) return true;
            return false;
        };
        int previous = g.inside.bottom() + fontHeight;
        for (const CBandwidthWnd::GridLine& line : g.grid) {
            SCOPED_TRACE(line.value);
            EXPECT_TRUE(textInRows(line.y - fontHeight / 2, line.y + fontHeight / 2));
            EXPECT_FALSE(textInRows(line.y + fontHeight, previous - fontHeight));
            previous = line.y;
            // Grid dots in the columns without traffic, the traffic's colour in the others.
            EXPECT_EQ(image.pixel(g.history.left() + 5, line.y), rgb(e.lines));
            EXPECT_EQ(image.pixel(g.history.left() + 5, line.y - 2), rgb(e.background));
        }
        EXPECT_FALSE(textInRows(g.labels.top(), previous - fontHeight));
        EXPECT_EQ(image.pixel(g.history.right(), g.inside.bottom()), rgb(e.traffic));
        EXPECT_EQ(image.pixel(g.history.right() - 10, g.inside.bottom()), rgb(e.background));
        EXPECT_EQ(image.pixel(g.bar.center().x(), g.inside.bottom()), rgb(e.traffic));
    }

    // A colour change repaints in the new colour.
    colors.SetColor("BandwidthWnd_IncomingBackground", 0x0000A0, true);
    wnd->ReloadColors();
    const QImage again = wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(again.pixel(wnd->Incoming().history.left() + 5, wnd->Incoming().inside.top()),
              rgb(0x0000A0));
}

// Through the real main window: the "Bandwidth" button, the panel's own button and the
// once-a-second job.
class BandwidthInMainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = m_dir.Path() + "/";
        m_services->settings = &settings;
        m_services->language = &language;
        m_services->bandwidthMonitor = &monitor;
        language.LoadDefaults();
        g_appClosing = false;
        g_startMinimised = false;
        maintest::RegisterTestWindows();
        CBandwidthWnd::Register();
        CMasterWnd::SetTrayProbe([] { return true; });
        main = new CMasterWnd();
        ASSERT_TRUE(main->CreateFrame());
        QApplication::processEvents();
    }
    void TearDown() override {
        delete main.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CMasterWnd::SetTrayProbe({});
        WindowMakers() = CWindowMakers{};
    }

    testsupport::TempDir m_dir;
    platform::ManualClock clock{2'000'500};
    CSettingsStore settings;
    CLanguageTable language;
    CBandwidthMonitor monitor;
    maintest::Log log;
    maintest::FakeSubsystems fakes{log};
    QPointer<CMasterWnd> main;
    ServicesFixture m_services{services()};
};

TEST_F(BandwidthInMainWindowTest, OpensFromTheBarAndOpensTheThrottleSettings) {
    for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) {
        if (b.action == CMasterWnd::BarAction::Bandwidth)
            QTest::mouseClick(main.data(), Qt::LeftButton, {}, b.rect.center());
    }
    auto* wnd = dynamic_cast<CBandwidthWnd*>(main->FindPanel("BandwidthWnd"));
    ASSERT_NE(wnd, nullptr);
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_EQ(wnd->Button()->text().toStdString(),
              "Adjust Incoming and Outgoing Bandwidth Throttles");
    const FontBaseUnits units = ui::DialogBaseUnits();
    EXPECT_EQ(wnd->Button()->geometry(), QRect(std::max(0, wnd->width() / 2 - units.x * 130 / 4), 3,
                                               units.x * 260 / 4, units.y * 13 / 8));

    wnd->Button()->click();
    auto* settingsWnd = dynamic_cast<maintest::TestSettings*>(main->FloatWnds().back());
    ASSERT_NE(settingsWnd, nullptr);
    EXPECT_EQ(settingsWnd->page, "BandwidthThrottle");
    settingsWnd->SelectPage("Colors");
    wnd->Button()->click();
    EXPECT_EQ(settingsWnd->page, "BandwidthThrottle") << "the open window changes its page";
    EXPECT_EQ(main->FloatWnds().size(), 1u);

    // The main window's second drives the panel.
    QApplication::processEvents();
    clock.Advance(1000);
    main->TickDockedPanels();
    EXPECT_EQ(wnd->PaintedColumns(), CBandwidthWnd::kTickColumns);
}

}  // namespace
