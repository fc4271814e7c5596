// The channel list window offscreen inside the real main window: opened as the main window
// opens it, fed through the deliveries the networks make, its joins and hosting followed to the
// stand-in networks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "chat/ChatSettings.h"
#include "chat/windows/ChannelListWnd.h"
#include "mainwnd/MainWndFixture.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/MessageBoxWnd.h"

namespace channellistwndtest {

// The tests run the window under both kinds of network. Under kPeer the host button reads "Host"
// and joins are logged as "join ..."; under kNap it reads "Create" and they are logged as "nap
// join ...".
constexpr const char* kPeer = "Tulgo Peer Network";
constexpr const char* kNap = "[Net] server:8888";

class ChannelListWndTest : public maintest::MainWndFixture {
  protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        // The scheme is filled in before a window opens, because the pixel test compares drawn
        // cells with colours read from this same object.
        colors.ApplyDefaultScheme(1);
        services().colors = &colors;
        CChannelListWnd::Register();
        Open(true);
    }
    void TearDown() override {
        // The base tears down first, so the colour pointer stays valid throughout that step. It is
        // cleared before the member it points to is destroyed.
        MainWndFixture::TearDown();
        services().colors = nullptr;
    }

    // Opened as the main window opens it; the posted start command has run.
    CChannelListWnd& OpenList(const std::string& network) {
        main->ShowChannelListWnd(network);
        QApplication::processEvents();
        // The panels are searched by type and by network name, since a test may have the lists of
        // two networks open at once.
        for (CDockWnd* panel : main->DockedPanels()) {
            auto* list = dynamic_cast<CChannelListWnd*>(panel);
            if (list && list->NetworkName() == network) return *list;
        }
        // A reference has to be returned, so a missing window cannot be reported by a null result.
        // The exception ends the test after the failure is recorded.
        ADD_FAILURE() << "no list window of " << network;
        throw std::runtime_error("no window");
    }
    void Deliver(const std::string& network, const std::string& channel, uint32_t users,
                 uint32_t limit, const std::string& topic) {
        main->Router().Deliver(ChannelListRow{network, channel, users, limit, topic});
    }
    // A row that carries just the network, with no channel, marks the end of that network's list.
    // It turns the status from "Fetching list..." into the plain count.
    void EndOfList(const std::string& network) {
        main->Router().Deliver(ChannelListRow{.network = network});
    }
    // Ticks are given by hand, so a test can look at the window between two of them without
    // waiting for a timer.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) main->TickDockedPanels();
    }
    // Collects the first cell of each row that passes the filter, in display order. This is the
    // shown text, which may be shorter than the name the entry holds.
    static std::vector<std::string> Rows(const CChannelListWnd& w) {
        std::vector<std::string> out;
        for (size_t row = 0; row < w.Entries().VisibleCount(); ++row)
            out.push_back(w.Cells(static_cast<int>(row))[0]);
        return out;
    }
    static void Type(CChannelListWnd& w, const std::string& text) {
        w.FilterLine()->setText(QString::fromStdString(text));
    }
    // Finds an open message box by its id and gives null if there is none. A box that was answered
    // is deleted later through a posted event, so tests flush those events before they look for
    // the next one.
    CMessageBoxWnd* Box(uint32_t id) const {
        for (CFloatWnd* w : main->FloatWnds()) {
            if (auto* box = dynamic_cast<CMessageBoxWnd*>(w); box && box->BoxId() == id) return box;
        }
        return nullptr;
    }
    // Picks the join and host requests out of the shared log in the order they were made, leaving
    // out others such as the "list ..." fetches.
    std::vector<std::string> Joins() const {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.starts_with("join ") || line.starts_with("nap join ") ||
                line.starts_with("host "))
                out.push_back(line);
        return out;
    }

    CColorMaster colors;
};

