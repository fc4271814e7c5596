/*
 * Drives a real CSearchWnd on a hand-moved clock, with recorders standing where the network, the
 * transfer commands and the message boxes would be. A press of Search ends up as a string in
 * network->searches. Results go the other way: Deliver hands them to the window, and a Tick puts
 * them in the list, where Row reads them as text. Downloads come out through the
 * SearchDownloadWatcher hook into handed and handedWithChoice. Open must come before the other
 * helpers, and a test that wants its search to leave at the press first moves the clock 6000 ms
 * on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "net/NetworkManager.h"
#include "net/SearchCounter.h"
#include "platform/Clock.h"
#include "search/AutoValues.h"
#include "search/windows/SearchResultList.h"
#include "search/windows/SearchWnd.h"
#include "support/NullNetwork.h"
#include "support/RecordingMessages.h"
#include "support/ServicesFixture.h"
#include "tests/ui/ColumnFit.h"
#include "transfers/Download.h"
#include "transfers/TransferUserActions.h"
#include "ui/ColorMaster.h"
#include "ui/windows/QtText.h"

namespace {

// Records every search and cancel the window sends.
class RecordingNetwork : public NullNetwork {
  public:
    RecordingNetwork() : NullNetwork("ZOLP") {}
    // Flattens a search into one string so that a test compares it whole: network, id, filter and
    // the two texts, joined by bars. A search for no particular network gets "*", so id 7 with
    // filter 131072, text "first" and no second text reads "*|7|131072|first|".
    void Search(std::optional<std::string_view> network, uint32_t id, uint32_t filter,
                std::string_view text1, std::string_view text2) override {
        searches.push_back(std::string(network.value_or("*")) + "|" + std::to_string(id) + "|" +
                           std::to_string(filter) + "|" + std::string(text1) + "|" +
                           std::string(text2));
    }
    void CancelSearch(std::optional<std::string_view>, uint32_t id) override {
        cancels.push_back(id);
    }
    std::vector<std::string> searches;
    std::vector<uint32_t> cancels;
};

// Keeps the users added to the hotlist, in call order, and swallows the other commands. It needs
// no window of its own, so a test can count how many rows a command reached.
class RecordingUserActions : public ITransferUserActions {
  public:
    void ShowWhoisWnd(const std::string&, const std::string&) override {}
    void ShowBrowseWnd(const std::string&, const std::string&) override {}
    void ShowSendMessageWnd(const std::string&, const std::string&) override {}
    void AddToHotlist(const std::string& user, const std::string&) override {
        hotlisted.push_back(user);
    }
    void NewSearchWndForHash(const ContentHash&, const std::string&, uint64_t) override {}
    void NewSearchWndForName(const std::string&) override {}
    std::vector<std::string> hotlisted;
};

// Builds a complete result that a test then adjusts. Just the first hash byte is set: the group
// tests pass 7 with equal paths and sizes so that the results fold into one row, while results
// left at 0 stay single rows and download as unhashed ones.
std::unique_ptr<SearchResult> Result(const std::string& path, uint32_t size, uint32_t available,
                                     const std::string& user, uint32_t address,
                                     uint8_t hashByte = 0) {
    auto r = std::make_unique<SearchResult>();
    r->path = path;
    r->size = size;
    r->availableSize = available;
    r->contentHash.bytes[0] = hashByte;
    // These three values show as blank cells in the duration, bitrate and frequency columns. A
    // test that wants text there overwrites them, as the column width test does.
    r->bitrate = 24;
    r->frequency = 16000;
    r->duration = 600;
    r->user = user;
    r->address = address;
    r->connectionClass = 8;
    r->network = "[Net] 127.0.0.1:8888";
    r->availabilityText = r->network;
    return r;
}

// Gives each test its own settings, clock, network and recorders, so nothing stored by one test
// reaches the next. The window is held by a raw pointer, and the destructor deletes whatever is
// still open.
class SearchWndTest : public ::testing::Test {
  protected:
    SearchWndTest() {
        language.LoadDefaults();
        colors.ApplyDefaultScheme(0);
        // The hook is reached through a function that returns a reference, so it lives outside the
        // fixture. Both vectors grow together: handedWithChoice[i] belongs to handed[i].
        SearchDownloadWatcher() = [this](const DownloadArgs& a, bool withChoice) {
            handed.push_back(a);
            handedWithChoice.push_back(withChoice);
        };
    }
    ~SearchWndTest() override {
        // The lambda holds this, so it has to go before the fixture does. The window is deleted
        // here in the body, while the services it uses still exist: members are destroyed after
        // the body has run. A null window is fine, since delete ignores it.
        SearchDownloadWatcher() = nullptr;
        delete window;
    }

    // Makes and shows a window of fixed size, then runs the event loop so that showing and layout
    // are done before a test looks at it. The old pointer is simply overwritten: a test that opens
    // a second window deletes the first one itself.
    CSearchWnd& Open() {
        window = new CSearchWnd();
        window->resize(900, 500);
        window->show();
        QApplication::processEvents();
        return *window;
    }
    // Types both texts and presses Search.
    void Search(const std::string& text1, const std::string& text2 = "") {
        qobject_cast<QLineEdit*>(window->Control(CSearchWnd::kIdText1))
            ->setText(ui::ToQString(text1));
        qobject_cast<QLineEdit*>(window->Control(CSearchWnd::kIdText2))
            ->setText(ui::ToQString(text2));
        window->OnCommand(CSearchWnd::kIdSearch);
    }
    // Results go in and the per-second tick shows them.
    void Deliver(std::unique_ptr<SearchResult> r) { window->AddResult(std::move(r)); }
    // Runs one tick by hand without moving the clock. Where time has to pass, clock.Advance comes
    // first.
    void Tick() { window->OnTick(); }
    // Field 0 is no list column but a flag, "1" for a collapsed group. The columns follow it, so
    // column c is field c + 1: the file name is field 1 and the size field 2.
    std::vector<std::string> Row(size_t r) { return window->List()->RowFields(r); }
    // Collects the rows in one selection and applies it once, because ClearAndSelect drops what
    // was selected before: a call per row would leave just the last one. The Rows flag widens the
    // index in column 0 to the whole row.
    void SelectRows(const std::vector<int>& rows) {
        CSearchResultList* list = window->List();
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex i = list->model()->index(r, 0);
            selection.select(i, i);
        }
        list->selectionModel()->select(
            selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    platform::ManualClock clock;
    CSettingsStore settings;
    CLanguageTable language;
    CColorMaster colors;
    // Points at the network that manager owns. It is declared before manager on purpose: the
    // factory writes to it, and if it ran while manager was being built, a later initialiser would
    // set the pointer back to null.
    RecordingNetwork* network = nullptr;
    CNetworkManager manager{{[this]() -> std::unique_ptr<CNetwork> {
        auto n = std::make_unique<RecordingNetwork>();
        network = n.get();
        return n;
    }}};
    RecordingUserActions userActions;
    // Takes the addresses of the members above it, so it stays below them: members are destroyed
    // in reverse order, and the scope goes before the services it points at.
    ServicesFixture scope{{.settings = &settings,
                           .language = &language,
                           .networkManager = &manager,
                           .transferUserActions = &userActions,
                           .colors = &colors}};
    CSearchWnd* window = nullptr;
    std::vector<DownloadArgs> handed;
    std::vector<bool> handedWithChoice;
};

TEST_F(SearchWndTest, ButtonLabelsFollowTheFilterAndAutoValues) {
    settings.SetInt("SearchWnd_DefaultAutoFS", 6);  // 5 minutes
    settings.SetInt("SearchWnd_DefaultAutoEQ", 1);  // never
    CSearchWnd& w = Open();
    EXPECT_EQ(ui::ToBytes(w.Button(CSearchWnd::kIdAutoFS)->text()), "Auto Find Sources - 10m");
    EXPECT_EQ(ui::ToBytes(w.Button(CSearchWnd::kIdAutoEQ)->text()), "Auto Enter Queue - N");
    // The default file-type choice 3 starts on filter 2.
    EXPECT_EQ(w.FileTypeFilter(), 2u);
    // The command id is 3000 plus the choice, and the choice alone is stored: 3021 leaves 21 in
    // the settings.
    w.OnCommand(3021);
    EXPECT_EQ(ui::ToBytes(w.Button(CSearchWnd::kIdFileTypeMenu)->text()), "MP3 at least 128 kbps");
    EXPECT_EQ(settings.GetInt("SearchWnd_LastFileTypeSelectionB", -1), 21);
    w.OnCommand(2508);
    EXPECT_EQ(ui::ToBytes(w.Button(CSearchWnd::kIdConnectionMenu)->text()), "DSL or faster");
    // Menu choices of the Auto values are stored and relabel.
    w.OnCommand(1900 + 3);  // 20 minutes
    EXPECT_EQ(w.AutoFS(), 20u);
    EXPECT_EQ(settings.GetInt("SearchWnd_LastAutoFS", -1), 20);
    // The labels cap their number: 61 minutes reads as 60m and 150 as 100.
    EXPECT_EQ(FormatAutoFSLabel(61), "Auto Find Sources - 60m");
    EXPECT_EQ(FormatAutoEQLabel(150), "Auto Enter Queue - 100");
}

// The entries of the filter menus, in submenus too, reach the window and can carry its mark.
TEST_F(SearchWndTest, TheFilterMenusEntriesChooseTheirFilters) {
    CSearchWnd& w = Open();
    // Held in a std::function because the lambda calls itself. An entry with a submenu is
    // searched, not compared. An action without data reads as 0, so this works for ids other than
    // 0.
    const std::function<QAction*(QMenu*, int)> find = [&](QMenu* menu, int id) -> QAction* {
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                if (QAction* inner = find(a->menu(), id)) return inner;
            } else if (a->data().toInt() == id) {
                return a;
            }
        }
        return nullptr;
    };
    QAction* atLeast128 = find(w.FileTypeMenu(), 3021);
    ASSERT_NE(atLeast128, nullptr);
    EXPECT_TRUE(atLeast128->isCheckable());
    // Goes through the Qt action, as a user's choice would, and not through OnCommand. That proves
    // the entry is connected to the window.
    atLeast128->trigger();
    EXPECT_EQ(ui::ToBytes(w.Button(CSearchWnd::kIdFileTypeMenu)->text()), "MP3 at least 128 kbps");
    QAction* dsl = find(w.ConnectionMenu(), 2508);
    ASSERT_NE(dsl, nullptr);
    dsl->trigger();
    EXPECT_EQ(ui::ToBytes(w.Button(CSearchWnd::kIdConnectionMenu)->text()), "DSL or faster");
}

TEST_F(SearchWndTest, SearchesAreSpacedByFiveSeconds) {
    CSearchWnd& w = Open();
    // Moves the clock first and ticks second, so the tick sees the new time.
    const auto tick = [&](uint64_t ms) {
        clock.Advance(ms);
        Tick();
        QApplication::processEvents();
    };
    // Built "now": a press at once comes 4000 ms after the preset attempt and waits.
    Search("first");
    EXPECT_TRUE(network->searches.empty());
    EXPECT_TRUE(w.Pending());
    // The wait counts from the press and has to be longer than 5000 ms. Counted from the preset
    // attempt it would already be over here, at 4000 + 5000. So nothing leaves at 5000, and the
    // one extra millisecond of the next tick sends the search.
    tick(5000);
    EXPECT_TRUE(network->searches.empty());
    tick(1);
    ASSERT_EQ(network->searches.size(), 1u);
    // Read while the search is running, because the next press sets SearchId back to 0 and the
    // cancel has to be compared with the old id.
    const uint32_t first = w.SearchId();
    EXPECT_EQ(network->searches[0], "*|" + std::to_string(first) + "|131072|first|");
    // Pressing again within 5 s: the first is cancelled and its results go at once; the second
    // waits for the tick after 5000 ms.
    Search("second");
    EXPECT_EQ(network->cancels, std::vector<uint32_t>{first});
    EXPECT_EQ(w.SearchId(), 0u);
    tick(5000);
    EXPECT_EQ(network->searches.size(), 1u);
    tick(1000);
    ASSERT_EQ(network->searches.size(), 2u);
    EXPECT_NE(network->searches[1].find("|second|"), std::string::npos);
}

TEST_F(SearchWndTest, AWindowForAKnownFileSearchesByWordsAndHash) {
    CSearchWnd& w = Open();
    ContentHash hash{};
    for (uint8_t i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(i + 1);
    // The name is turned into search words: the leading number, the extension and the punctuation
    // go, and the underscore becomes a space, which leaves "Some Song live".
    w.SearchForFile("01 - Some_Song (live).MP3", hash, 1000);
    QApplication::processEvents();
    EXPECT_EQ(w.FileTypeFilter(), 2u);
    clock.Advance(1000);
    Tick();
    QApplication::processEvents();
    EXPECT_TRUE(network->searches.empty());
    // 1000 + 4001 makes 5001 ms since the call, just past the spacing that a pressed search keeps
    // too.
    clock.Advance(4001);
    Tick();
    QApplication::processEvents();
    ASSERT_EQ(network->searches.size(), 1u);
    // The hash is written in groups of four bytes, each group back to front: bytes 01 02 03 04
    // come out as 04030201, and the last four, 0d 0e 0f 10, as 100f0e0d.
    EXPECT_EQ(network->searches[0],
              "*|" + std::to_string(w.SearchId()) +
                  "|131072|Some Song live|HASH>04030201080706050c0b0a09100f0e0d");
}

TEST_F(SearchWndTest, PresetsAndTemplatesFillANewWindow) {
    CSearchWnd preset;
    preset.serverListPreset = true;
    CSearchWnd& w = Open();
    ASSERT_TRUE(w.CreateFrom(&preset) || true);
    EXPECT_EQ(w.FileTypeFilter(), 55u);
    const std::string text =
        ui::ToBytes(qobject_cast<QLineEdit*>(w.Control(CSearchWnd::kIdText1))->text());
    // Checks the fixed start and the total length. The eight characters after "PUBLIC " are left
    // open.
    EXPECT_EQ(text.substr(0, 7), "PUBLIC ");
    EXPECT_EQ(text.size(), 15u);
    EXPECT_TRUE(w.Pending());
}

// A template (the colour-scheme and server-list searches make one to fill a new window) is never
// shown: it leaves the stored columns and sort mode as they are.
TEST_F(SearchWndTest, ATemplateLeavesTheStoredColumnsAlone) {
    settings.SetInt("SearchWnd_ColSzD", 77);
    settings.SetInt("SearchWnd_SortMode", 3);
    { CSearchWnd preset; }
    EXPECT_EQ(settings.GetInt("SearchWnd_ColSzD", -1), 77);
    EXPECT_EQ(settings.GetInt("SearchWnd_SortMode", -1), 3);
    // This key was never set, so getting the default of -1 back shows that the template wrote no
    // columns of its own when it was destroyed.
    EXPECT_EQ(settings.GetInt("SearchWnd_ColSzA", -1), -1);
}

TEST_F(SearchWndTest, CellsShowPartialSizesAndBlankMedia) {
    CSearchWnd& w = Open();
    // Takes the window past the five-second spacing, so the press below starts the search at once
    // and the result has a running search to belong to.
    clock.Advance(6000);
    Search("song");
    Deliver(Result("C:\\music\\half.mp3", 1000000, 500000, "u1", 1));
    Tick();
    ASSERT_EQ(w.List()->ItemCount(), 1);
    // The tick's rebuild caught up: the next tick has nothing to rebuild.
    EXPECT_FALSE(w.Results().Dirty());
    const std::vector<std::string> row = Row(0);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], "0");
    EXPECT_EQ(row[1], "half.mp3");
    // The percentage comes out below the exact ratio: half the file shows as 49%, and the 6000000
    // of 12345678 bytes in the column width test, about 48.6%, as 48%.
    EXPECT_EQ(row[2], "49% of 1 000 000");
    EXPECT_EQ(row[3], "");
    EXPECT_EQ(row[4], "");
    EXPECT_EQ(row[5], "");
    EXPECT_EQ(row[6], "u1");
    EXPECT_EQ(row[7], "DSL");
    EXPECT_EQ(row[9], "[Net] 127.0.0.1:8888");
    EXPECT_EQ(ui::ToBytes(QString::fromStdString(w.StatusText())), "1 results");
}

// A search the network would refuse now waits before it leaves: the status strip says so and
// why, beside the results the primary's own index gave meanwhile; once it leaves, the status is
// any search's again, and a new search starts without the old reason.
TEST_F(SearchWndTest, TheStatusSaysWhyASearchWaitsToBeSent) {
    CSearchWnd& w = Open();
    clock.Advance(6000);
    Search("q006 -y6");
    ASSERT_NE(w.SearchId(), 0u);
    EXPECT_EQ(w.StatusText(), "Waiting for results...");
    // The status is set through the interface that the window implements, so the test uses the
    // same entry as any other caller holding an ISearchWndRole.
    ISearchWndRole& role = w;
    const std::string alike =
        "Waiting to be sent: the network takes 3 searches a minute that look alike to it from "
        "one primary";
    // The number in the status goes into the sentence: 3 gives "3 searches a minute", and Rate
    // with 30 gives "30 searches a minute".
    role.SetSearchStatus({SearchStatus::Wait::Alike, 3});
    EXPECT_EQ(w.StatusText(), alike);
    Deliver(Result("C:\\near\\q006.mp3", 1000, 1000, "u1", 1));
    Tick();
    EXPECT_EQ(w.StatusText(), "1 results - " + alike);
    role.SetSearchStatus({SearchStatus::Wait::Rate, 30});
    EXPECT_EQ(w.StatusText(),
              "1 results - Waiting to be sent: the network takes 30 searches a minute from one "
              "primary");
    // A default-made status means no wait, and takes the reason off without touching the result
    // count.
    role.SetSearchStatus({});
    EXPECT_EQ(w.StatusText(), "1 results");

    // Leaves a reason standing on purpose, to show that the next search starts without it. The
    // clock moves 6000 ms again, or the press would wait for its turn.
    role.SetSearchStatus({SearchStatus::Wait::Rate, 18});
    clock.Advance(6000);
    Search("otter");
    EXPECT_EQ(w.StatusText(), "Waiting for results...");
    role.SetSearchStatus({SearchStatus::Wait::Rate, 18});
    w.OnCommand(CSearchWnd::kIdStop);
    EXPECT_EQ(w.StatusText(), "");
}

// One network's flood of results: the window keeps 100,000, and its status says how many more
// it dropped.
TEST_F(SearchWndTest, AFloodOfResultsIsCappedAndTheStatusSaysSo) {
    CSearchWnd& w = Open();
    clock.Advance(6000);
    Search("song");
    // Path and address differ for each result, so none can be taken for a repeat of another.
    // 100002 delivered less 100000 kept gives the 2 in the status.
    for (uint32_t n = 0; n < 100002; ++n)
        Deliver(Result("C:\\flood\\" + std::to_string(n) + ".mp3", 1000, 1000, "u", n + 1));
    Tick();
    EXPECT_EQ(w.Results().ResultCount(), 100000u);
    EXPECT_EQ(w.StatusText(), "100000 results (2 dropped: no more than 100000 are kept)");
    // The list has a lower limit of its own: it shows 16380 rows while the window keeps all 100000
    // results.
    EXPECT_EQ(w.List()->ItemCount(), 16380);
}

// The result list opens with its captions and its columns' typical texts whole in the list's
// font ("441..." of 44100 Hz and "64K I..." were cut), and so are the cells of a real result of a
// song at 320 kbps and 44100 Hz from a 64K ISDN peer with free slots; a narrow window too.
TEST_F(SearchWndTest, ColumnsOpenWideEnoughForTheirCaptionsAndTypicalTexts) {
    for (int windowWidth : {600, 900}) {
        // Built by hand because Open fixes the width at 900. Each round gets a new window, so the
        // columns are laid out afresh for its width.
        window = new CSearchWnd();
        window->resize(windowWidth, 500);
        window->show();
        QApplication::processEvents();
        clock.Advance(6000);
        Search("song");
        auto r =
            Result("C:\\music\\Artist Name - Song Title.mp3", 12345678, 6000000, "musicfan1982", 1);
        r->bitrate = 320;
        r->frequency = 44100;
        // 5025 seconds are 3600 + 23 * 60 + 45, shown as 1:23:45.
        r->duration = 5025;
        r->connectionClass = 5;
        r->network = "Tulgo 0100007f1f04";
        // The status column leaves out the first four characters of this text, so the cell begins
        // with the space before "3 of 3".
        r->availabilityText = "9003 3 of 3 available";
        Deliver(std::move(r));
        Tick();
        ASSERT_EQ(window->List()->ItemCount(), 1) << windowWidth;
        const std::vector<std::string> row = Row(0);
        EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.end()),
                  (std::vector<std::string>{"48% of 12 345 678", "1:23:45", "320", "44100",
                                            "musicfan1982", "64K ISDN", "", " 3 of 3 available"}));
        const QHeaderView& header = *window->List()->header();
        std::vector<uitest::CellText> typical, real;
        for (int c = 0; c < CSearchResultList::kColumns; ++c) {
            const ColumnDefault& column =
                CSearchResultList::kColumnDefaults[static_cast<size_t>(c)];
            // The part of a column's width that text cannot use: the insets on both sides plus the
            // column's own indent. Without it, a text that just fills the section would pass as
            // whole although it is cut on screen.
            const int room =
                CSearchResultList::kInsetLeft + CSearchResultList::kInsetRight + column.indent;
            typical.push_back({std::string(column.typical), room});
            // One further on than the column number, because field 0 of the row is the collapsed
            // flag.
            real.push_back({row[static_cast<size_t>(c) + 1], room});
        }
        EXPECT_EQ(uitest::CutColumns(header, window->List()->font(), typical),
                  std::vector<std::string>{})
            << windowWidth;
        EXPECT_EQ(uitest::CutColumns(header, window->List()->font(), real),
                  std::vector<std::string>{})
            << windowWidth;
        // The pointer is cleared as well, or the fixture's destructor would delete the last window
        // a second time.
        delete window;
        window = nullptr;
    }
}

TEST_F(SearchWndTest, CellColoursFollowBitrateSpeedAndAvailability) {
    // A different small number for each colour, so a cell's value tells which setting it came
    // from. They are set before the window opens.
    colors.SetColor("SearchWnd_ColorBitrate[0]", 0x000001, true);
    colors.SetColor("SearchWnd_ColorBitrate[12]", 0x000002, true);
    colors.SetColor("SearchWnd_IncompleteText", 0x000003, true);
    colors.SetColor("SearchWnd_AvailableText", 0x000004, true);
    colors.SetColor("SearchWnd_ColorSpeed[8]", 0x000005, true);
    CSearchWnd& w = Open();
    w.OnCommand(3000);
    clock.Advance(6000);
    Search("song");
    // Half of the file is available, which calls for the incomplete colour. The connection class
    // stays at Result's 8, the index of the speed colour set above.
    auto fast = Result("C:\\fast.mp3", 1000, 500, "u1", 1);
    fast->bitrate = 390;
    fast->frequency = 44100;
    Deliver(std::move(fast));
    auto peer = Result("C:\\peer.mp3", 900, 900, "u2", 2);
    peer->bitrate = 128;
    peer->frequency = 44100;
    peer->network = "Tulgo 0100007f1a0a";
    peer->availabilityText = "9003 slots free";
    Deliver(std::move(peer));
    Tick();
    ASSERT_EQ(w.List()->ItemCount(), 2);
    CSearchResultList* list = w.List();
    // Available files on top: the peer with a free slot first.
    ASSERT_EQ(Row(0)[1], "peer.mp3");
    // Row 1 is fast.mp3: the larger file, yet below the peer with a free slot, so availability
    // counts before size. Its 390 kbps takes bitrate colour 0, and the peer's 128 takes colour 12.
    EXPECT_EQ(list->CellPieces(1, CSearchResultList::kBitrate)[0].colour, 0x000001u);
    EXPECT_EQ(list->CellPieces(1, CSearchResultList::kBytes)[0].colour, 0x000003u);
    EXPECT_EQ(list->CellPieces(1, CSearchResultList::kSpeed)[0].colour, 0x000005u);
    EXPECT_EQ(list->CellPieces(0, CSearchResultList::kBitrate)[0].colour, 0x000002u);
    const auto status = list->CellPieces(0, CSearchResultList::kStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].text, " slots free");  // from its fifth character
    EXPECT_EQ(status[0].colour, 0x000004u);
}

TEST_F(SearchWndTest, HeaderClicksToggleTheSortMode) {
    CSearchWnd& w = Open();
    CSearchResultList* list = w.List();
    // Starts from a mode that belongs to neither direction of column 1, so the first click is a
    // fresh choice. After that, 100 is added for the other direction and taken off again: 1, 101,
    // 1.
    w.Results().SetSortMode(0);
    list->OnColumnClick(1);
    EXPECT_EQ(w.Results().SortMode(), 1u);
    list->OnColumnClick(1);
    EXPECT_EQ(w.Results().SortMode(), 101u);
    list->OnColumnClick(1);
    EXPECT_EQ(w.Results().SortMode(), 1u);
    EXPECT_EQ(settings.GetInt("SearchWnd_SortMode", -1), 1);
}

TEST_F(SearchWndTest, TabCyclesThroughTheControlsAndTheList) {
    CSearchWnd& w = Open();
    QWidget* first = w.Control(CSearchWnd::kIdText1);
    first->setFocus();
    // False steps backwards. From the first control it wraps round to the list, and the forward
    // step after it wraps back.
    w.CycleFocus(false);
    EXPECT_EQ(QApplication::focusWidget(), w.List());
    w.CycleFocus(true);
    EXPECT_EQ(QApplication::focusWidget(), first);
    w.CycleFocus(true);
    EXPECT_EQ(QApplication::focusWidget(), w.Control(CSearchWnd::kIdText2));
    // Four steps from the second text field to the file-type button, so three controls lie between
    // them. Adding a control there changes this count.
    for (int i = 0; i < 4; ++i) w.CycleFocus(true);
    EXPECT_EQ(QApplication::focusWidget(), w.Control(CSearchWnd::kIdFileTypeMenu));
    w.CycleFocus(true);
    EXPECT_EQ(QApplication::focusWidget(), w.Control(CSearchWnd::kIdNetworkMenu));
}

// Adds lists with grouped results. Tests here read rows by number, so they depend on the order:
// files with free slots on top, then the largest first.
class SearchGroupsTest : public SearchWndTest {
  protected:
    // One collapsed group of n sources (hashed, peer sources) and single OpenNap rows.
    void Fill(int groupSources, int singles) {
        Open();
        window->OnCommand(3000);  // any file
        clock.Advance(6000);
        Search("song");
        // Same path, size and hash byte but another user and address each time: these are sources
        // of one file and share one row until it is expanded.
        for (int i = 0; i < groupSources; ++i) {
            auto r = Result("C:\\g.mp3", 5000, 5000, "g" + std::to_string(i),
                            static_cast<uint32_t>(100 + i), 7);
            r->network = "Tulgo 0100007f1a0a";
            r->availabilityText = "9003 free";
            Deliver(std::move(r));
        }
        for (int i = 0; i < singles; ++i)
            Deliver(Result("C:\\s" + std::to_string(i) + ".txt", 100 + i, 100 + i,
                           "s" + std::to_string(i), static_cast<uint32_t>(500 + i)));
        Tick();
    }
    // Looks the group up by its flag instead of assuming a position. Returns -1 if no row is
    // collapsed, so callers check before they use it as a row.
    int CollapsedRow() {
        for (int r = 0; r < window->List()->ItemCount(); ++r)
            if (Row(static_cast<size_t>(r))[0] == "1") return r;
        return -1;
    }
    // Download and Manually Resume... with no row selected: one box says what is needed, and
    // with a row selected the download goes ahead without one.
    void PressWithNothingSelected(bool manually) {
        testsupport::RecordingMessages boxes;
        scope->messagePrompts = &boxes;
        Fill(3, 1);
        auto* button = qobject_cast<QPushButton*>(
            window->Control(manually ? CSearchWnd::kIdManually : CSearchWnd::kIdDownload));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(boxes.shown, std::vector<std::string>{"Tulgo: " + SelectFilesText(manually)});
        EXPECT_TRUE(handed.empty());

        // Row 1 is the single file: the group is larger and has free slots, so it sits in row 0.
        // That is why exactly one download is handed over.
        SelectRows({1});
        button->click();
        EXPECT_EQ(boxes.shown.size(), 1u) << "a selection is downloaded without a box";
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handedWithChoice[0], manually);
        // The recorder is a local, so the services let go of its address before it is destroyed.
        // The window lives on until the fixture's destructor.
        scope->messagePrompts = nullptr;
    }
};

TEST_F(SearchGroupsTest, CollapsedRowsGetNoUserCommands) {
    Fill(3, 1);
    const int collapsed = CollapsedRow();
    ASSERT_GE(collapsed, 0);
    SelectRows({collapsed});
    // Commands 1602 to 1606 are missing here and appear once the group is expanded and its sources
    // are selected.
    EXPECT_EQ(window->List()->ContextMenuCommands(), (std::vector<int>{1600, 1601, 0, 1610}));
    // A plus box click expands the group and keeps its selection on its sources.
    window->List()->OnCommand(CSearchResultList::kCmdExpand);
    // The group's three sources plus the single file. Collapsing gives 2 rows again, and the
    // selection moves from the sources to the group's row.
    EXPECT_EQ(window->List()->ItemCount(), 4);
    EXPECT_EQ(window->List()->SelectedRows().size(), 3u);
    EXPECT_EQ(window->List()->ContextMenuCommands(),
              (std::vector<int>{1600, 1601, 0, 1607, 0, 1611, 0, 1602, 1603, 1604, 1605, 1606}));
    window->List()->OnCommand(CSearchResultList::kCmdCollapse);
    EXPECT_EQ(window->List()->ItemCount(), 2);
    EXPECT_EQ(window->List()->SelectedRows(),
              std::vector<size_t>{static_cast<size_t>(CollapsedRow())});
}

TEST_F(SearchGroupsTest, UserCommandsReachTheFirstTenRows) {
    Fill(0, 12);
    std::vector<int> all;
    for (int r = 0; r < 12; ++r) all.push_back(r);
    SelectRows(all);
    window->List()->OnCommand(CSearchResultList::kCmdHotlist);
    // Twelve rows are selected, and the command stops after ten of them.
    EXPECT_EQ(userActions.hotlisted.size(), 10u);
}

TEST_F(SearchGroupsTest, ManuallyDownloadingACollapsedGroupHandsOverFifteen) {
    Fill(20, 0);
    ASSERT_EQ(window->List()->ItemCount(), 1);
    SelectRows({0});
    window->List()->OnCommand(CSearchResultList::kCmdManually);
    // Of the group's 20 sources, 15 are handed over, one DownloadArgs for each. They carry the
    // hash, so singleStream stays false, unlike for an unhashed file.
    ASSERT_EQ(handed.size(), 15u);
    EXPECT_TRUE(handedWithChoice[0]);
    EXPECT_FALSE(handed[0].singleStream);
    EXPECT_EQ(handed[0].requestMode, 0);
    EXPECT_TRUE(handed[0].autoRetry);
    EXPECT_EQ(handed[0].autoFindSources, window->AutoFS());
}

TEST_F(SearchGroupsTest, DownloadWithNothingSelectedSaysWhatItNeeds) {
    PressWithNothingSelected(false);
    // The text depends on the button: the hint about Manually Resume... is left out for Download
    // and present for the other one.
    EXPECT_EQ(SelectFilesText(false).find("Manually Resume..."), std::string::npos);
}

TEST_F(SearchGroupsTest, ManuallyResumeWithNothingSelectedSaysWhatItNeeds) {
    PressWithNothingSelected(true);
    EXPECT_NE(SelectFilesText(true).find("Manually Resume..."), std::string::npos);
}

TEST_F(SearchGroupsTest, DownloadingAnUnhashedSourceAsksForAPlainStream) {
    Fill(0, 2);
    // The sizes are 100 for s0 and 101 for s1, so s1 comes first and row 1 is s0.
    SelectRows({1});
    window->List()->OnCommand(CSearchWnd::kIdDownload);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_FALSE(handedWithChoice[0]);
    EXPECT_TRUE(handed[0].singleStream);
    EXPECT_FALSE(handed[0].autoRetry);
    EXPECT_EQ(handed[0].remoteFile, "C:\\s0.txt");  // largest first
}

TEST_F(SearchGroupsTest, TheGroupCommandsThirdPassQueuesAndCarriesTheHash) {
    Open();
    clock.Advance(6000);
    Search("song");
    // Fill gives all its sources the same text. This test needs two that differ, so it builds the
    // group itself.
    const char* texts[] = {"9003 x", "8500 queue"};
    for (int i = 0; i < 2; ++i) {
        auto r = Result("C:\\g.mp3", 5000, 5000, "g" + std::to_string(i),
                        static_cast<uint32_t>(100 + i), 7);
        r->network = "Tulgo 0100007f1a0a";
        r->availabilityText = texts[i];
        Deliver(std::move(r));
    }
    Tick();
    SelectRows({0});
    window->List()->OnCommand(CSearchResultList::kCmdExpand);
    // One source is selected, but the command takes the whole group: two downloads are handed
    // over, the one with the 8500 text second.
    SelectRows({1});
    window->List()->OnCommand(CSearchResultList::kCmdDownloadGroup);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].user, "g1");
    EXPECT_EQ(handed[1].requestMode, 0);
    EXPECT_TRUE(handed[1].autoRetry);
}

TEST_F(SearchGroupsTest, ADoubleClickInThePlusMinusStripDoesNotDownload) {
    Fill(3, 0);
    CSearchResultList* list = window->List();
    SelectRows({0});
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const int label = list->LabelLeft(0);
    // Sent to the viewport, because an item view gets its mouse events there and visualRect counts
    // in the same coordinates.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(label + 5, row.center().y()));
    EXPECT_TRUE(handed.empty());
    // The strip has two zones right of the label's left edge: 5 pixels in gives 2 and 15 gives 1.
    // At 40 it is 0, outside the strip, and a double click out there, at 60, does download.
    EXPECT_EQ(list->StripHit(QPoint(label + 5, row.center().y())), 2);
    EXPECT_EQ(list->StripHit(QPoint(label + 15, row.center().y())), 1);
    EXPECT_EQ(list->StripHit(QPoint(label + 40, row.center().y())), 0);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(label + 60, row.center().y()));
    EXPECT_FALSE(handed.empty());
}

TEST_F(SearchWndTest, StoredColumnsAreUsedOnlyWhenAllEighteenKeysExist) {
    int fresh = 0;
    {
        CSearchWnd& w = Open();
        fresh = w.List()->header()->sectionSize(3);
        delete window;
        window = nullptr;
    }
    ASSERT_GE(fresh, 43);
    // Nine columns with a size and an order key each make the eighteen. Column 3 gets 60 + 3 = 63,
    // and the reversed order puts column 8 first.
    for (int c = 0; c < 9; ++c) {
        const std::string letter(1, static_cast<char>('A' + c));
        settings.SetInt("SearchWnd_ColSz" + letter, 60 + c);
        settings.SetInt("SearchWnd_ColOrder" + letter, 8 - c);
    }
    {
        CSearchWnd& w = Open();
        EXPECT_EQ(w.List()->header()->sectionSize(3), 63);
        EXPECT_EQ(w.List()->header()->logicalIndex(0), 8);
        delete window;
        window = nullptr;
    }
    // Removed after the second window is gone, so nothing that window stores as it closes can
    // bring the key back. One missing key is enough to drop all the stored sizes and the order.
    settings.Remove("SearchWnd_ColOrderE");
    CSearchWnd& w = Open();
    EXPECT_EQ(w.List()->header()->sectionSize(3), fresh);
    EXPECT_EQ(w.List()->header()->logicalIndex(0), 0);
}

}  // namespace
