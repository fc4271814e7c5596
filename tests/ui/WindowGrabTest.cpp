// Builds a main window with a docked chat panel and a floating chat window and grabs both to PNG
// files in the build's bin folder, for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "programs/DemoWindows.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"

namespace {

TEST(WindowGrabTest, DockedPanelAndFloatingChatWindow) {
    testsupport::TempDir dir;
    // Set before the settings store and the colours are created, so whatever they look up through
    // g_programDir lies in the temporary folder.
    g_programDir = dir.Path() + "/";
    CSettingsStore settings;
    ServicesFixture scope{{.settings = &settings}};
    CColorMaster colors;
    colors.Load();
    scope->colors = &colors;

    {
        demo::MainWindow main;
        main.show();
        auto* panel = new demo::ChatPanel();
        ASSERT_TRUE(panel->CreatePanel("#demo", QIcon()));
        main.panels.push_back(panel);
        panel->chat.view.AppendText("\x03\x02* Joined #demo\r\n");
        panel->chat.Say(
            "alice",
            "hello everyone, this line is long enough to wrap at the right edge of the panel");
        panel->chat.Say("bob_12345", "hi alice");
        // The literals are split because a hex escape takes in every hex digit after it: "\x032b"
        // would be read as one escape, not as the byte 3 followed by "2b".
        panel->chat.view.AppendText(
            "\x03\x03* bob_12345 waves\r\n\x03"
            "2blue \x03"
            ":red \x03"
            "8yellow\r\n");
        panel->status = "3 users";

        auto* window = new demo::ChatWindow();
        ASSERT_TRUE(window->CreateFloat(std::nullopt, "Private chat with alice", QIcon()));
        main.windows.push_back(window);
        window->chat.Say("alice", "a private word");
        // Delivers the waiting show, resize and layout events, so that the grabs below see the
        // windows at their final geometry.
        QApplication::processEvents();

        const QImage mainImage = main.grab().toImage();
        const QImage windowImage = window->grab().toImage();
        ASSERT_FALSE(mainImage.isNull());
        ASSERT_FALSE(windowImage.isNull());
        EXPECT_TRUE(mainImage.save(TULGO_BIN_DIR "/ui_main_window.png"));
        EXPECT_TRUE(windowImage.save(TULGO_BIN_DIR "/ui_float_window.png"));
        // The right end of the status strip, eight times as large.
        const QImage strip = mainImage.copy(main.width() - 80, main.height() - 24, 80, 24);
        EXPECT_TRUE(strip.scaled(strip.size() * 8).save(TULGO_BIN_DIR "/ui_status_strip_x8.png"));

        // The chat pane shows the scheme's background.
        const QColor background = ui::ToQColor(colors.GetColor("ChannelWnd_RightBackground", 1));
        // The key is the one ChatArea forms from the panel's prefix "ChannelWnd" and
        // "_RightBackground". In a window 640 wide the sampled point is (610, 176), well below the
        // tab bar, which ends at 26.
        EXPECT_EQ(mainImage.pixelColor(main.width() - 30, demo::MainWindow::kBarHeight + 150),
                  background);

        // Both windows go while main still lives. Its vectors do not own them, and its destructor
        // sets services().masterWnd to null.
        delete window;
        delete panel;
    }
    // ~MainWindow has set this flag to true; it is put back for other tests in the same process.
    g_appClosing = false;
    g_programDir.clear();
}

}  // namespace
