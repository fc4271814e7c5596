// The About window offscreen, opened from the main window's Help menu: its lines with and without
// a measured processor clock, the socket layer's block, the two links and their cursor, a second
// open, and OK with the placement kept.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "MainWndFixture.h"
#include "mainwnd/windows/AboutWnd.h"
#include "platform/Clock.h"
#include "support/RecordingBrowser.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/WindowPlacement.h"

namespace {

// Each test gets its own main window from the base fixture, and SetUp swaps in a maker that builds
// the About window from cpuMhz. A test sets up its state, calls Open for the main window and then
// OpenAbout, which goes through the menu command rather than constructing the window directly.
class AboutWndTest : public maintest::MainWndFixture {
  protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        // The lambda holds the fixture, not a number, so cpuMhz is read each time a window is
        // made. A test can therefore change it between two opens.
        WindowMakers().aboutWnd = [this]() -> CFloatWnd* { return new CAboutWnd(cpuMhz); };
    }

    // Opens the window as the Help menu's "About..." does.
    CAboutWnd* OpenAbout() {
        main->OnCommand(CMasterWnd::kCmdAbout);
        QApplication::processEvents();
        CAboutWnd* found = nullptr;
        // The loop runs over the whole list instead of stopping at the first match, so a duplicate
        // About window fails whichever test opened it. With no match the result is null, which
        // callers assert against before using it.
        for (CFloatWnd* w : main->FloatWnds()) {
            if (auto* about = dynamic_cast<CAboutWnd*>(w)) {
                EXPECT_EQ(found, nullptr) << "two About windows";
                found = about;
            }
        }
        return found;
    }

    // The main window and the About window, with these host settings.
    CAboutWnd* OpenWithHosts(const std::string& product, const std::string& maker) {
        // Both hosts are stored before either window exists, so nothing can be built from earlier
        // values.
        settings.SetString("WebSiteHost", product);
        settings.SetString("MakerWebSiteHost", maker);
        Open();
        return OpenAbout();
    }

    // Zero stands for a clock that was not measured. A new value affects only windows made
    // afterwards.
    uint32_t cpuMhz = 0;
};

// Whether a pixel is the links' blue rather than the text's black or the face's grey.
bool IsLinkBlue(QRgb c) {
    // Pure blue (0, 0, 255) passes, black fails on its blue part, and a grey such as (192, 192,
    // 192) fails on red. An edge pixel halfway between that blue and that grey, about (96, 96,
    // 223), fails too, so blended edges are not counted.
    return qBlue(c) > 150 && qRed(c) < 90 && qGreen(c) < 90;
}

TEST_F(AboutWndTest, WithoutAMeasuredClockThereIsNoCpuLineAndNothingElseMoves) {
    Open();
    cpuMhz = 1234;
    QPointer<CAboutWnd> measured = OpenAbout();
    ASSERT_NE(measured, nullptr);
    EXPECT_EQ(measured->windowTitle().toStdString(), "About Tulgo v2.8 beta 3");
    EXPECT_EQ(measured->size(), QSize(ui::DialogUnitsX(200), ui::DialogUnitsY(180)));
    // Lines and picture are copied out now because this window is destroyed before they are
    // compared.
    const std::vector<CAboutWnd::Line> withCpu = measured->Lines();
    const QImage withCpuPicture = measured->grab().toImage();
    measured->close();
    // The deferred delete is delivered by hand, as no event loop runs here to do it. The old
    // window has to be gone so that the next open makes a new one with cpuMhz at 0.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(measured.isNull());

    cpuMhz = 0;
    CAboutWnd* unmeasured = OpenAbout();
    ASSERT_NE(unmeasured, nullptr);
    const std::vector<CAboutWnd::Line> withoutCpu = unmeasured->Lines();

    const QRect cpuRow(37, 39, 158, 11);
    ASSERT_EQ(withCpu.size(), withoutCpu.size() + 1);
    // j indexes withoutCpu and stands still on the CPU row. If that row is at index 1, withCpu[2]
    // is compared with withoutCpu[1], and so on to the end.
    size_t j = 0;
    for (const CAboutWnd::Line& line : withCpu) {
        if (line.units == cpuRow) {
            EXPECT_EQ(line.text, "Estimated CPU speed: 1234 MHz");
            continue;
        }
        ASSERT_LT(j, withoutCpu.size());
        EXPECT_EQ(line.units, withoutCpu[j].units) << line.text;
        EXPECT_EQ(line.text, withoutCpu[j].text);
        ++j;
    }
    for (const CAboutWnd::Line& line : withoutCpu) EXPECT_NE(line.units, cpuRow);
    EXPECT_EQ(withoutCpu.front().text, "Tulgo version v2.8 beta 3");

    // Painted, the two differ only inside the CPU line's rectangle.
    const QImage withoutCpuPicture = unmeasured->grab().toImage();
    ASSERT_EQ(withCpuPicture.size(), withoutCpuPicture.size());
    const int top = ui::DialogUnitsY(39);
    // The row starts at unit 39 and is 11 high, so 50 is the first unit below it and the bound is
    // exclusive.
    const int bottom = ui::DialogUnitsY(50);
    int differing = 0;
    for (int y = 0; y < withCpuPicture.height(); ++y) {
        for (int x = 0; x < withCpuPicture.width(); ++x) {
            if (withCpuPicture.pixel(x, y) == withoutCpuPicture.pixel(x, y)) continue;
            ++differing;
            EXPECT_TRUE(y >= top && y < bottom && x >= ui::DialogUnitsX(37))
                << "changed at " << x << "," << y;
            // Every differing pixel up to here has been checked, and more than 20 already prove
            // that the line was painted. Stopping also keeps a failing run from reporting
            // thousands of pixels.
            if (differing > 20) return;
        }
    }
    EXPECT_GT(differing, 0) << "the CPU line was not painted";
}

