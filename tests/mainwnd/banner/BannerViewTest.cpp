// The banner strip with the real web engine, against a small web site served on loopback by
// python's http.server, whose access log shows what the engine fetched. The engine is slow to
// start, so the cases that need it share one window each and stay few.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include "mainwnd/MainWndFixture.h"
#include "mainwnd/windows/BannerLibrary.h"
#include "mainwnd/windows/banner/BannerPage.h"
#include "mainwnd/windows/banner/BannerView.h"
#include "support/ChildProcess.h"
#include "support/ProcessTree.h"
#include "support/RecordingBrowser.h"

#ifdef __SANITIZE_ADDRESS__
// The web engine's own library frees some of its objects through a base of another size; that is
// its matter, not the banner's.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
// Nor are the few objects it keeps to the end.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

namespace {

// The client's strip, made in this program rather than its library.
CBannerStrip* MakeStrip(QWidget* parent, BannerBrowserFn openInBrowser) {
    return new CBannerView(parent, std::move(openInBrowser));
}

// Before the application object: the engine shares the windows' drawing contexts, and as root
// (test containers) its renderer runs without its sandbox.
const bool g_engineReady = [] {
    UseBannerMaker(&MakeStrip);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

constexpr const char* kBannerPath = "/v28b3/mainbar/index.html";

class BannerViewTest : public maintest::MainWndFixture {
  protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        UseBannerMaker(&MakeStrip);
        WriteSite();
        port = testsupport::FreePort();
        server = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{"python3", "-u", "-m", "http.server", std::to_string(port),
                                     "--bind", "127.0.0.1", "--directory", dir.File("site")},
            dir.File("server.log"));
        ASSERT_TRUE(testsupport::WaitForTcp(port));
    }
    void TearDown() override {
        MainWndFixture::TearDown();
        server.reset();
    }

    std::string Origin(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port);
    }

    void WriteSite() {
        const std::string root = dir.File("site");
        std::filesystem::create_directories(root + "/v28b3/mainbar");
        testsupport::TempDir::WriteFile(
            root + kBannerPath,
            "<html><head><title>banner</title></head><body style='margin:0;background:#00f'>"
            "<a id=path href='/other.html'>other path</a> "
            "<a id=origin href='/'>other origin</a> "
            "<button id=popup onclick=\"window.open('/popup.html')\">web</button>"
            "<button id=filepopup onclick=\"window.open('file:///etc/hostname')\">file</button>"
            "<iframe name=header src='/v28b3/mainbar/header.html' width=40 height=10></iframe>"
            "<iframe src='about:blank' id=foreign width=40 height=10></iframe>"
            // Another origin of the same server: "localhost" is not the banner's "127.0.0.1".
            "<script>"
            "document.getElementById('origin').href = 'http://localhost:' + location.port +"
            " '/origin.html';"
            "document.getElementById('foreign').src = 'http://localhost:' + location.port +"
            " '/foreign-frame.html';"
            "document.addEventListener('keydown', function() { document.title = 'key'; });"
            "alert('an alert'); confirm('a question');"
            "undefinedFunction();"
            "</script></body></html>");
        for (const char* page : {"/other.html", "/origin.html", "/popup.html",
                                 "/foreign-frame.html", "/v28b3/mainbar/header.html"})
            testsupport::TempDir::WriteFile(root + page, std::string("<p>") + page);
    }

    // The paths the server was asked for, in order.
    std::vector<std::string> Fetched() const {
        std::vector<std::string> paths;
        const std::regex get("\"GET ([^ ]+) HTTP");
        const std::string log = server->Log();
        for (std::sregex_iterator it(log.begin(), log.end(), get), end; it != end; ++it)
            paths.push_back((*it)[1]);
        return paths;
    }

    // Runs the event loop until done() holds or timeoutMs passed.
    static bool Spin(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs) return false;
            QTest::qWait(20);
        }
        return true;
    }

    CBannerView* Banner() const { return dynamic_cast<CBannerView*>(main->Banner()); }

    // Every dialog or menu that came up (the engine's alert box and context menu would be),
    // closed as soon as seen so that a modal one cannot hold the test.
    void WatchPopups() {
        popupWatch.setInterval(20);
        QObject::connect(&popupWatch, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || !(qobject_cast<QMenu*>(w) || qobject_cast<QDialog*>(w)))
                    continue;
                popups += w->metaObject()->className() + std::string(" ");
                w->close();
            }
        });
        popupWatch.start();
    }

    uint16_t port = 0;
    std::unique_ptr<testsupport::ChildProcess> server;
    QTimer popupWatch;
    std::string popups;
};

TEST_F(BannerViewTest, WithoutABannerHostNoEngineStartsAndNothingIsFetched) {
    for (const std::string& host :
         std::vector<std::string>{"", Origin().substr(7) + "/x", "127.0.0.1 :1"}) {
        settings.SetString("BannerHost", host);
        Open();
        ASSERT_NE(Banner(), nullptr);
        // In the top row, left of its first button.
        const QRect strip = Banner()->geometry();
        EXPECT_EQ(strip, CMasterWnd::BannerRect());
        EXPECT_EQ(strip.top(), 2);
        EXPECT_EQ(strip.height(), 21);
        for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) {
            if (b.action != CMasterWnd::BarAction::Ignored) continue;
            EXPECT_LT(strip.right(), b.rect.left());
            EXPECT_EQ(b.rect.top(), strip.top());
        }
        QTest::qWait(300);
        EXPECT_EQ(Banner()->View(), nullptr) << host;
        delete main.data();
    }
    EXPECT_TRUE(Fetched().empty());
    EXPECT_EQ(testsupport::DescendantsNamed(getpid(), "QtWebEngine"), 0);
}