TEST_F(ChannelListWndTest, OpensFetchesAndShowsDeliveredRowsOnTheNextTick) {
    CChannelListWnd& w = OpenList(kNap);
    EXPECT_EQ(w.windowTitle().toStdString(), kNap);
    // An index below the size of the log means the fetch request is in it.
    EXPECT_LT(maintest::IndexOf(log, std::string("list ") + kNap), log.size());
    EXPECT_EQ(w.Button(CChannelListWnd::kIdFetch)->text().toStdString(), "Refresh List");
    EXPECT_EQ(w.Button(CChannelListWnd::kIdHost)->text().toStdString(), "Create");

    // Leading blanks and tabs are dropped from the shown name and an inner tab becomes a blank,
    // giving "lounge zone".
    Deliver(kNap, "  \tlounge\tzone", 4, 20, "talk");
    Deliver(kNap, "#music", 12, 0, "tunes");
    // The first row of a name wins: the users cell must go on showing 12 and not 99.
    Deliver(kNap, "#music", 99, 0, "a duplicate");
    Deliver("[Other] x:1", "#elsewhere", 1, 0, "another network's");
    // Deliveries are gathered and reach the rows with the next tick, so nothing shows yet.
    EXPECT_TRUE(Rows(w).empty());
    Ticks(1);
    // The rows come sorted by name: "#music" was delivered second but stands first, as '#' sorts
    // before 'l'.
    EXPECT_EQ(Rows(w), (std::vector<std::string>{"#music", "lounge zone"}));
    // A limit is shown after the user count, as in "4 / 20". A limit of 0 means there is none, and
    // the count stands alone.
    EXPECT_EQ(w.Cells(1)[1], "4 / 20");
    EXPECT_EQ(w.Cells(0)[1], "12");
    // Four rows were delivered, but the duplicate and the other network's row do not count.
    EXPECT_EQ(w.StatusText(), "Fetching list... (2 channels so far)");
    EndOfList(kNap);
    EXPECT_EQ(w.StatusText(), "2 channels");

    // Opening it again brings it up and fetches anew.
    log.clear();
    main->ShowChannelListWnd(kNap);
    EXPECT_LT(maintest::IndexOf(log, std::string("list ") + kNap), log.size());
    // Size counts the stored entries whether or not the filter shows them, so this proves the old
    // list was dropped and not just hidden.
    EXPECT_EQ(w.Entries().Size(), 0u);
    EXPECT_TRUE(Rows(w).empty());
    EXPECT_EQ(w.StatusText(), "Fetching list... (0 channels so far)");
}

TEST_F(ChannelListWndTest, FilterAppliesTwoTicksAfterTheEditAndOnlyWhileToggled) {
    // Topic matching is off at first, so the "jazz hands" topic of the chess channel must not
    // bring that row in.
    settings.Set(kChannelListFilterTopic, 0);
    CChannelListWnd& w = OpenList(kPeer);
    Deliver(kPeer, "jazz_0100007F1F04", 3, 0, "smooth");
    Deliver(kPeer, "chess_0100007F1F05", 2, 0, "jazz hands");
    Deliver(kPeer, "blues_0100007F1F06", 1, 0, "");
    Ticks(1);
    ASSERT_EQ(Rows(w).size(), 3u);
    // No end of list was delivered, yet the status is already the plain count: the peer window
    // shows no fetching state here.
    EXPECT_EQ(w.StatusText(), "3 channels");
    EXPECT_TRUE(w.Button(CChannelListWnd::kIdFilterToggle)->isChecked());

    // Upper case is typed on purpose, since the filter has to find "jazz" regardless of case.
    Type(w, "JAZZ");
    // The join button follows the text at once, while the rows wait for the ticks.
    EXPECT_TRUE(w.Button(CChannelListWnd::kIdJoin)->isEnabled());
    Ticks(1);
    EXPECT_EQ(Rows(w).size(), 3u);
    Ticks(1);
    EXPECT_EQ(Rows(w), (std::vector<std::string>{"jazz_0100007F1F04"}));
    EXPECT_EQ(w.StatusText(), "1 / 3 channels");

    // With the setting the topics match too.
    settings.Set(kChannelListFilterTopic, 1);
    // Changing the setting is no edit of the line and starts no countdown, so the filter is run
    // directly. The text is still "JAZZ", and the chess row now matches by its topic.
    w.ApplyFilter();
    EXPECT_EQ(Rows(w), (std::vector<std::string>{"chess_0100007F1F05", "jazz_0100007F1F04"}));

    // The toggle up: typing changes nothing; the state is stored.
    w.Button(CChannelListWnd::kIdFilterToggle)->click();
    // The default of -1 tells a stored 0 from a key that was not written.
    EXPECT_EQ(settings.GetInt("CHANNELLISTWND_FILTERBUTTON", -1), 0);
    EXPECT_EQ(Rows(w).size(), 3u);
    Type(w, "blues");
    Ticks(3);
    EXPECT_EQ(Rows(w).size(), 3u);
    // Pressing the toggle down again applies the text typed in the meantime at once, without a
    // tick.
    w.Button(CChannelListWnd::kIdFilterToggle)->click();
    EXPECT_EQ(Rows(w), (std::vector<std::string>{"blues_0100007F1F06"}));
    Type(w, "");
    EXPECT_FALSE(w.Button(CChannelListWnd::kIdJoin)->isEnabled());
}

