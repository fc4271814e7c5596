// The hotlist panel offscreen inside the real main window, fed by the real user lists on a
// temporary program folder: its groups and row texts, its menus, what a double click opens, the
// unread blink on the manual clock, and the two dialogs it runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <filesystem>

#include "chat/UserLists.h"
#include "chat/windows/AddUserDlg.h"
#include "chat/windows/ChatPrompts.h"
#include "chat/windows/HotlistWnd.h"
#include "chat/windows/TextPromptDlg.h"
#include "mainwnd/MainWndFixture.h"
#include "mainwnd/RecordingPrompts.h"
#include "platform/Clock.h"
#include "search/windows/FileListParts.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"

namespace hotlisttest {

constexpr const char* kPeer = "Tulgo 0a00000217e4";
constexpr const char* kNap = "[Net] 10.0.0.1:8888";

// A floating window of one user, as the main window opens it; it writes down how.
template <class Role>
class OpenedWnd : public CFloatWnd, public Role {
  public:
    OpenedWnd(std::string kind, maintest::Log& log) : CFloatWnd(std::move(kind)), m_log(log) {}
    std::string NetworkName() const override { return m_network; }
    std::string UserName() const override { return m_user; }

  protected:
    bool Opened(const std::string& user, const std::string& network, int value = -1) {
        m_user = user;
        m_network = network;
        std::string line = WindowName() + " " + user + " " + network;
        if (value >= 0) line += " " + std::to_string(value);
        m_log.push_back(line);
        return CreateFloat(std::nullopt, line, QIcon());
    }

  private:
    maintest::Log& m_log;
    std::string m_user;
    std::string m_network;
};

class SendWnd : public OpenedWnd<ISendMessageWndRole> {
  public:
    explicit SendWnd(maintest::Log& log) : OpenedWnd("SendMessageWnd", log) {}
    bool Open(const std::string& u, const std::string& n) override { return Opened(u, n); }
    void OnSendResult(std::string_view) override {}
    bool IsSending() const override { return false; }
};
class ChatWnd : public OpenedWnd<IPrivateChatWndRole> {
  public:
    explicit ChatWnd(maintest::Log& log) : OpenedWnd("PrivateChatWnd", log) {}
    bool Open(const std::string& u, const std::string& n) override { return Opened(u, n); }
    void AddRemoteLine(std::string_view) override {}
    void OnSendResult(std::string_view) override {}
};
class IncomingWnd : public OpenedWnd<IIncomingMessageWndRole> {
  public:
    explicit IncomingWnd(maintest::Log& log) : OpenedWnd("IncomingMessageWnd", log) {}
    bool Open(const std::string& u, const std::string& n) override { return Opened(u, n); }
};
class WhoisWnd : public OpenedWnd<IWhoisWndRole> {
  public:
    explicit WhoisWnd(maintest::Log& log) : OpenedWnd("WhoisWnd", log) {}
    bool Open(const std::string& u, uint16_t v, const std::string& n) override {
        return Opened(u, n, v);
    }
    void Refresh() override {}
    void SetResult(bool, std::string_view) override {}
};
class BrowseWnd : public OpenedWnd<IBrowseWndRole> {
  public:
    explicit BrowseWnd(maintest::Log& log) : OpenedWnd("BrowseWnd", log) {}
    bool Create(const std::string& u, const std::string& n, uint16_t v) override {
        return Opened(u, n, v);
    }
    void StartBrowse() override {}
    void AddEntry(std::unique_ptr<BrowseEntry>) override {}
    void RedrawList() override {}
};

// A menu as the user sees it: "-" for a separator, "*" before the default entry, "(x)" for a
// checked one, a popup as its caption followed by ">".
std::vector<std::string> Describe(const CMenuModel& menu) {
    std::vector<std::string> out;
    for (size_t i = 0; i < menu.Count(); ++i) {
        const CMenuModel::Entry& e = menu.At(i);
        if (e.separator) {
            out.push_back("-");
            continue;
        }
        std::string text = e.text;
        if (e.popup) text += " >";
        if (e.flags & CMenuModel::kDefault) text = "*" + text;
        if (e.flags & CMenuModel::kChecked) text = "(x)" + text;
        out.push_back(text);
    }
    return out;
}

class HotlistWndTest : public maintest::MainWndFixture {
  protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        colors.ApplyDefaultScheme(1);
        services().colors = &colors;
        services().userLists = &lists;
        services().prompts = &prompts;
        settings.Set(kPrivacyAllowAll, true);
        CHotlistWnd::Register();
        CWindowMakers& m = WindowMakers();
        m.sendMessageWnd = [this] { return new SendWnd(log); };
        m.privateChatWnd = [this] { return new ChatWnd(log); };
        m.incomingMessageWnd = [this] { return new IncomingWnd(log); };
        m.whoisWnd = [this] { return new WhoisWnd(log); };
        m.browseWnd = [this] { return new BrowseWnd(log); };
        mainwnd::SetPopupMenuRunner([this](const CMenuModel& menu, QPoint) {
            shownMenus.push_back(Describe(menu));
            if (menu.Count() > 2 && menu.PopupAt(2))
                shownMenus.push_back(Describe(*menu.PopupAt(2)));
            const uint32_t id = chosen;
            chosen = 0;
            return id;
        });
        mainwnd::SetModalRunner([this](QDialog& dialog) {
            dialogTitles.push_back(dialog.windowTitle().toStdString());
            if (!fillDialog) return static_cast<int>(QDialog::Rejected);
            fillDialog(dialog);
            fillDialog = nullptr;
            dialog.accept();
            return dialog.result();
        });
        Open(true);
    }
    void TearDown() override {
        MainWndFixture::TearDown();
        services().colors = nullptr;
        services().prompts = nullptr;
    }

