// The browse window offscreen, opened through the real main window's panel manager and fed
// through its delivery: cells and status texts, the once-a-second timer with its icon frames,
// the Auto values, downloads, and browsing again and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IncompleteName.h"
#include "core/MessagePrompts.h"
#include "mainwnd/MainWndFixture.h"
#include "net/MasterDelivery.h"
#include "search/windows/BrowseWnd.h"
#include "search/windows/FileListParts.h"
#include "support/RecordingMessages.h"
#include "tests/ui/ColumnFit.h"
#include "transfers/Download.h"
#include "ui/ColorMaster.h"
#include "ui/windows/QtText.h"

namespace {

using Lines = std::vector<std::string>;
constexpr char kNet[] = "[Nap] 127.0.0.1:8888";
constexpr char kPeer[] = "Tulgo 0100007f1a0a";

// OpenNap as the main window's stand-in has it, writing down browses and their cancels.
class BrowsingOpenNap : public maintest::FakeOpenNap {
  public:
    BrowsingOpenNap(maintest::Log& log, Lines& calls) : FakeOpenNap(log), m_calls(calls) {}
    bool OwnsUser(std::string_view network) override {
        return network.starts_with("[") || network.starts_with("Tulgo");
    }
    void Browse(std::string_view network, std::string_view user) override {
        m_calls.push_back("browse " + std::string(network) + " " + std::string(user));
        // A user the network cannot ask: the end of the list comes inside the request, as the
        // peer network gives it for a user without an address.
        if (user == "unreachable")
            services().masterDelivery->DeliverBrowseResult({.network = network, .user = user},
                                                           nullptr);
    }
    void CancelBrowse(std::string_view network, std::string_view user) override {
        m_calls.push_back("cancel " + std::string(network) + " " + std::string(user));
    }

  private:
    Lines& m_calls;
};

class YesPrompts : public IMessagePrompts {
  public:
    ui::PromptAnswer Message(const std::string&, const std::string& text, ui::PromptIcon,
                             ui::PromptButtons) override {
        asked.push_back(text);
        // What the loop of a modal box may run meanwhile.
        if (whileAsked) whileAsked();
        return ui::PromptAnswer::Yes;
    }
    Lines asked;
    std::function<void()> whileAsked;
};

std::unique_ptr<BrowseEntry> Entry(const std::string& path, uint32_t size, uint32_t available,
                                   uint16_t bitrate = 128, uint32_t rate = 44100,
                                   uint32_t duration = 185) {
    auto e = std::make_unique<BrowseEntry>();
    e->path = path;
    e->size = size;
    e->available = available;
    e->bitrate = bitrate;
    e->sampleRate = rate;
    e->duration = duration;
    return e;
}

class BrowseWndTest : public maintest::MainWndFixture {
  protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        CBrowseWnd::Register();
        colors.ApplyDefaultScheme(0);
        m_services->colors = &colors;
        m_services->networkManager = &networks;
        SearchDownloadWatcher() = [this](const DownloadArgs& a, bool withChoice) {
            handed.push_back(a);
            handedWithChoice.push_back(withChoice);
        };
    }
    void TearDown() override {
        SearchDownloadWatcher() = nullptr;
        MainWndFixture::TearDown();
    }