TEST_F(ChannelListWndTest, ColumnClicksSortAndTheSelectionFollowsItsEntry) {
    CChannelListWnd& w = OpenList(kPeer);
    Deliver(kPeer, "b_0100007F1F04", 2, 0, "");
    Deliver(kPeer, "a_0100007F1F04", 1, 0, "");
    Deliver(kPeer, "c_0100007F1F04", 3, 0, "");
    Ticks(1);
    // Row 0 is the "a" channel although it was delivered second, because the list opens sorted by
    // name.
    w.SelectRow(0);
    ASSERT_NE(w.SelectedEntry(), nullptr);
    EXPECT_EQ(w.SelectedEntry()->channelName, "a_0100007F1F04");
    EXPECT_TRUE(w.Button(CChannelListWnd::kIdJoinSelected)->isEnabled());

    // Column 1 holds the users. Its first click gives mode 1, the largest count first (3, 2, 1),
    // the next gives 101, the same column reversed, and a third returns to 1.
    const struct {
        int mode;
        std::vector<std::string> rows;
    } clicks[] = {{1, {"c_0100007F1F04", "b_0100007F1F04", "a_0100007F1F04"}},
                  {101, {"a_0100007F1F04", "b_0100007F1F04", "c_0100007F1F04"}},
                  {1, {"c_0100007F1F04", "b_0100007F1F04", "a_0100007F1F04"}}};
    for (const auto& c : clicks) {
        w.ClickColumn(1);
        EXPECT_EQ(w.Entries().SortMode(), c.mode);
        EXPECT_EQ(Rows(w), c.rows);
        // The selection belongs to the entry and not to a row number: "a" moves from row 0 to row
        // 2, back to 0 and to 2 again while it stays selected.
        EXPECT_EQ(w.SelectedEntry()->channelName, "a_0100007F1F04");
    }
    // The mode is stored with the columns at the next layout pass.
    main->LayoutPanels();
    EXPECT_EQ(settings.GetInt("ChannelListWnd_SortMode_", -1), 1);
    // The column width is compared with an unlikely default, so the check holds for whatever width
    // was stored.
    EXPECT_NE(settings.GetInt("ChannelListWnd_ColSzC", -60000), -60000);
}