    CHotlistWnd& OpenHotlist() {
        main->ShowHotlistWnd();
        QApplication::processEvents();
        auto* w = dynamic_cast<CHotlistWnd*>(main->FindPanel("HotlistWnd"));
        if (!w) throw std::runtime_error("no hotlist window");
        return *w;
    }
    std::vector<std::string> Rows(const CHotlistWnd& w) const {
        std::vector<std::string> out;
        for (int row = 0; row < w.Rows()->Count(); ++row) out.push_back(w.RowText(row));
        return out;
    }
    // Right-clicks a row and picks a command from its menu.
    void Pick(CHotlistWnd& w, int row, uint32_t id) {
        chosen = id;
        w.OnContextMenuRow(row);
    }
    // The next dialog gets this typed into its text field (the user name of Add User).
    void Type(const std::string& text, int networkIndex = -1) {
        fillDialog = [text, networkIndex](QDialog& dialog) {
            if (auto* prompt = dynamic_cast<CTextPromptDlg*>(&dialog))
                prompt->Edit()->setText(QString::fromStdString(text));
            if (auto* add = dynamic_cast<CAddUserDlg*>(&dialog)) {
                add->UserEdit()->setText(QString::fromStdString(text));
                add->NetworkList()->setCurrentIndex(networkIndex);
            }
        };
    }
    void Message(const std::string& text, const std::string& user, const std::string& network) {
        ASSERT_TRUE(lists.OnPrivateMessage(text, user, network));
    }
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.find("Wnd ") != std::string::npos) out.push_back(line);
        return out;
    }

    CColorMaster colors;
    CUserLists lists;
    maintest::RecordingPrompts prompts;
    std::vector<std::vector<std::string>> shownMenus;
    uint32_t chosen = 0;
    std::function<void(QDialog&)> fillDialog;
    std::vector<std::string> dialogTitles;
};