TEST_F(BannerViewTest, TheBannerPageStaysInPlace) {
    testsupport::RecordingBrowser browser(dir.File("browser"));
    settings.SetString("BannerHost", Origin().substr(7));
    WatchPopups();
    Open();
    ASSERT_NE(Banner(), nullptr);
    ASSERT_NE(Banner()->View(), nullptr);
    QWebEngineView* view = Banner()->View();
    // The witness of the case without a host: here the engine's process runs.
    EXPECT_GT(testsupport::DescendantsNamed(getpid(), "QtWebEngine"), 0);
    const std::string banner = Origin() + kBannerPath;
    const auto fetched = [this](const std::string& path) {
        const std::vector<std::string> paths = Fetched();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    ASSERT_TRUE(Spin([&] { return fetched("/v28b3/mainbar/header.html"); }, 30000))
        << server->Log();
    bool loaded = false;
    QObject::connect(Banner()->Page(), &QWebEnginePage::loadFinished, [&] { loaded = true; });
    Spin([&] { return loaded; }, 2000);

    // On a desktop the view gives its strip a window of its own (made here by hand, as the
    // offscreen platform does not). The panels beside it must not get one each: plain-drawn
    // windows inside a main window that the view turns to OpenGL drawing stay blank.
    Banner()->winId();
    ASSERT_FALSE(main->DockedPanels().empty());
    for (CDockWnd* panel : main->DockedPanels())
        EXPECT_EQ(panel->internalWinId(), WId(0)) << panel->PanelName();

    // The alert, the question and the script error showed nothing.
    EXPECT_EQ(popups, "");

    // Links to another path and to another origin are not followed; neither is a frame of
    // another origin loaded.
    for (const char* id : {"path", "origin"})
        Banner()->Page()->runJavaScript(QString("document.getElementById('%1').click()").arg(id));
    QTest::qWait(500);

    // A page for a new window goes to the user's browser; one that is no web page nowhere.
    QWidget* surface = view->focusProxy();
    ASSERT_NE(surface, nullptr);
    // Where an element of the page lies in the view.
    const auto centreOf = [&](const char* id) {
        std::optional<QPoint> centre;
        Banner()->Page()->runJavaScript(
            QString("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                    "return [r.left+r.width/2,r.top+r.height/2];})()")
                .arg(id),
            [&](const QVariant& v) {
                const QVariantList l = v.toList();
                centre = l.size() == 2 ? QPoint(l[0].toInt(), l[1].toInt()) : QPoint();
            });
        Spin([&] { return centre.has_value(); }, 5000);
        return centre.value_or(QPoint());
    };
    const auto runScript = [&](const QString& script) {
        std::optional<QString> result;
        Banner()->Page()->runJavaScript(script, [&](const QVariant& v) { result = v.toString(); });
        Spin([&] { return result.has_value(); }, 5000);
        return result.value_or(QString()).toStdString();
    };

    // A page asking for a window on a click (the user's gesture lets it ask at all): a web page
    // goes to the user's browser, a file nowhere.
    QTest::mouseClick(surface, Qt::LeftButton, {}, centreOf("filepopup"));
    QTest::mouseClick(surface, Qt::LeftButton, {}, centreOf("popup"));
    ASSERT_TRUE(Spin([&] { return !browser.Opened().empty(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(browser.Opened(), std::vector<std::string>{Origin() + "/popup.html"});

    // Keys do not reach the page, and the refresh key reloads nothing.
    QTest::keyClick(surface, Qt::Key_F5);
    QTest::keyClick(surface, Qt::Key_A);
    QTest::qWait(300);
    EXPECT_EQ(runScript("document.title"), "banner");

    // Right-click shows no menu.
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(200, 10));
    QTest::qWait(300);
    EXPECT_EQ(popups, "");

    EXPECT_EQ(Fetched(), (std::vector<std::string>{kBannerPath, "/v28b3/mainbar/header.html"}));
    EXPECT_EQ(view->url().toString().toStdString(), banner);
}

// The navigation rule by itself: main frame to the banner page only, a sub-frame to the banner's
// origin, web schemes only.
TEST(BannerPage, AllowsOnlyTheBannerPageAndItsOrigin) {
    const QUrl banner("http://Banner.example/v28b3/mainbar/index.html");
    struct Case {
        const char* target;
        bool mainFrame;
        bool allowed;
    } const cases[] = {
        {"http://banner.example/v28b3/mainbar/index.html", true, true},
        {"HTTP://BANNER.EXAMPLE/V28B3/MAINBAR/INDEX.HTML", true, true},
        {"http://banner.example:80/v28b3/mainbar/index.html", true, true},
        {"http://banner.example/v28b3/mainbar/other.html", true, false},
        {"http://banner.example/v28b3/mainbar/index.html?x", true, false},
        {"https://banner.example/v28b3/mainbar/index.html", true, false},
        {"http://other.example/v28b3/mainbar/index.html", true, false},
        {"file:///v28b3/mainbar/index.html", true, false},
        {"javascript:alert(1)", true, false},
        {"http://banner.example/anything.html", false, true},
        {"http://banner.example:80/frame", false, true},
        {"http://banner.example:8080/frame", false, false},
        {"https://banner.example/frame", false, false},
        {"http://other.example/frame", false, false},
        {"data:text/html,x", false, false},
        {"about:blank", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBannerPage::Allows(banner, QUrl(c.target), c.mainFrame), c.allowed)
            << c.target << (c.mainFrame ? " main" : " sub");
    EXPECT_FALSE(CBannerPage::Allows(QUrl(), QUrl("http://x/"), true));
}

}  // namespace