TEST_F(ChannelListWndTest, JoinsTypedNamesRowsAndFavorites) {
    CChannelListWnd& w = OpenList(kPeer);
    // The name is longer than the 60 characters a cell shows, so joining by the shown text would
    // ask for the wrong channel.
    Deliver(kPeer, std::string(70, 'x') + "_0100007F1F04", 5, 0, "long");
    Ticks(1);
    EXPECT_EQ(w.Cells(0)[0], std::string(60, 'x'));
    // Rows join with their full name.
    w.SelectRow(0);
    w.OnCommand(CChannelListWnd::kIdJoinSelected);

    const struct {
        const char* typed;
        const char* joined;  // null: nothing
    } typed[] = {
        {"lobby 10.0.0.5:6699", "lobby_0500000A1A2B"},
        {"lobby 10.0.0.300:6699", nullptr},
        {"lobby", nullptr},
        {"room_0100007f1f04", "room_0100007F1F04"},
    };
    for (const auto& t : typed) {
        Type(w, t.typed);
        QTest::keyClick(w.FilterLine(), Qt::Key_Return);
    }
    // The join of the selected row was made before the typed ones, so it leads the expected list.
    std::vector<std::string> expected{"join " + std::string(70, 'x') + "_0100007F1F04"};
    for (const auto& t : typed)
        if (t.joined) expected.push_back(std::string("join ") + t.joined);
    EXPECT_EQ(Joins(), expected);

    // Favourites: added from the row menu, listed in the menu, joined from it.
    w.OnCommand(CChannelListWnd::kCmdAddFavorite);
    EXPECT_EQ(settings.GetString("CHANNEL_FAVORITES_ZOLP_00", nullptr),
              std::string(70, 'x') + "_0100007F1F04");
    // Slots 01 to 04 stay empty, which shows that the menu copes with gaps and numbers its
    // commands by slot and not by position.
    settings.SetString("CHANNEL_FAVORITES_ZOLP_05", "plain name");
    const CMenuModel menu = w.BuildFavoritesMenu();
    EXPECT_EQ(menu.IdAt(0), CChannelListWnd::kCmdAddFavorite);
    EXPECT_TRUE(menu.IsSeparatorAt(1));
    // The command id is the base plus the slot: slot 5 is the second favourite at position 3, but
    // its id is kCmdFavorite + 5.
    EXPECT_EQ(menu.IdAt(2), CChannelListWnd::kCmdFavorite + 0);
    EXPECT_EQ(menu.IdAt(3), CChannelListWnd::kCmdFavorite + 5);
    ASSERT_NE(menu.PopupAt(5), nullptr);
    EXPECT_EQ(menu.PopupAt(5)->IdAt(1), CChannelListWnd::kCmdRemoveFavorite + 5);
    log.clear();
    w.OnCommand(CChannelListWnd::kCmdFavorite + 5);  // no host: nothing
    w.OnCommand(CChannelListWnd::kCmdFavorite + 0);
    EXPECT_EQ(Joins(),
              (std::vector<std::string>{"join " + std::string(70, 'x') + "_0100007F1F04"}));

    // The Remove submenu removes on both kinds; the rest move up.
    w.OnCommand(CChannelListWnd::kCmdRemoveFavorite + 0);
    // Removal closes the gaps as well: "plain name" moves from slot 05 to slot 00 and its old key
    // is gone.
    EXPECT_EQ(settings.GetString("CHANNEL_FAVORITES_ZOLP_00", nullptr), std::string("plain name"));
    EXPECT_EQ(settings.GetString("CHANNEL_FAVORITES_ZOLP_05", nullptr), nullptr);
    CChannelListWnd& nap = OpenList(kNap);
    // A new favourite goes to the front, so after both calls "#two" is in slot 00 and "#one" in
    // 01. The two networks keep their favourites under different keys.
    CChannelListWnd::AddFavorite("#one", kNap);
    CChannelListWnd::AddFavorite("#two", kNap);
    nap.OnCommand(CChannelListWnd::kCmdRemoveFavorite + 1);  // "#one", now second
    EXPECT_EQ(settings.GetString("CHANNEL_FAVORITES_OPENNAP_00", nullptr), std::string("#two"));
    EXPECT_EQ(settings.GetString("CHANNEL_FAVORITES_OPENNAP_01", nullptr), nullptr);
    // The last favourite is removed by name before the menu is built, which leaves a single greyed
    // entry.
    const CMenuModel empty = [&] {
        CChannelListWnd::RemoveFavorite("#two", kNap);
        return nap.BuildFavoritesMenu();
    }();
    ASSERT_EQ(empty.Count(), 1u);
    EXPECT_EQ(empty.At(0).text, "(Empty)");
    EXPECT_TRUE(empty.At(0).flags & CMenuModel::kGrey);
}

// A favourite is a channel name from the network: its captions show control bytes as blanks,
// and the favourite is still joined by the name it holds.
TEST_F(ChannelListWndTest, FavoriteCaptionsShowControlBytesAsBlanks) {
    CChannelListWnd& nap = OpenList(kNap);
    // The tab and the bell each become one blank in the caption, so "#a\tb\x07" shows as "#a b "
    // with its trailing blank kept.
    CChannelListWnd::AddFavorite("#a\tb\x07", kNap);
    const CMenuModel menu = nap.BuildFavoritesMenu();
    ASSERT_EQ(menu.IdAt(0), CChannelListWnd::kCmdFavorite + 0);
    EXPECT_EQ(menu.At(0).text, "#a b ");
    ASSERT_NE(menu.PopupAt(2), nullptr);
    EXPECT_EQ(menu.PopupAt(2)->At(0).text, "#a b ");
}