TEST_F(HotlistWndTest, GroupsHeadersAndRowTexts) {
    settings.SetString("Hotlist_TemporaryTemplate", "%user% on %network%");
    settings.SetString("Hotlist_OnlineTemplate", "%network%:%user%%user%");
    Message("hi", "anna_01234", kPeer);
    lists.AddToHotlist(kNap, "bob");
    CHotlistWnd& w = OpenHotlist();
    // The hotlist's maker is there: no box says it is missing.
    EXPECT_EQ(main->FindPanel("HotlistWnd"), &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(Rows(w), (std::vector<std::string>{" Temporary ",
                                                 "anna_01234 on Tulgo (kept until Tulgo closes)",
                                                 " Offline ", "bob [Net] 10.0.0.1:8888"}));

    // A display name wins over the template; bytes below 32 from the network show as blanks.
    lists.SetNote(kNap, "bob", "Bob \"B\"");
    Message("hi", std::string("ev\x01l\x1f"), kNap);
    lists.AddToHotlist(kNap, "carol");
    lists.SetOnline(kNap, "carol");
    main->LayoutPanels();
    EXPECT_EQ(Rows(w), (std::vector<std::string>{" Temporary ", "ev l  on [Net] 10.0.0.1:8888",
                                                 "anna_01234 on Tulgo (kept until Tulgo closes)",
                                                 " Online ", "[Net] 10.0.0.1:8888:carolcarol",
                                                 " Offline ", "Bob \"B\""}));

    // A change of rows clears the selection; a repaint keeps it.
    w.List()->setCurrentIndex(w.Rows()->index(4, 0));
    lists.SetNote(kNap, "carol", "");
    main->LayoutPanels();
    EXPECT_TRUE(w.List()->selectionModel()->isRowSelected(4, {}));
    lists.SetOffline(kNap, "carol");
    main->LayoutPanels();
    EXPECT_FALSE(w.List()->selectionModel()->hasSelection());
    EXPECT_EQ(Rows(w).size(), 6u);
}

// A peer-network user added to the hotlist (from a channel here) stays only until the program
// closes: its row says so, whatever the template or display name; an OpenNap contact's does not.
TEST_F(HotlistWndTest, APeerNetworkContactsRowSaysItIsKeptUntilTulgoCloses) {
    lists.AddToHotlist(kPeer, "anna_01234");
    lists.AddToHotlist(kNap, "bob");
    CHotlistWnd& w = OpenHotlist();
    EXPECT_EQ(Rows(w),
              (std::vector<std::string>{" Temporary ", "anna_01234 Tulgo (kept until Tulgo closes)",
                                        " Offline ", std::string("bob ") + kNap}));
    lists.SetNote(kPeer, "anna_01234", "Anna");
    main->LayoutPanels();
    EXPECT_EQ(w.RowText(1), "Anna (kept until Tulgo closes)");
}

TEST_F(HotlistWndTest, TemplateExpansion) {
    const struct {
        const char* pattern;
        const char* user;
        const char* network;
        const char* shown;
    } cases[] = {
        {"%user% on %network%", "anna_01234", "Tulgo 0a00000217e4", "anna_01234 on Tulgo"},
        {"%user%%user%", "%user%", "[N]", "%user%%user%"},  // the search goes on after it
        // The network's pass comes second and sees what the user's put in.
        {"%network% %user%", "%network%", "[N] s:1", "[N] s:1 [N] s:1"},
        {"%usr% %network", "a", "[N]", "%usr% %network"},
        {"", "a", "[N]", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHotlistWnd::ExpandTemplate(c.pattern, c.user, c.network), c.shown) << c.pattern;
}

TEST_F(HotlistWndTest, RowMenusAreMadeAnewForEveryUse) {
    Message("hi", "anna_01234", kPeer);
    lists.AddToHotlist(kNap, "bob");
    CHotlistWnd& w = OpenHotlist();
    const std::vector<std::string> tail{"-", "Browse",         "Whois", "-",     "Ignore",
                                        "-", "Rename on list", "-",     "Remove"};
    auto with = [&tail](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> temporary =
        with({"*Receive message", "-", "Send Message", "Chat", "-", "Perm add to list"});
    w.OnContextMenuRow(1);
    w.OnContextMenuRow(1);
    w.OnContextMenuRow(3);
    w.OnContextMenuRow(0);  // a header: no menu
    ASSERT_EQ(shownMenus.size(), 3u);
    EXPECT_EQ(shownMenus[0], temporary);
    EXPECT_EQ(shownMenus[1], temporary);
    EXPECT_EQ(shownMenus[2], with({"*Send Message", "Chat"}));

    // With browsing on double click, Browse is the default entry.
    settings.SetInt("Hotlist_DCBrowse", 1);
    shownMenus.clear();
    w.OnContextMenuRow(3);
    ASSERT_EQ(shownMenus.size(), 1u);
    EXPECT_EQ(shownMenus[0][3], "*Browse");
    EXPECT_EQ(shownMenus[0][0], "Send Message");
}

TEST_F(HotlistWndTest, DoubleClickOpensTheMessageTheSendWindowOrTheBrowse) {
    Message("hi", "anna_01234", kPeer);
    lists.AddToHotlist(kNap, "bob");
    CHotlistWnd& w = OpenHotlist();
    w.OnDoubleClickRow(0);  // header
    w.OnDoubleClickRow(9);  // past the end
    EXPECT_TRUE(Opened().empty());
    w.OnDoubleClickRow(1);
    w.OnDoubleClickRow(3);
    settings.SetInt("Hotlist_DCBrowse", 1);
    w.OnDoubleClickRow(3);
    w.OnDoubleClickRow(1);  // a message waits: it wins over browsing
    EXPECT_EQ(Opened(), (std::vector<std::string>{
                            std::string("IncomingMessageWnd anna_01234 ") + kPeer,
                            std::string("SendMessageWnd bob ") + kNap,
                            std::string("BrowseWnd bob ") + kNap + " 0",
                        }));
}

TEST_F(HotlistWndTest, RowCommandsActOnTheRightClickedUser) {
    Message("hi", "anna_01234", kPeer);
    Message("hi", "dave", kNap);
    lists.AddToHotlist(kNap, "bob");
    CHotlistWnd& w = OpenHotlist();
    ASSERT_EQ(Rows(w)[1], std::string("dave ") + kNap);

    Pick(w, 1, CHotlistWnd::kCmdChat);
    Pick(w, 2, CHotlistWnd::kCmdWhois);
    Pick(w, 2, CHotlistWnd::kCmdReceive);
    EXPECT_EQ(Opened(),
              (std::vector<std::string>{std::string("PrivateChatWnd dave ") + kNap,
                                        std::string("WhoisWnd anna_01234 ") + kPeer + " 0",
                                        std::string("IncomingMessageWnd anna_01234 ") + kPeer}));

    // A peer-network user cannot be made permanent; an OpenNap user moves to the offline group.
    Pick(w, 2, CHotlistWnd::kCmdPermAdd);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], LangText(1119));
    EXPECT_EQ(prompts.icons[0], ui::PromptIcon::Information);
    EXPECT_EQ(lists.Group(HotlistGroup::Temporary).size(), 2u);
    Pick(w, 1, CHotlistWnd::kCmdPermAdd);
    main->LayoutPanels();
    EXPECT_EQ(Rows(w), (std::vector<std::string>{
                           " Temporary ", "anna_01234 Tulgo (kept until Tulgo closes)", " Offline ",
                           std::string("dave ") + kNap, std::string("bob ") + kNap}));
    EXPECT_EQ(lists.CountUnread(kNap, "dave"), 1u);

    Pick(w, 4, CHotlistWnd::kCmdIgnore);
    EXPECT_TRUE(lists.IsIgnored("bob", kNap));

    // Rename: quotes become apostrophes; an empty name brings the template back.
    Type("Dave \"D\"");
    Pick(w, 3, CHotlistWnd::kCmdRename);
    EXPECT_EQ(dialogTitles.back(), "Rename Hotlist User");
    EXPECT_EQ(w.RowText(3), "Dave 'D'");
    Type("");
    Pick(w, 3, CHotlistWnd::kCmdRename);
    EXPECT_EQ(w.RowText(3), std::string("dave ") + kNap);

    // Remove asks first (No keeps the entry); without the question it goes at once.
    prompts.answers = {ui::PromptAnswer::No};
    Pick(w, 3, CHotlistWnd::kCmdRemove);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1], std::string(LangText(1122)) + "\ndave " + kNap);
    EXPECT_EQ(prompts.buttons[1], ui::PromptButtons::YesNoDefaultNo);
    EXPECT_TRUE(lists.IsOnHotlist(kNap, "dave"));
    prompts.answers = {ui::PromptAnswer::Yes};
    Pick(w, 3, CHotlistWnd::kCmdRemove);
    EXPECT_FALSE(lists.IsOnHotlist(kNap, "dave"));
    main->LayoutPanels();
    w.OnCommand(CHotlistWnd::kCmdConfirmRemove);
    EXPECT_EQ(settings.GetInt("Hotlist_ConfirmRemove", -1), 0);
    Pick(w, 3, CHotlistWnd::kCmdRemove);
    EXPECT_EQ(prompts.messages.size(), 3u);
    EXPECT_FALSE(lists.IsOnHotlist(kNap, "bob"));
}

