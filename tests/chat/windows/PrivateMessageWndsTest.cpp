// The private chat and the incoming-message window offscreen inside the real main window, over
// the real user lists: messages arrive through the main window's delivery, the windows take
// them from the unread queue, and what is typed goes to a recording network.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "chat/UserLists.h"
#include "chat/windows/IncomingMessageWnd.h"
#include "chat/windows/PrivateChatWnd.h"
#include "mainwnd/MainWndFixture.h"
#include "platform/Clock.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/QtText.h"

namespace {

constexpr const char* kNet = "Tulgo 0a00000217e4";
constexpr const char* kUser = "dan_12345";

// The peer network as the windows use it: what is sent is logged, the own name is fixed.
class ChatNetwork : public maintest::FakePeerNetwork {
  public:
    explicit ChatNetwork(maintest::Log& log) : FakePeerNetwork(log), m_log(log) {}
    std::string GetOwnName(std::string_view) override { return "me_00001"; }
    void SendPrivateMessage(std::string_view, std::string_view user,
                            std::string_view text) override {
        m_log.push_back("pm " + std::string(user) + " " + std::string(text));
    }

  private:
    maintest::Log& m_log;
};

class PrivateMessageWndsTest : public maintest::MainWndFixture {
  protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        colors.ApplyDefaultScheme(1);
        scope->colors = &colors;
        scope->userLists = &lists;
        scope->networkManager = &networks;
        CPrivateChatWnd::Register();
        CIncomingMessageWnd::Register();
        Open(true);
        lists.AddTemporary(kNet, kUser);
    }

    void Deliver(const std::string& text, uint32_t id = 7) {
        main->Router().Deliver(ReceivedMessage{kNet, kUser, text, id});
    }
    template <class Window>
    Window* Find() const {
        for (CFloatWnd* w : main->FloatWnds())
            if (auto* found = dynamic_cast<Window*>(w)) return found;
        return nullptr;
    }
    CPrivateChatWnd& OpenChat() {
        main->ShowPrivateChatWnd(kUser, kNet);
        CPrivateChatWnd* chat = Find<CPrivateChatWnd>();
        if (!chat) throw std::runtime_error("no private chat");
        return *chat;
    }
    CIncomingMessageWnd& OpenIncoming() {
        main->ShowIncomingMessageWnd(kUser, kNet);
        CIncomingMessageWnd* w = Find<CIncomingMessageWnd>();
        if (!w) throw std::runtime_error("no incoming-message window");
        return *w;
    }
    static std::string Shown(const CPrivateChatWnd& w) {
        const ui::ChatBuffer& b = w.View()->Buffer();
        return std::string(b.Bytes(b.FrontOffset(), b.EndOffset()));
    }
    static std::string Remote(const std::string& text) {
        return "\x03\x03<" + std::string(kUser) + "> \x03\x04" + text + "\r\n";
    }
    static std::string Own(const std::string& text) {
        return "\x03\x01<me_00001> \x03\x02" + text + "\r\n";
    }
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.starts_with("pm ") || line.starts_with("ack ")) out.push_back(line);
        return out;
    }
    static std::string Text(const CIncomingMessageWnd& w) {
        return ui::ToBytes(w.MessageText()->toPlainText());
    }
    static std::string LastButton(const CIncomingMessageWnd& w) {
        return ui::ToBytes(w.Button(CIncomingMessageWnd::kIdClose)->text());
    }
    // Closes happen on the event loop.
    static void Settle() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CColorMaster colors;
    CUserLists lists;
    CNetworkManager networks{{[this] { return std::unique_ptr<CNetwork>(new ChatNetwork(log)); }}};
    ServicesFixture scope{services()};
};