TEST_F(AboutWndTest, TheSocketsBlockShowsTheSocketLayerInItsLayout) {
    platform::SocketLayerInfo info;
    info.implementation = "impl";
    info.systemStatus = "Linux 6.1.0-test";
    info.maxSockets = 1024;
    info.vendor = "libc 9";
    EXPECT_EQ(FormatSocketsText(info),
              "Windows Socket Info:\r\nCalled Version:  1.1\r\nHigh Version:  1.1\r\n"
              "Implementation Desc:  impl\r\nSystem Status:  Linux 6.1.0-test\r\n"
              "Max Sockets:  1024\r\nMax UDP DG:  65507\r\nVendor Info:  libc 9\r\n");
    // The low byte 0x01 comes first and the high byte 0x02 second, giving 1.2. Version 1.1 reads
    // the same in either order, so the text above cannot reveal swapped bytes.
    info.version = 0x0201;  // major in the low byte
    EXPECT_NE(FormatSocketsText(info).find("Called Version:  1.2\r\n"), std::string::npos);

    // The running system's figures.
    const platform::SocketLayerInfo running = platform::ReadSocketLayerInfo();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(static_cast<rlim_t>(running.maxSockets), limit.rlim_cur);
    // rfind with position 0 matches only at the very start, making this a prefix test; the rest of
    // the status depends on the machine.
    EXPECT_EQ(running.systemStatus.rfind("Linux ", 0), 0u) << running.systemStatus;
    EXPECT_EQ(running.maxDatagram, 65507);

    Open();
    CAboutWnd* about = OpenAbout();
    ASSERT_NE(about, nullptr);
    // Without this flag the test would pass when no line has the block's rectangle, since the loop
    // would then compare nothing.
    bool shown = false;
    for (const CAboutWnd::Line& line : about->Lines()) {
        if (line.units != QRect(37, 55, 158, 57)) continue;
        EXPECT_EQ(line.text, FormatSocketsText(running));
        shown = true;
    }
    EXPECT_TRUE(shown);
}

TEST_F(AboutWndTest, ASecondOpenRaisesTheWindowAlreadyOpen) {
    platform::ManualClock clock;
    Open();
    CAboutWnd* first = OpenAbout();
    ASSERT_NE(first, nullptr);
    const uint64_t opened = first->ActivationTick();
    clock.Advance(5000);
    EXPECT_EQ(OpenAbout(), first);
    // The difference is exact because the manual clock moves only by Advance.
    EXPECT_EQ(first->ActivationTick(), opened + 5000);
    size_t buttons = 0;
    for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons)
        buttons += b.action == CMasterWnd::BarAction::FloatWindow;
    EXPECT_EQ(buttons, 1u);
}