TEST_F(HotlistWndTest, OptionsMenuTemplatesAndAutoResponders) {
    settings.SetString("AutoResponderTitle[0]", "Away");
    settings.SetString("AutoResponderContents[0]", "I am away");
    settings.SetString("AutoResponderTitle[1]", "Busy");
    settings.SetString("AutoResponderContents[1]", "Busy now");
    settings.SetString("AutoResponderTitle[2]", "No text");
    settings.SetString("AutoResponderTitle[3]", "Behind the gap");
    settings.SetString("AutoResponderContents[3]", "unseen");
    settings.SetInt("CurrentAutoResponder", 1);
    CHotlistWnd& w = OpenHotlist();
    EXPECT_EQ(w.OptionsButton()->text().toStdString(), "Hotlist Options");
    w.OptionsButton()->click();
    ASSERT_EQ(shownMenus.size(), 2u);
    EXPECT_EQ(shownMenus[0],
              (std::vector<std::string>{
                  "Add User...", "-", "Auto Responder >", "-", "Privacy Level...", "-",
                  "(x)Confirm Remove", "Browse on Double-Click", "-",
                  "Change Temp User Display Template...", "Change Offline User Display Template...",
                  "Change Online User Display Template..."}));
    EXPECT_EQ(shownMenus[1],
              (std::vector<std::string>{"Add / Remove", "-", "None", "Away", "(x)Busy"}));

    chosen = CHotlistWnd::kCmdAutoResponder + 0;
    w.OptionsButton()->click();
    EXPECT_EQ(settings.GetInt("CurrentAutoResponder", 9), 0);
    w.OnCommand(CHotlistWnd::kCmdNoAutoResponder);
    EXPECT_EQ(settings.GetInt("CurrentAutoResponder", 9), -1);
    EXPECT_EQ(Describe(w.BuildAutoResponderMenu())[2], "(x)None");
    w.OnCommand(CHotlistWnd::kCmdBrowseOnDoubleClick);
    EXPECT_EQ(Describe(w.BuildOptionsMenu())[7], "(x)Browse on Double-Click");

    // Templates: quotes become apostrophes, an empty one is the default; stored at once.
    Message("hi", "anna_01234", kPeer);
    main->LayoutPanels();
    Type("<%user%> \"%network%\"");
    w.OnCommand(CHotlistWnd::kCmdTemporaryTemplate);
    EXPECT_EQ(dialogTitles.back(), "Change Temporary Users Display Template");
    EXPECT_EQ(settings.GetString("Hotlist_TemporaryTemplate", nullptr),
              std::string("<%user%> '%network%'"));
    EXPECT_EQ(w.RowText(1), "<anna_01234> 'Tulgo' (kept until Tulgo closes)");
    Type("");
    w.OnCommand(CHotlistWnd::kCmdOfflineTemplate);
    EXPECT_EQ(settings.GetString("Hotlist_OfflineTemplate", nullptr),
              std::string("%user% %network%"));
    Type("x");
    w.OnCommand(CHotlistWnd::kCmdOnlineTemplate);
    EXPECT_EQ(w.Template(1), "x");
    EXPECT_EQ(settings.GetString("Hotlist_OnlineTemplate", nullptr), std::string("x"));

    w.OnCommand(CHotlistWnd::kCmdPrivacy);
    bool privacy = false;
    for (CFloatWnd* f : main->FloatWnds())
        if (auto* s = dynamic_cast<maintest::TestSettings*>(f)) privacy = s->page == "Privacy";
    EXPECT_TRUE(privacy);
}