TEST_F(PrivateMessageWndsTest, PrivateChatTakesOverTheQueueInOrderAndThenTakesNewMessages) {
    Deliver("first");
    // A remote text brings no colour codes or line breaks of its own.
    Deliver("se\003\002cond\r\nline");
    Deliver("third");
    ASSERT_EQ(lists.CountUnread(kNet, kUser), 3u);

    CPrivateChatWnd& chat = OpenChat();
    EXPECT_EQ(chat.windowTitle().toStdString(), std::string(kUser) + " on " + kNet);
    EXPECT_EQ(Shown(chat), Remote("first") + Remote("se  cond  line") + Remote("third"));
    EXPECT_EQ(lists.CountUnread(kNet, kUser), 0u);
    EXPECT_FALSE(lists.HasUnreadMessages());

    // While it is open the window takes the user's messages; nothing is queued.
    log.clear();
    Deliver("fourth", 9);
    EXPECT_EQ(Shown(chat),
              Remote("first") + Remote("se  cond  line") + Remote("third") + Remote("fourth"));
    EXPECT_EQ(lists.CountUnread(kNet, kUser), 0u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{std::string("ack ") + kUser + " 9 SENT"}));

    // Opening it again brings up the same window.
    main->ShowPrivateChatWnd(kUser, kNet);
    EXPECT_EQ(main->FloatWnds().size(), 1u);
}

TEST_F(PrivateMessageWndsTest, EnterAndCtrlEnterSendTheLineCutToTheByteLimit) {
    CPrivateChatWnd& chat = OpenChat();
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // 600 bytes, 300 characters
    const struct {
        std::string typed;
        Qt::KeyboardModifiers modifiers;
        std::string sent;  // "" for nothing
    } cases[] = {
        {"hello there", Qt::ControlModifier, "hello there"},
        {"", Qt::NoModifier, ""},
        {"plain enter", Qt::NoModifier, "plain enter"},
        {accents, Qt::ControlModifier, accents.substr(0, CPrivateChatWnd::kMaxInputBytes)},
    };
    std::string shown;
    for (const auto& c : cases) {
        log.clear();
        chat.Input()->setText(ui::ToQString(c.typed));
        QTest::keyClick(chat.Input(), Qt::Key_Return, c.modifiers);
        EXPECT_TRUE(chat.Input()->text().isEmpty());
        if (c.sent.empty()) {
            EXPECT_TRUE(Sent().empty());
        } else {
            EXPECT_EQ(Sent(),
                      (std::vector<std::string>{"pm " + std::string(kUser) + " " + c.sent}));
            shown += Own(c.sent);
        }
        EXPECT_EQ(Shown(chat), shown);
    }
}

// The other side's answer to a line: a refusal shows under the line in the own name's colour,
// "SENT" shows nothing, and an answer to no line of this window is left alone.
TEST_F(PrivateMessageWndsTest, ARefusedLineIsSaidUnderIt) {
    CPrivateChatWnd& chat = OpenChat();
    const auto type = [&chat](const char* text) {
        chat.Input()->setText(text);
        QTest::keyClick(chat.Input(), Qt::Key_Return);
    };
    const auto answer = [this](std::string_view reply) {
        main->Router().Deliver(SendMessageResult{.network = kNet, .user = kUser, .reply = reply});
    };
    type("are you there?");
    answer("Message not allowed due to privacy settings.");
    type("hello");
    type("anyone?");
    answer("SENT");
    answer("User is \x03\x02ignoring you.");
    answer("a reply to nothing this window sent");
    EXPECT_EQ(Shown(chat), Own("are you there?") +
                               "\x03\x01Not delivered: Message not allowed due to privacy "
                               "settings.\r\n" +
                               Own("hello") + Own("anyone?") +
                               "\x03\x01Not delivered: User is   ignoring you.\r\n");
}