TEST_F(ChannelListWndTest, HostingJoinsTheReturnedNameOrAsksFirst) {
    fakes.peer->hostState = 1;
    CChannelListWnd& w = OpenList(kPeer);
    EXPECT_TRUE(w.Button(CChannelListWnd::kIdHost)->isVisible());
    EXPECT_EQ(w.Button(CChannelListWnd::kIdHost)->text().toStdString(), "Host");

    // Nothing typed: a notice.
    w.Button(CChannelListWnd::kIdHost)->click();
    CMessageBoxWnd* notice = Box(CChannelListWnd::kNoticeBox);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->windowTitle().toStdString(), "Host New Channel");
    notice->Button(1)->click();
    // The answered box is deleted through a posted event. Running it here keeps a later Box() from
    // finding the old notice under the same id.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The 45 typed characters are cut to 40 for hosting. The join then uses the name the network
    // gives back, with its address part, and not the typed one.
    Type(w, std::string(45, 'h'));
    w.Button(CChannelListWnd::kIdHost)->click();
    const std::string name(40, 'h');
    EXPECT_EQ(Joins(),
              (std::vector<std::string>{"host " + name, "join " + name + "_0100007F1A2B"}));

    // Already hosting: Yes hosts the waiting name.
    log.clear();
    fakes.peer->hostState = 3;
    Type(w, "second");
    w.Button(CChannelListWnd::kIdHost)->click();
    CMessageBoxWnd* ask = Box(CChannelListWnd::kAlreadyHostingBox);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->Flags() & CMessageBoxWnd::kIconMask, CMessageBoxWnd::kIconQuestion);
    // The second button is the default, so a stray Return does not host.
    EXPECT_TRUE(ask->Button(2)->isDefault());
    // Until the question is answered neither a host nor a join request may go out.
    EXPECT_TRUE(Joins().empty());
    ask->Button(1)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Joins(), (std::vector<std::string>{"host second", "join second_0100007F1A2B"}));

    // Not connected: an error box and nothing else.
    log.clear();
    fakes.peer->hostState = 2;
    w.Button(CChannelListWnd::kIdHost)->click();
    // This error shares its id with the notice for an empty name, so the icon and the text are
    // checked to tell the two apart.
    CMessageBoxWnd* error = Box(CChannelListWnd::kNoticeBox);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Flags() & CMessageBoxWnd::kIconMask, CMessageBoxWnd::kIconError);
    EXPECT_NE(error->Text().find("connect to the peer network first"), std::string::npos);
    EXPECT_TRUE(Joins().empty());

    // A network that cannot host loses the button at the next layout pass.
    fakes.peer->hostState = 0;
    main->LayoutPanels();
    EXPECT_FALSE(w.Button(CChannelListWnd::kIdHost)->isVisible());
}

TEST_F(ChannelListWndTest, OpenNapCreateJoinsTheTypedName) {
    CChannelListWnd& w = OpenList(kNap);
    Type(w, "#newroom");
    // There is no hosting step on this network: the typed name is joined exactly as it stands,
    // without an address part.
    w.Button(CChannelListWnd::kIdHost)->click();
    EXPECT_EQ(Joins(), (std::vector<std::string>{"nap join #newroom"}));
}

TEST_F(ChannelListWndTest, GrabWithRows) {
    CChannelListWnd& w = OpenList(kPeer);
    const struct {
        const char* name;
        uint32_t users, limit;
        const char* topic;
    } rows[] = {{"General_0100007F1F04", 42, 100, "Everything and nothing"},
                {"Jazz_0A000005_1A2B", 7, 0, "Smooth sounds only"},
                {"Chess_0A0000051A2C", 3, 10, "Blitz at nine"},
                {"Retro games_0A0000061A2B", 15, 0, "Cartridges, consoles and cheats"}};
    for (const auto& r : rows) Deliver(kPeer, r.name, r.users, r.limit, r.topic);
    Ticks(1);
    // Sorted by name the rows are Chess, General, Jazz and Retro games, so row 1 is General and
    // row 0 stays unselected for comparison.
    w.SelectRow(1);
    Type(w, "");
    main->resize(900, 500);
    // The resize has to be laid out before the picture is taken and the cell rectangles are read,
    // or the two would not agree.
    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(TULGO_BIN_DIR "/channel_list_window.png"));

    // Cell rectangles are relative to the list's viewport while the picture covers the whole
    // window, so they are moved by the viewport's position.
    const QPoint origin = w.List()->viewport()->mapTo(&w, QPoint(0, 0));
    // The left of the right-aligned users cells holds no text.
    const QRect selected = w.List()->CellRect(1, 1).translated(origin);
    const QRect plain = w.List()->CellRect(0, 1).translated(origin);
    // The sample lies 3 pixels inside the cell at half its height, where the plain fill shows.
    // Window coordinates serve as picture coordinates here, which needs a device pixel ratio of 1.
    EXPECT_EQ(image.pixelColor(selected.left() + 3, selected.center().y()),
              ui::ToQColor(colors.GetColor("ChannelListWnd_Highlight", 0)));
    EXPECT_EQ(image.pixelColor(plain.left() + 3, plain.center().y()),
              ui::ToQColor(colors.GetColor("ChannelListWnd_Background", 0)));
}

}  // namespace channellistwndtest