TEST_F(HotlistWndTest, AddUserNeedsANameAndANetwork) {
    fakes.openNap->all = {"[Net] 10.0.0.1:8888", "[Net] 10.0.0.2:8888", "[Other] 10.0.0.3:1"};
    CHotlistWnd& w = OpenHotlist();
    fillDialog = [](QDialog& dialog) {
        auto* add = dynamic_cast<CAddUserDlg*>(&dialog);
        ASSERT_NE(add, nullptr);
        ASSERT_EQ(add->NetworkList()->count(), 2);
        EXPECT_EQ(add->NetworkList()->itemText(0).toStdString(), "[Net]");
        EXPECT_EQ(add->NetworkList()->itemText(1).toStdString(), "[Other]");
        EXPECT_EQ(add->NetworkList()->currentIndex(), -1);
    };
    w.OnCommand(CHotlistWnd::kCmdAddUser);
    EXPECT_EQ(dialogTitles.back(), "Add User To Hotlist");
    Type("", 0);
    w.OnCommand(CHotlistWnd::kCmdAddUser);
    Type("erin", -1);
    w.OnCommand(CHotlistWnd::kCmdAddUser);
    EXPECT_EQ(lists.GetRowCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(lists.ContactsPath()));

    // Each text keeps at most 63 bytes, cut between characters.
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xc3\xa9";
    Type(name, 1);
    w.OnCommand(CHotlistWnd::kCmdAddUser);
    const HotlistEntries& offline = lists.Group(HotlistGroup::Offline);
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0]->user, name.substr(0, 62));
    EXPECT_EQ(offline[0]->network, "[Other]");
    EXPECT_TRUE(std::filesystem::exists(lists.ContactsPath()));
}