TEST_F(AboutWndTest, EachLinkHandsItsAddressToTheBrowserAndShowsThePointingHand) {
    testsupport::RecordingBrowser browser(dir.File("browser"));
    CAboutWnd* about = OpenWithHosts("product.example", "maker.example:8080");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->ProductAddress(), "http://product.example/");
    EXPECT_EQ(about->MakerAddress(), "http://maker.example:8080/");

    // Clicks beside the links (the line above them, right of the product's rectangle) open
    // nothing; each link opens its own address.
    const QRect product = CAboutWnd::ProductLinkRect();
    const QRect maker = CAboutWnd::MakerLinkRect();
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(product.center().x(), product.top() - 3));
    // QRect::right() is the last column inside the rectangle, so adding 2 lands just outside it.
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(product.right() + 2, product.center().y()));
    QTest::mouseClick(about, Qt::LeftButton, {}, product.center());
    // Waiting for the first address before clicking the second link fixes their order. An address
    // opened by one of the stray clicks would show up as an extra entry in the exact comparison
    // below.
    ASSERT_TRUE(browser.WaitForOpened(1, 10000));
    QTest::mouseClick(about, Qt::LeftButton, {}, maker.center());
    ASSERT_TRUE(browser.WaitForOpened(2, 10000));
    EXPECT_EQ(browser.Opened(),
              (std::vector<std::string>{"http://product.example/", "http://maker.example:8080/"}));

    // The pointing hand over either link, the arrow elsewhere. The offscreen platform moves no
    // cursor, so the moves are sent as the window system would.
    const auto mouseMove = [about](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, about->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(about, &move);
    };
    mouseMove(maker.center());
    EXPECT_EQ(about->cursor().shape(), Qt::PointingHandCursor);
    // The arrow between the two links shows that the hand is reset, so the last check cannot pass
    // on a shape left over from the first.
    mouseMove(QPoint(5, 5));
    EXPECT_EQ(about->cursor().shape(), Qt::ArrowCursor);
    mouseMove(product.center());
    EXPECT_EQ(about->cursor().shape(), Qt::PointingHandCursor);

    // The links are painted blue, and nothing else is.
    const QImage picture = about->grab().toImage();
    int blueInLinks = 0;
    int blueElsewhere = 0;
    // Only the right edge is moved, by 68 dialog units, so blue to the right of the click
    // rectangles still counts as belonging to the links.
    const QRect links = product.united(maker).adjusted(0, 0, ui::DialogUnitsX(68), 0);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (!IsLinkBlue(picture.pixel(x, y))) continue;
            (links.contains(x, y) ? blueInLinks : blueElsewhere)++;
        }
    }
    EXPECT_GT(blueInLinks, 20);
    EXPECT_EQ(blueElsewhere, 0);
}

TEST_F(AboutWndTest, AHostSettingThatIsNoPlainHostShowsAndOpensNothing) {
    testsupport::RecordingBrowser browser(dir.File("browser"));
    // The first value has a scheme and parentheses, the second a path and a query; each must
    // produce an empty address.
    CAboutWnd* about = OpenWithHosts("javascript:alert(1)", "evil.example/path?x");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->ProductAddress(), "");
    EXPECT_EQ(about->MakerAddress(), "");
    QTest::mouseClick(about, Qt::LeftButton, {}, CAboutWnd::ProductLinkRect().center());
    QTest::mouseClick(about, Qt::LeftButton, {}, CAboutWnd::MakerLinkRect().center());
    // Proving that nothing opens means waiting out the full half second, so a passing run takes
    // that long here.
    EXPECT_FALSE(browser.WaitForOpened(1, 500));
}

TEST_F(AboutWndTest, OkClosesTheWindowAndItsPlacementIsKept) {
    Open();
    QPointer<CAboutWnd> about = OpenAbout();
    ASSERT_NE(about, nullptr);
    ASSERT_NE(about->OkButton(), nullptr);
    EXPECT_EQ(about->OkButton()->text().toStdString(), "OK");
    EXPECT_EQ(about->OkButton()->geometry().topLeft(),
              QPoint(ui::DialogUnitsX(78), ui::DialogUnitsY(156)));
    // Moved since the last idle pass, then closed at once.
    about->OnTick();
    // The move comes after OnTick, so the stored position has to come from the close itself. The
    // offset also sets it apart from the place where the window first opened.
    about->move(about->pos() + QPoint(37, 21));
    QApplication::processEvents();
    // The rectangle is taken before the click because the window no longer exists afterwards.
    const QRect placed = ui::OuterFromClient(ui::NormalClientRect(about));
    QTest::mouseClick(about->OkButton(), Qt::LeftButton);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull());
    EXPECT_TRUE(main->FloatWnds().empty());
    const std::optional<QRect> stored = ui::ReadPlacement("FLTWNDDIM_About");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, placed);

    // The next one opens where the last one was.
    CAboutWnd* again = OpenAbout();
    ASSERT_NE(again, nullptr);
    // The first window is destroyed by now, so this one is new and can only have got the position
    // from the stored placement.
    EXPECT_EQ(ui::OuterFromClient(ui::NormalClientRect(again)), placed);
}

}  // namespace