TEST_F(PrivateMessageWndsTest, IncomingWindowShowsOneMessageAtATimeAndPollsForMore) {
    platform::ManualClock clock;
    Deliver("one");
    Deliver("two\x01");
    CIncomingMessageWnd& w = OpenIncoming();
    QPointer<CIncomingMessageWnd> alive = &w;
    EXPECT_EQ(w.windowTitle().toStdString(), std::string("Message from ") + kUser + " " + kNet);
    // The date line as the store wrote it, the text beside it.
    EXPECT_EQ(ui::ToBytes(w.DateLine()->text()).size(), 24u);
    EXPECT_EQ(Text(w), "one");
    EXPECT_EQ(lists.CountUnread(kNet, kUser), 1u);
    EXPECT_EQ(LastButton(w), "Close");

    main->LayoutPanels();
    EXPECT_EQ(LastButton(w), "Read Next");
    w.Button(CIncomingMessageWnd::kIdClose)->click();
    EXPECT_EQ(Text(w), "two ");
    EXPECT_EQ(LastButton(w), "Close");
    EXPECT_EQ(lists.CountUnread(kNet, kUser), 0u);

    // A message that comes now is seen at the first tick more than 200 ms after the last look.
    Deliver("three");
    clock.Advance(CIncomingMessageWnd::kPollMs);
    main->LayoutPanels();
    EXPECT_EQ(LastButton(w), "Close");
    clock.Advance(1);
    main->LayoutPanels();
    EXPECT_EQ(LastButton(w), "Read Next");
    w.Button(CIncomingMessageWnd::kIdClose)->click();
    EXPECT_EQ(Text(w), "three");

    // Ignore keeps the window; Close with nothing queued ends it.
    w.Button(CIncomingMessageWnd::kIdIgnore)->click();
    EXPECT_TRUE(lists.IsIgnored(kUser, kNet));
    Settle();
    ASSERT_TRUE(alive);
    w.Button(CIncomingMessageWnd::kIdClose)->click();
    Settle();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(main->FloatWnds().empty());
}

// Chat opens the private chat with the messages read in the incoming window, then those still
// waiting, in their order; a chat open already takes them at the end of what it shows.
TEST_F(PrivateMessageWndsTest, ChatFromTheIncomingWindowShowsTheMessagesReadThereFirst) {
    Deliver("one");
    Deliver("two");
    Deliver("three");
    CIncomingMessageWnd& w = OpenIncoming();
    main->LayoutPanels();
    ASSERT_EQ(LastButton(w), "Read Next");
    w.Button(CIncomingMessageWnd::kIdClose)->click();
    EXPECT_EQ(Text(w), "two");
    w.Button(CIncomingMessageWnd::kIdChat)->click();
    Settle();
    CPrivateChatWnd* chat = Find<CPrivateChatWnd>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(Shown(*chat), Remote("one") + Remote("two") + Remote("three"));
    EXPECT_EQ(lists.CountUnread(kNet, kUser), 0u);
    EXPECT_EQ(main->FloatWnds().size(), 1u);

    // A chat opened meanwhile (from the hotlist) took the rest: what was read comes after it.
    chat->close();
    Settle();
    Deliver("four");
    Deliver("five");
    CIncomingMessageWnd& again = OpenIncoming();
    EXPECT_EQ(Text(again), "four");
    CPrivateChatWnd& opened = OpenChat();
    EXPECT_EQ(Shown(opened), Remote("five"));
    again.Button(CIncomingMessageWnd::kIdChat)->click();
    Settle();
    EXPECT_EQ(Find<CPrivateChatWnd>(), &opened);
    EXPECT_EQ(Shown(opened), Remote("five") + Remote("four"));
    EXPECT_EQ(lists.CountUnread(kNet, kUser), 0u);
}

TEST_F(PrivateMessageWndsTest, ChatFromTheIncomingWindowHandsTheRestToThePrivateChat) {
    Deliver("one");
    Deliver("two");
    // A text without a line feed shows whole; the date line stays as it was.
    *lists.PeekUnread(kNet, kUser) = "no date line";
    CIncomingMessageWnd& w = OpenIncoming();
    QPointer<CIncomingMessageWnd> alive = &w;
    EXPECT_EQ(Text(w), "no date line");
    EXPECT_TRUE(w.DateLine()->text().isEmpty());

    w.Button(CIncomingMessageWnd::kIdChat)->click();
    Settle();
    EXPECT_FALSE(alive);
    CPrivateChatWnd* chat = Find<CPrivateChatWnd>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(Shown(*chat), Remote("no date line") + Remote("two"));
    EXPECT_EQ(main->FloatWnds().size(), 1u);
}

}  // namespace