// With no OpenNap server set up the dialog still has a network: the peer network, whose hotlist
// entries are temporary and whose ignore entries are kept; with no network at all it says why.
TEST_F(HotlistWndTest, AddUserOffersThePeerNetworkWithoutOpenNapServers) {
    fakes.peer->all = {"Tulgo"};
    CHotlistWnd& w = OpenHotlist();
    fillDialog = [this](QDialog& dialog) {
        auto* add = dynamic_cast<CAddUserDlg*>(&dialog);
        ASSERT_NE(add, nullptr);
        ASSERT_EQ(add->NetworkList()->count(), 1);
        EXPECT_EQ(add->NetworkList()->itemText(0).toStdString(), "Tulgo Peer Network");
        EXPECT_EQ(add->Note()->text().toStdString(),
                  "(Tulgo Peer Network users are kept for this session.)");
        EXPECT_LE(add->Note()->fontMetrics().horizontalAdvance(add->Note()->text()),
                  add->Note()->width());
        EXPECT_TRUE(add->OkButton()->isEnabled());
        add->UserEdit()->setText(QStringLiteral("anna_01234"));
        add->NetworkList()->setCurrentIndex(0);
        add->show();
        EXPECT_TRUE(add->grab().save(TULGO_BIN_DIR "/adduser-peer.png"));
    };
    w.OnCommand(CHotlistWnd::kCmdAddUser);
    const HotlistEntries& temporary = lists.Group(HotlistGroup::Temporary);
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_EQ(temporary[0]->user, "anna_01234");
    EXPECT_TRUE(lists.Group(HotlistGroup::Offline).empty());
    EXPECT_FALSE(std::filesystem::exists(lists.ContactsPath())) << "not kept past the session";
    // Her message finds the entry and gives it her address.
    Message("hi", "anna_01234", kPeer);
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_EQ(temporary[0]->network, kPeer);
    EXPECT_EQ(lists.CountUnread(kPeer, "anna_01234"), 1u);

    // The ignore list's dialog offers it too, and such an entry is kept.
    RegisterChatPrompts();
    fillDialog = [](QDialog& dialog) {
        auto* add = dynamic_cast<CAddUserDlg*>(&dialog);
        ASSERT_NE(add, nullptr);
        ASSERT_EQ(add->NetworkList()->count(), 1);
        EXPECT_TRUE(add->Note()->text().isEmpty());
        add->UserEdit()->setText(QStringLiteral("bob_00000"));
        add->NetworkList()->setCurrentIndex(0);
    };
    const std::optional<AddedUser> added = AskAddUser(&w, AddUserMode::IgnoreList);
    ChatPrompts() = CChatPrompts{};
    ASSERT_TRUE(added);
    EXPECT_EQ(added->network, "Tulgo");
    lists.AddToIgnore(added->network, added->user);
    EXPECT_TRUE(lists.IsIgnored("bob_12345", kPeer));
    EXPECT_TRUE(std::filesystem::exists(lists.IgnorePath()));

    // No network at all: the dialog says so and cannot be confirmed.
    fakes.peer->all.clear();
    fillDialog = [](QDialog& dialog) {
        auto* add = dynamic_cast<CAddUserDlg*>(&dialog);
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->NetworkList()->count(), 0);
        EXPECT_EQ(add->Note()->text().toStdString(),
                  "No network to add users to: add an OpenNap server.");
        EXPECT_LE(add->Note()->fontMetrics().horizontalAdvance(add->Note()->text()),
                  add->Note()->width());
        EXPECT_FALSE(add->OkButton()->isEnabled());
        add->show();
        EXPECT_TRUE(add->grab().save(TULGO_BIN_DIR "/adduser-none.png"));
    };
    w.OnCommand(CHotlistWnd::kCmdAddUser);
    EXPECT_EQ(lists.Group(HotlistGroup::Temporary).size(), 1u);
}

