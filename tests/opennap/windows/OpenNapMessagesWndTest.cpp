/*
 * Runs the server messages window against a real network object and a scripted server. Open makes
 * the window from a server's network text and pumps events, so its replayed history is in the view
 * before Shown reads the raw bytes, colour codes included. Type feeds the input line, and what it
 * causes shows up either as new text in the view or as a packet at the scripted server. LoggedIn
 * has to come before SentSinceLogin, which reads the scripted server's last connection. The window
 * is a plain heap object that the test deletes itself.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <string>

#include "tests/opennap/windows/OpenNapWindowFixture.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/QtText.h"

namespace {

class MessagesWndTest : public napwin::WindowFixture, public ::testing::Test {
  protected:
    // Opens the window of a server as the main window does and lets its replay run.
    COpenNapMessagesWnd* Open(const std::string& networkText) {
        auto* window = new COpenNapMessagesWnd();
        // Set before Create, so the delivery already points at this window while Create and the
        // replay run.
        delivery.window = window;
        EXPECT_TRUE(window->Create(networkText));
        QApplication::processEvents();
        return window;
    }
    static std::string Shown(COpenNapMessagesWnd& w) {
        // Copies everything between the two offsets into a string, so a result taken earlier stays
        // comparable after the buffer grows.
        const ui::ChatBuffer& b = w.View()->Buffer();
        return std::string(b.Bytes(b.FrontOffset(), b.EndOffset()));
    }
    static void Type(COpenNapMessagesWnd& w, const char* line) {
        // setText replaces whatever was left in the input, so the Return sends exactly this line.
        w.Input()->setText(line);
        QTest::keyClick(w.Input(), Qt::Key_Return);
    }
    // A server of group Net logged in to the scripted server.
    COpenNapServer& LoggedIn() {
        // The scripted server opens first because its address goes into the list entry.
        nap.Open();
        Add("Net", nap.Address());
        network->ConnectGroup("Net", "");
        COpenNapServer& server = Group("Net").Server(0);
        EXPECT_TRUE(RunUntil([&] { return server.Session().IsReady(); }));
        return server;
    }
    // Packets the scripted server has had since the login.
    size_t SentSinceLogin() {
        // Gives a packet sent by mistake 50 ms to arrive; without the wait a count of 0 would
        // prove nothing.
        runner.RunFor(50);
        size_t n = 0;
        bool loggedIn = false;
        for (const naptest::Packet& p : nap.Last()->packets) {
            // Counting comes before the flag is set, so the login packet itself (type 2) stays
            // out: types 2, 611 give 0, then 1.
            n += loggedIn;
            loggedIn |= p.type == 2;
        }
        return n;
    }

    naptest::ScriptedNapServer nap;
};

TEST_F(MessagesWndTest, OpeningReplaysTheHistoryColouredByPrefix) {
    Add("Net", "h:1");
    Add("Net", "quiet:1");
    COpenNapServer& server = Group("Net").Server(0);
    server.AddServerMessage("1> the server's own line");
    server.AddServerMessage(">>Server offline");
    server.AddServerMessage(">/motd");
    COpenNapMessagesWnd* window = Open("[Net] h:1");
    EXPECT_EQ(window->windowTitle(), "Server Messages");
    EXPECT_EQ(window->ServerName(), "[Net] h:1");
    // The literals are split after \x01 because a hex escape swallows every hex digit that
    // follows: "\x011>" would be read as one escape, not as colour 1 and the text "1>".
    EXPECT_EQ(Shown(*window),
              "\x03\x01"
              "1> the server's own line\r\n"
              "\x03\x02>>Server offline\r\n"
              "\x03\x03>/motd\r\n");
    // Later lines arrive as they come.
    server.AddServerMessage("2> more");
    EXPECT_TRUE(
        Shown(*window).ends_with("\x03\x01"
                                 "2> more\r\n"));
    // Open points the delivery at one window at a time, so this one goes before the next is
    // opened.
    delete window;

    COpenNapMessagesWnd* empty = Open("[Net] quiet:1");
    EXPECT_EQ(Shown(*empty), "");
    delete empty;
}

// A server list may name a group and an address of 126 characters each, and a port line adds
// to the address: the window still knows its server by the whole network text, so the history,
// later lines and commands reach it.
TEST_F(MessagesWndTest, ALongNetworkTextStillNamesTheServer) {
    Add(std::string(126, 'g'), std::string(126, 'a') + ":9999");
    // Differs from the first server only in the last digit, so a shortened network text would fit
    // both.
    Add(std::string(126, 'g'), std::string(126, 'a') + ":9998");
    COpenNapServer& server = Group(std::string(126, 'g')).Server(0);
    // 126 + 131 characters plus two brackets and a blank make 260.
    ASSERT_GT(server.GetNetworkText().size(), 255u);
    server.AddServerMessage("1> kept");
    COpenNapMessagesWnd* window = Open(server.GetNetworkText());
    EXPECT_EQ(window->ServerName(), server.GetNetworkText());
    server.AddServerMessage("2> later");
    EXPECT_EQ(Shown(*window),
              "\x03\x01"
              "1> kept\r\n"
              "\x03\x01"
              "2> later\r\n");
    delete window;
}

TEST_F(MessagesWndTest, TheColourTableComesFromTheStore) {
    colors.SetColor("OpenNapMessagesWnd_TopBackground", 0x010203, true);
    colors.SetColor("OpenNapMessagesWnd_TopText[0]", 0x111111, true);
    colors.SetColor("OpenNapMessagesWnd_TopText[1]", 0x222222, true);
    colors.SetColor("OpenNapMessagesWnd_TopText[2]", 0x333333, true);
    COpenNapMessagesWnd window;
    // Slot 0 holds the background, so TopText[0] to [2] land in slots 1 to 3, the numbers that
    // follow \x03 in the text.
    const CChatView::ColorTable& table = window.View()->Colors();
    EXPECT_EQ(table[0], 0x010203u);
    EXPECT_EQ(table[1], 0x111111u);
    EXPECT_EQ(table[2], 0x222222u);
    EXPECT_EQ(table[3], 0x333333u);
    EXPECT_EQ(window.View()->BackgroundColor(), 0x010203u);
}

TEST_F(MessagesWndTest, TheInputTakesFourHundredCharacters) {
    COpenNapMessagesWnd* window = Open("[Net] h:1");
    QTest::keyClicks(window->Input(), QString(450, QLatin1Char('x')));
    EXPECT_EQ(window->Input()->text().size(), COpenNapMessagesWnd::kMaxInput);
    delete window;
}

TEST_F(MessagesWndTest, HelpForACommandSendsNothingAndACommandGoesToTheServer) {
    COpenNapServer& server = LoggedIn();
    COpenNapMessagesWnd* window = Open(server.GetNetworkText());
    const std::string before = Shown(*window);

    Type(*window, "/? kick");
    EXPECT_EQ(window->Input()->text(), "");
    EXPECT_EQ(SentSinceLogin(), 0u);
    // Only what the command added is judged: first the echoed line in colour 3, then some help
    // text after it.
    const std::string help = Shown(*window).substr(before.size());
    EXPECT_TRUE(help.starts_with("\x03\x03>/? kick\r\n")) << help;
    EXPECT_GT(help.size(), std::string("\x03\x03>/? kick\r\n").size());

    Type(*window, "");  // nothing at all
    EXPECT_EQ(SentSinceLogin(), 0u);

    Type(*window, "/nuke bob");
    // Also shows that the connection was live, so the zero counts above mean silence and not a
    // dead link.
    EXPECT_TRUE(RunUntil([&] { return nap.Last()->Count(611) == 1; }));
    EXPECT_EQ(nap.Last()->Payloads(611), std::vector<std::string>{"bob"});
    delete window;
}

TEST_F(MessagesWndTest, MenuEntriesOnlyPutTheirCommandIntoTheInput) {
    COpenNapServer& server = LoggedIn();
    COpenNapMessagesWnd* window = Open(server.GetNetworkText());
    const std::string shown = Shown(*window);
    QMenu* menu = window->CommandsMenu();
    ASSERT_NE(menu, nullptr);

    int inserting = 0;
    // findChildren searches recursively, so entries parented to submenus are reached too.
    for (QAction* action : menu->findChildren<QAction*>()) {
        const int id = action->data().toInt();
        const char* text = COpenNapMessagesWnd::InsertedText(id);
        if (!text) continue;
        ++inserting;
        // Text already in the input shows that an entry replaces it and does not append.
        window->Input()->setText("typed before");
        action->trigger();
        EXPECT_EQ(ui::ToBytes(window->Input()->text()), text) << id;
        EXPECT_EQ(window->Input()->cursorPosition(), window->Input()->text().size());
    }
    // The fixed total keeps the loop from passing when it found no entries.
    EXPECT_EQ(inserting, 8 + 24);
    const auto named = [&](const char* name) {
        QAction* a = menu->findChild<QAction*>(QString::fromLatin1(name));
        return a ? ui::ToBytes(a->text()) : std::string("(none)");
    };
    EXPECT_EQ(named("join"), "/join <channel>");
    EXPECT_EQ(named("setconfig"), "/setconfig <configstring>");
    EXPECT_EQ(named("help"), "Help...");
    menu->findChild<QAction*>("join")->trigger();
    EXPECT_EQ(window->Input()->text(), "/join ");

    EXPECT_EQ(Shown(*window), shown);
    EXPECT_EQ(SentSinceLogin(), 0u);
    delete window;
}

}  // namespace