    // The main window, then the browse window as "Browse" on a search result opens it.
    CBrowseWnd& Browse(const std::string& user = "alice", const std::string& network = kNet,
                       uint16_t value = 7) {
        if (!main) Open();
        main->ShowBrowseWnd(user, network, value);
        QApplication::processEvents();
        return *Find(user);
    }
    CBrowseWnd* Find(const std::string& user) {
        CBrowseWnd* found = nullptr;
        for (CFloatWnd* w : main->FloatWnds())
            if (auto* b = dynamic_cast<CBrowseWnd*>(w); b && b->UserName() == user) found = b;
        return found;
    }
    size_t BrowseWindows() {
        size_t n = 0;
        for (CFloatWnd* w : main->FloatWnds()) n += dynamic_cast<CBrowseWnd*>(w) != nullptr;
        return n;
    }
    // Through the main window, as the networks deliver.
    void Deliver(std::unique_ptr<BrowseEntry> e, const std::string& user = "alice",
                 const std::string& network = kNet) {
        services().masterDelivery->DeliverBrowseResult({.network = network, .user = user},
                                                       std::move(e));
    }
    static Lines Row(CBrowseWnd& w, size_t r) {
        Lines cells;
        for (int c = 0; c < CBrowseList::kColumns; ++c) cells.push_back(w.List()->CellText(r, c));
        return cells;
    }
    static void Select(CBrowseWnd& w, const std::vector<int>& rows) {
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex i = w.List()->model()->index(r, 0);
            selection.select(i, i);
        }
        w.List()->selectionModel()->select(
            selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    CColorMaster colors;
    Lines calls;
    CNetworkManager networks{
        {[this] { return std::unique_ptr<CNetwork>(new maintest::FakePeerNetwork(log)); },
         [this] { return std::unique_ptr<CNetwork>(new BrowsingOpenNap(log, calls)); }}};
    std::vector<DownloadArgs> handed;
    std::vector<bool> handedWithChoice;
};

TEST_F(BrowseWndTest, CellsColoursAndStatusTexts) {
    colors.SetColor("BrowseWnd_IncompleteText", 0x000003, true);
    colors.SetColor("BrowseWnd_ColorBitrate[0]", 0x000001, true);
    colors.SetColor("BrowseWnd_ColorBitrate[12]", 0x000002, true);
    colors.SetColor("BrowseWnd_Text", 0x000004, true);
    CBrowseWnd& w = Browse();
    EXPECT_EQ(ui::ToBytes(w.windowTitle()), std::string("alice on ") + kNet);
    EXPECT_EQ(calls, Lines{std::string("browse ") + kNet + " alice"});
    // A null entry before any entry: the finished line with nothing in it.
    Deliver(nullptr);
    EXPECT_EQ(w.StatusText(), "Finished downloading list> 0 files (0 megs) total");

    w.StartBrowse();
    ContentHash hash{};
    hash.bytes[3] = 9;
    Deliver(Entry("C:\\Share\\half.mp3", 1048576, 524288));
    Deliver(Entry("C:\\Share\\plain.txt", 4000, 4000, 24, 16000, 600));
    Deliver(Entry("C:\\Share\\fast\x01.mp3", 3000, 3000, 400));
    Deliver(Entry(MakeIncompleteName("C:\\Share\\part.ogg", hash, 2000, 1000, 128, 44100, 185),
                  2000, 1000));
    EXPECT_EQ(w.StatusText(), "Downloading file list> 4 files (0 megs) so far...");
    w.OnTimer();
    ASSERT_EQ(w.List()->ItemCount(), 4);
    // By name, ascending: what each row shows.
    struct Case {
        Lines cells;
        uint32_t bytesColour;
        uint32_t bitrateColour;
    };
    const Case cases[] = {
        {{"fast .mp3", "3 000", "3:05", "400", "44100"}, 0x000004, 0x000001},
        {{"half.mp3", "49% of 1 048 576", "3:05", "128", "44100"}, 0x000003, 0x000002},
        {{"part.ogg", "47% of 2 000", "3:05", "128", "44100"}, 0x000003, 0x000002},
        {{"plain.txt", "4 000", "", "", ""}, 0x000004, 0x000004},
    };
    for (size_t r = 0; r < std::size(cases); ++r) {
        EXPECT_EQ(Row(w, r), cases[r].cells) << r;
        EXPECT_EQ(w.List()->CellColour(r, CBrowseList::kBytes), cases[r].bytesColour) << r;
        if (!cases[r].cells[3].empty()) {
            EXPECT_EQ(w.List()->CellColour(r, CBrowseList::kBitrate), cases[r].bitrateColour) << r;
        }
    }
    // Show Full Paths in the name order: paths shown, the list sorted again at once.
    const uint64_t rebuilds = w.Rebuilds();
    w.Button(CBrowseWnd::kIdShowFullPaths)->click();
    EXPECT_EQ(Row(w, 0)[0], "C:\\Share\\fast .mp3");
    EXPECT_EQ(Row(w, 2)[0], "C:\\Share\\part.ogg");
    EXPECT_EQ(w.Rebuilds(), rebuilds + 1);
    w.Button(CBrowseWnd::kIdShowFullPaths)->click();
    // Each entry's whole kilobytes: 512 of the half file, none of the part, 2 and 3.
    EXPECT_EQ(w.Entries().TotalKilobytes(), 512u + 0 + 2 + 3);
    Deliver(nullptr);
    EXPECT_EQ(w.StatusText(), "Finished downloading list> 4 files (0 megs) total");
    // A hostile size: nothing in a cell divides by zero or overflows.
    w.StartBrowse();
    Deliver(Entry("zero", 0, 7));
    Deliver(Entry("huge", 0xFFFFFFFFu, 0xFFFFFFFFu));
    w.OnTimer();
    EXPECT_EQ(Row(w, 0)[1], "4 294 967 295");
    EXPECT_EQ(Row(w, 1)[1], "7% of 0");
}

// The entry list opens with its captions and its columns' typical texts whole in the list's
// font, and so are the cells of a song at 320 kbps and 44100 Hz an hour and more long.
TEST_F(BrowseWndTest, ColumnsOpenWideEnoughForTheirCaptionsAndTypicalTexts) {
    CBrowseWnd& w = Browse();
    w.StartBrowse();
    Deliver(Entry("C:\\Share\\Artist Name - Song Title.mp3", 12345678, 6000000, 320, 44100, 5025));
    w.OnTimer();
    ASSERT_EQ(w.List()->ItemCount(), 1);
    const Lines row = Row(w, 0);
    EXPECT_EQ(row, (Lines{"Artist Name - Song Title.mp3", "48% of 12 345 678", "1:23:45", "320",
                          "44100"}));
    std::vector<uitest::CellText> typical, real;
    for (int c = 0; c < CBrowseList::kColumns; ++c) {
        const int room = CBrowseList::kInsetLeft + CBrowseList::kInsetRight;
        typical.push_back(
            {std::string(CBrowseList::kColumnDefaults[static_cast<size_t>(c)].typical), room});
        real.push_back({row[static_cast<size_t>(c)], room});
    }
    const QHeaderView& header = *w.List()->header();
    EXPECT_EQ(uitest::CutColumns(header, w.List()->font(), typical), std::vector<std::string>{});
    EXPECT_EQ(uitest::CutColumns(header, w.List()->font(), real), std::vector<std::string>{});
}

TEST_F(BrowseWndTest, TheTimerAnimatesRebuildsOnceASecondAndStopsWhenQuiet) {
    CBrowseWnd& w = Browse();
    ASSERT_TRUE(w.TimerActive());
    EXPECT_EQ(w.IconResource(), 396);
    std::vector<int> frames;
    for (int i = 0; i < 5; ++i) {
        // Many entries between two ticks: one rebuild for them.
        for (int n = 0; n < 50; ++n) Deliver(Entry("f" + std::to_string(i * 50 + n), 1024, 1024));
        const uint64_t before = w.Rebuilds();
        EXPECT_EQ(w.List()->ItemCount(), i * 50);
        w.OnTimer();
        EXPECT_EQ(w.Rebuilds(), before + 1);
        EXPECT_EQ(w.List()->ItemCount(), (i + 1) * 50);
        frames.push_back(w.IconResource());
    }
    EXPECT_EQ(frames, (std::vector<int>{455, 456, 457, 396, 455}));
    // A quiet tick rebuilds nothing; without the end of the list the window stays browsing.
    w.OnTimer();
    EXPECT_EQ(w.Rebuilds(), 5u);
    EXPECT_TRUE(w.TimerActive());
    EXPECT_EQ(w.IconResource(), 456);
    EXPECT_EQ(w.StatusText(), "Downloading file list> 250 files (0 megs) so far...");
    // The end of the list: the first tick shows the last entries and the plain icon, the next
    // quiet one stops the timer.
    Deliver(Entry("last", 1024, 1024));
    Deliver(nullptr);
    w.OnTimer();
    EXPECT_EQ(w.IconResource(), 396);
    EXPECT_EQ(w.List()->ItemCount(), 251);
    EXPECT_TRUE(w.TimerActive());
    w.OnTimer();
    EXPECT_FALSE(w.TimerActive());
    EXPECT_EQ(w.StatusText(), "Finished downloading list> 251 files (0 megs) total");
    // Entries after the end are shown by a tick of their own.
    Deliver(Entry("late", 1024, 1024));
    EXPECT_TRUE(w.TimerActive());
    w.OnTimer();
    EXPECT_EQ(w.List()->ItemCount(), 252);

    // 20,000 entries: 16,380 rows, every entry counted.
    w.StartBrowse();
    for (int n = 0; n < 20000; ++n) Deliver(Entry("e" + std::to_string(n), 1 << 20, 1 << 20));
    Deliver(nullptr);
    w.OnTimer();
    EXPECT_EQ(w.List()->ItemCount(), 16380);
    EXPECT_EQ(w.StatusText(), "Finished downloading list> 20000 files (20,000 megs) total");
    // Every row chosen while more arrive: the rows stay chosen as one block, which the list
    // reads back without a search per row.
    w.List()->selectAll();
    for (int tick = 0; tick < 2; ++tick) {
        Deliver(Entry("more" + std::to_string(tick), 1, 1));
        w.OnTimer();
    }
    EXPECT_EQ(w.List()->SelectedRows().size(), 16380u);
    EXPECT_EQ(w.List()->selectionModel()->selection().size(), 1);
    // A row taken out of the choice with Ctrl is out of it.
    const QModelIndex second = w.List()->model()->index(1, 0);
    w.List()->selectionModel()->select(second,
                                       QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    const std::vector<size_t> chosen = w.List()->SelectedRows();
    ASSERT_EQ(chosen.size(), 16379u);
    EXPECT_EQ(chosen[0], 0u);
    EXPECT_EQ(chosen[1], 2u);
}

// One user's flood of entries: the window keeps 100,000 and its status says how many more it
// dropped.
TEST_F(BrowseWndTest, AFloodOfEntriesIsCappedAndTheStatusSaysSo) {
    CBrowseWnd& w = Browse();
    for (int n = 0; n < 100003; ++n) Deliver(Entry("e" + std::to_string(n), 1 << 20, 1 << 20));
    Deliver(nullptr);
    w.OnTimer();
    EXPECT_EQ(w.StatusText(),
              "Finished downloading list> 100000 files (100,000 megs) total (3 dropped: no more "
              "than 100000 are kept)");
}

TEST_F(BrowseWndTest, AutoValuesFromTheSettingsAndTheMenus) {
    struct Case {
        int defaultFS, lastFS, defaultEQ, lastEQ;
        const char* fsText;
        const char* eqText;
        bool fsMarked, eqMarked;
    };
    const Case cases[] = {
        {0, 35, 0, 10, "Auto Find Sources - 35m", "Auto Enter Queue - 10", false, true},
        {0, 5, 0, 150, "Auto Find Sources - 10m", "Auto Enter Queue - 100", true, true},
        {0, 0, 0, 0, "Auto Find Sources - N", "Auto Enter Queue - N", true, true},
        // A default choice on the Search page wins: its value less one.
        {21, 30, 8, 3, "Auto Find Sources - 20m", "Auto Enter Queue - 7", true, true},
    };
    Open();
    for (const Case& c : cases) {
        settings.SetInt("SearchWnd_DefaultAutoFS", c.defaultFS);
        settings.SetInt("BrowseWnd_LastAutoFS", c.lastFS);
        settings.SetInt("SearchWnd_DefaultAutoEQ", c.defaultEQ);
        settings.SetInt("BrowseWnd_LastAutoEQ", c.lastEQ);
        CBrowseWnd& w = Browse("u" + std::to_string(c.lastFS));
        EXPECT_EQ(ui::ToBytes(w.Button(CBrowseWnd::kIdAutoFS)->text()), c.fsText);
        EXPECT_EQ(ui::ToBytes(w.Button(CBrowseWnd::kIdAutoEQ)->text()), c.eqText);
        // The menus open with a mark on the value, none when the value is no entry.
        for (auto [id, menu, marked] :
             {std::tuple{int(CBrowseWnd::kIdAutoFS), w.AutoFSMenu(), c.fsMarked},
              std::tuple{int(CBrowseWnd::kIdAutoEQ), w.AutoEQMenu(), c.eqMarked}}) {
            w.OnCommand(id);
            int checked = 0;
            for (QAction* a : menu->actions()) checked += a->isChecked();
            EXPECT_EQ(checked, marked ? 1 : 0) << c.fsText;
            menu->hide();
        }
        w.close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A menu choice relabels and is stored.
    CBrowseWnd& w = Browse();
    EXPECT_EQ(ui::ToBytes(w.AutoFSMenu()->actions()[0]->text()), "Never");
    EXPECT_EQ(ui::ToBytes(w.AutoFSMenu()->actions()[3]->text()), "Every 20 min");
    w.OnCommand(1905);       // 30 minutes
    w.OnCommand(1951 + 10);  // 15
    EXPECT_EQ(ui::ToBytes(w.Button(CBrowseWnd::kIdAutoFS)->text()), "Auto Find Sources - 30m");
    EXPECT_EQ(settings.GetInt("BrowseWnd_LastAutoFS", -1), 30);
    EXPECT_EQ(settings.GetInt("BrowseWnd_LastAutoEQ", -1), 15);
}

TEST_F(BrowseWndTest, DownloadsGoOverAsTheNetworkNeedsThem) {
    settings.SetInt("SearchWnd_DefaultAutoFS", 0);
    settings.SetInt("BrowseWnd_LastAutoFS", 30);
    CBrowseWnd& nap = Browse("alice", kNet, 7);
    Deliver(Entry("C:\\Share\\a song.mp3", 5000, 5000));
    Deliver(Entry("C:\\Share\\setup.exe", 6000, 6000));
    nap.OnTimer();
    Select(nap, {0, 1});
    // No one to say Yes to the risky file: only the song goes; the transfer window follows.
    ASSERT_EQ(main->FindPanel("TransferWnd"), nullptr);
    nap.OnCommand(CBrowseWnd::kIdDownload);
    ASSERT_EQ(handed.size(), 1u);
    const DownloadArgs& a = handed[0];
    EXPECT_FALSE(handedWithChoice[0]);
    EXPECT_EQ(a.network, kNet);
    EXPECT_EQ(a.user, "alice");
    EXPECT_EQ(a.connectionType, 7);
    EXPECT_TRUE(a.singleStream);
    EXPECT_EQ(a.requestMode, 0);
    EXPECT_FALSE(a.autoRetry);
    EXPECT_EQ(a.remoteFile, "C:\\Share\\a song.mp3");
    EXPECT_EQ(a.size, 5000u);
    EXPECT_EQ(a.duration, 185u);
    EXPECT_EQ(a.autoFindSources, 30u);
    EXPECT_EQ(a.autoEnterQueue, 10u);
    EXPECT_NE(main->FindPanel("TransferWnd"), nullptr);

    // With a Yes the risky file goes too; Manually Resume asks the resume choice.
    YesPrompts yes;
    m_services->messagePrompts = &yes;
    nap.OnCommand(CBrowseWnd::kIdManually);
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(yes.asked.size(), 1u);
    EXPECT_TRUE(handedWithChoice[1] && handedWithChoice[2]);

    // Entries that arrive and are shown while the box is open move the rows: the files chosen
    // before it opened still go over.
    nap.StartBrowse();
    Deliver(Entry("C:\\Share\\b.exe", 1000, 1000));
    Deliver(Entry("C:\\Share\\c.mp3", 2000, 2000));
    nap.OnTimer();
    Select(nap, {0, 1});
    yes.whileAsked = [&] {
        Deliver(Entry("C:\\Share\\a.txt", 3000, 3000));
        nap.OnTimer();
    };
    nap.OnCommand(CBrowseWnd::kIdDownload);
    ASSERT_EQ(handed.size(), 5u);
    EXPECT_EQ(handed[3].remoteFile, "C:\\Share\\b.exe");
    EXPECT_EQ(handed[4].remoteFile, "C:\\Share\\c.mp3");
    m_services->messagePrompts = nullptr;
    handed.resize(3);
    handedWithChoice.resize(3);

    // A peer-network user: a stream of segments when the file has a hash.
    settings.SetInt("BrowseWnd_SwitchToTransWndOnDL", 0);
    main->FindPanel("TransferWnd")->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CBrowseWnd& peer = Browse("bob_123", kPeer, 0);
    auto hashed = Entry("Library\\Music\\hashed.mp3", 7000, 7000);
    hashed->contentHash.bytes[0] = 1;
    Deliver(std::move(hashed), "bob_123", kPeer);
    Deliver(Entry("Library\\Music\\plain.mp3", 8000, 8000), "bob_123", kPeer);
    peer.OnTimer();
    Select(peer, {0, 1});
    peer.OnCommand(CBrowseWnd::kIdDownload);
    ASSERT_EQ(handed.size(), 5u);
    EXPECT_EQ(handed[3].remoteFile, "Library\\Music\\hashed.mp3");
    EXPECT_FALSE(handed[3].singleStream);
    EXPECT_FALSE(handed[3].autoRetry);
    EXPECT_EQ(handed[3].hash.bytes[0], 1);
    EXPECT_TRUE(handed[4].singleStream);
    EXPECT_EQ(main->FindPanel("TransferWnd"), nullptr) << "switched off";

    // The user commands go to the main window with the opener's value.
    peer.OnCommand(CBrowseWnd::kIdHotlist);
    EXPECT_NE(maintest::IndexOf(log, "hotlist bob_123"), log.size());
    peer.OnCommand(CBrowseWnd::kIdWhois);
    QApplication::processEvents();
    bool whois = false;
    for (CFloatWnd* w : main->FloatWnds()) whois = whois || w->WindowName() == "WhoisWnd";
    EXPECT_TRUE(whois);
}

TEST_F(BrowseWndTest, DownloadAndManuallyResumeWithNothingSelectedSayWhatTheyNeed) {
    testsupport::RecordingMessages boxes;
    m_services->messagePrompts = &boxes;
    CBrowseWnd& w = Browse();
    Deliver(Entry("C:\\Share\\a song.mp3", 5000, 5000));
    w.OnTimer();
    ASSERT_EQ(w.List()->ItemCount(), 1);
    w.Button(CBrowseWnd::kIdDownload)->click();
    w.Button(CBrowseWnd::kIdManually)->click();
    EXPECT_EQ(boxes.shown,
              (Lines{"Tulgo: " + SelectFilesText(false), "Tulgo: " + SelectFilesText(true)}));
    EXPECT_TRUE(handed.empty());

    Select(w, {0});
    w.Button(CBrowseWnd::kIdManually)->click();
    EXPECT_EQ(boxes.shown.size(), 2u) << "a selection is downloaded without a box";
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(handedWithChoice[0]);
    m_services->messagePrompts = nullptr;
}

TEST_F(BrowseWndTest, BrowsingAgainEmptiesTheListAndClosingCancels) {
    CBrowseWnd& w = Browse();
    Deliver(Entry("one", 10, 10));
    w.OnTimer();
    ASSERT_EQ(w.List()->ItemCount(), 1);
    // The same user again: the one window, emptied, asks again; the list still arriving is
    // called off first.
    const Lines first = {std::string("browse ") + kNet + " alice"};
    ASSERT_EQ(calls, first);
    CBrowseWnd& again = Browse();
    EXPECT_EQ(&again, &w);
    EXPECT_EQ(BrowseWindows(), 1u);
    EXPECT_EQ(w.List()->ItemCount(), 0);
    EXPECT_EQ(w.Entries().Count(), 0u);
    EXPECT_EQ(calls, (Lines{first[0], std::string("cancel ") + kNet + " alice", first[0]}));
    // Refresh cancels even a finished list.
    Deliver(Entry("two", 10, 10));
    Deliver(nullptr);
    calls.clear();
    w.OnCommand(CBrowseWnd::kIdRefresh);
    EXPECT_EQ(calls, (Lines{std::string("cancel ") + kNet + " alice", first[0]}));
    EXPECT_FALSE(w.Complete());
    EXPECT_EQ(w.Entries().Count(), 0u);

    // Sorted by a header click; the mode and the columns are saved when the window goes.
    for (int n = 0; n < 3; ++n) Deliver(Entry("s" + std::to_string(n), 100 + n, 100 + n));
    w.OnTimer();
    w.List()->header()->resizeSection(0, 200);
    w.OnColumnClick(1);
    EXPECT_EQ(Row(w, 0)[0], "s2");
    w.OnColumnClick(1);
    EXPECT_EQ(Row(w, 0)[0], "s0");
    calls.clear();
    QPointer<CBrowseWnd> gone = &w;
    w.close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(calls, Lines{std::string("cancel ") + kNet + " alice"});
    EXPECT_EQ(settings.GetInt("BrowseWnd_SortMode", -1), 101);
    EXPECT_EQ(settings.GetInt("BrowseWnd_ColSzA", -1), 200);
    // Entries for the closed window are freed by the main window; a late end is ignored.
    Deliver(Entry("orphan", 10, 10));
    Deliver(nullptr);
    EXPECT_EQ(BrowseWindows(), 0u);

    // The stored columns and sort mode come back, but only with all ten column keys.
    CBrowseWnd& next = Browse("carol");
    EXPECT_EQ(next.List()->header()->sectionSize(0), 200);
    EXPECT_EQ(next.Entries().SortMode(), 101u);
    next.close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settings.Remove("BrowseWnd_ColOrderC");
    EXPECT_EQ(Browse("dave").List()->header()->sectionSize(0), 330);

    // A list that ends inside the request reaches the new window: it is finished, not browsing.
    CBrowseWnd& unreachable = Browse("unreachable");
    EXPECT_TRUE(unreachable.Complete());
    EXPECT_EQ(unreachable.StatusText(), "Finished downloading list> 0 files (0 megs) total");
}

}  // namespace