TEST_F(HotlistWndTest, TextPromptKeepsItsByteLimit) {
    CTextPromptDlg dialog;
    dialog.maxLength = 10;
    dialog.title = "T";
    dialog.prompt = "P";
    dialog.value = "start";
    fillDialog = [](QDialog& d) {
        auto& prompt = static_cast<CTextPromptDlg&>(d);
        EXPECT_EQ(prompt.Edit()->text().toStdString(), "start");
        EXPECT_EQ(prompt.Edit()->selectedText().toStdString(), "start");
        EXPECT_EQ(prompt.Prompt()->text().toStdString(), "P");
        prompt.Edit()->setText(
            QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
    };
    EXPECT_EQ(dialog.Ask(), std::optional<std::string>("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
    EXPECT_EQ(dialogTitles.back(), "T");
    EXPECT_EQ(dialog.Ask(), std::nullopt);  // cancelled
}

TEST_F(HotlistWndTest, UnreadIconBlinksOnTheLayoutPasses) {
    // Far from any tick the real clock gave before.
    platform::ManualClock clock(uint64_t{1} << 40);
    lists.AddToHotlist(kNap, "bob");
    CHotlistWnd& w = OpenHotlist();
    // Nothing blinks before an icon was drawn.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(1000);
        main->LayoutPanels();
        w.List()->viewport()->grab();
        EXPECT_EQ(w.BlinkPhase(), 0);
    }
    EXPECT_FALSE(w.UnreadDrawn());

    Message("hi", "anna_01234", kPeer);
    main->LayoutPanels();
    ASSERT_EQ(w.Rows()->Count(), 4);
    const QRect row = w.List()->visualRect(w.Rows()->index(1, 0));
    const QPoint icon(row.left() + 2 + 8, row.top() + row.height() / 2);
    const QColor background = ui::ToQColor(colors.GetColor("HotlistWnd_Background", 0));
    auto iconShown = [&] {
        return w.List()->viewport()->grab().toImage().pixelColor(icon) != background;
    };
    EXPECT_TRUE(iconShown());
    EXPECT_TRUE(w.UnreadDrawn());

    clock.Advance(1000);
    main->LayoutPanels();
    EXPECT_EQ(w.BlinkPhase(), 1);
    EXPECT_FALSE(iconShown());
    clock.Advance(850);
    main->LayoutPanels();
    EXPECT_EQ(w.BlinkPhase(), 1);
    clock.Advance(1);
    main->LayoutPanels();
    EXPECT_EQ(w.BlinkPhase(), 0);
    EXPECT_TRUE(iconShown());

    // The message read, the blinking goes on but no icon shows.
    lists.PopUnread(kPeer, "anna_01234");
    clock.Advance(851);
    main->LayoutPanels();
    EXPECT_EQ(w.BlinkPhase(), 1);
    clock.Advance(851);
    main->LayoutPanels();
    EXPECT_EQ(w.BlinkPhase(), 0);
    EXPECT_FALSE(iconShown());
}

// The main window's tray reads the same lists: it blinks while a message waits and "Receive
// Message" opens the oldest one's sender.
TEST_F(HotlistWndTest, TrayFindsTheOldestUnreadMessage) {
    platform::ManualClock clock;
    lists.AddToHotlist(kNap, "bob");
    Message("first", "anna_01234", kPeer);
    clock.Advance(10);
    Message("second", "bob", kNap);
    main->SecondTick().OnSecondTick();
    EXPECT_TRUE(main->SecondTick().UnreadState());
    main->RefreshTrayMenu();
    ASSERT_FALSE(main->TrayMenu()->actions().isEmpty());
    EXPECT_EQ(main->TrayMenu()->actions().value(0)->data().toInt(), CMasterWnd::kCmdReceiveMessage);
    main->OnCommand(CMasterWnd::kCmdReceiveMessage);
    lists.PopUnread(kPeer, "anna_01234");
    main->OnCommand(CMasterWnd::kCmdReceiveMessage);
    lists.PopUnread(kNap, "bob");
    EXPECT_EQ(Opened(),
              (std::vector<std::string>{std::string("IncomingMessageWnd anna_01234 ") + kPeer,
                                        std::string("IncomingMessageWnd bob ") + kNap}));
    main->SecondTick().OnSecondTick();
    EXPECT_FALSE(main->SecondTick().UnreadState());
}

TEST_F(HotlistWndTest, GrabWithEveryGroup) {
    settings.SetString("Hotlist_TemporaryTemplate", "%user% on %network%");
    Message("hello", "anna_01234", kPeer);
    Message("hello", "zed_55555", "Tulgo 0a00000317e4");
    lists.AddToHotlist(kNap, "carol");
    lists.SetOnline(kNap, "carol");
    lists.AddToHotlist(kNap, "bob");
    lists.AddToHotlist(kNap, "a_user_with_a_rather_long_name_that_cannot_fit");
    lists.SetNote(kNap, "bob", "Bob the builder");
    main->resize(900, 500);
    CHotlistWnd& w = OpenHotlist();
    main->LayoutPanels();
    lists.PopUnread("Tulgo 0a00000317e4", "zed_55555");
    w.List()->setCurrentIndex(w.Rows()->index(6, 0));
    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(TULGO_BIN_DIR "/hotlist_window.png"));

    const QPoint origin = w.List()->viewport()->mapTo(&w, QPoint(0, 0));
    const QRect selected = w.List()->visualRect(w.Rows()->index(6, 0)).translated(origin);
    const QRect header = w.List()->visualRect(w.Rows()->index(0, 0)).translated(origin);
    EXPECT_EQ(image.pixelColor(selected.right() - 1, selected.center().y()),
              ui::ToQColor(colors.GetColor("HotlistWnd_Highlight", 0)));
    EXPECT_EQ(image.pixelColor(header.left() + 3, header.top() + header.height() / 2),
              ui::ToQColor(colors.GetColor("HotlistWnd_Divider", 0)));
    EXPECT_EQ(image.pixelColor(header.left() + 3, header.top() + 1),
              ui::ToQColor(colors.GetColor("HotlistWnd_Background", 0)));
}

}  // namespace hotlisttest
