// The transfer panel offscreen over a real transfer manager: columns and splitter kept in the
// settings, selections kept by key, buttons and menus for what is selected, the expander box,
// dragging in the local queue, and the commands on the files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/IncompleteName.h"
#include "core/LaunchList.h"
#include "core/LibraryIds.h"
#include "core/MessagePrompts.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/windows/ModalRunner.h"
#include "net/NetworkManager.h"
#include "support/ChildProcess.h"
#include "support/ItemFixtures.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScopedEnv.h"
#include "tests/ui/ColumnFit.h"
#include "transfers/IncomingFolder.h"
#include "transfers/TransferFakes.h"
#include "transfers/TransferManager.h"
#include "transfers/windows/TransferWnd.h"
#include "ui/ColorMaster.h"
#include "ui/windows/QtText.h"
#include "ui/windows/RowSelection.h"

namespace {

using namespace transferwnd;
using transfertest::FolderAt;
using transfertest::StatedManager;

class OwningNetwork : public NullNetwork {
  public:
    OwningNetwork() : NullNetwork("ZOLP") {}
    bool OwnsUser(std::string_view) override { return true; }
};

// The boxes of the transfer layers: answered Yes, written down; whileAsked runs while one is
// open, as the transfers go on behind a box.
class YesPrompts : public IMessagePrompts {
  public:
    ui::PromptAnswer Message(const std::string&, const std::string& text, ui::PromptIcon,
                             ui::PromptButtons buttons) override {
        texts.push_back(text);
        if (whileAsked) std::exchange(whileAsked, {})();
        return buttons == ui::PromptButtons::Ok ? ui::PromptAnswer::Ok : ui::PromptAnswer::Yes;
    }
    std::vector<std::string> texts;
    std::function<void()> whileAsked;
};

// The frame's window layer where no window is made: the frame only imports here.
class WindowlessFrameUi : public IFrameUi {
  public:
    void MakeFonts() override {}
    void DeleteFonts() override {}
    bool RunLicenceDialog() override { return true; }
    std::optional<bool> RunSetupWizard() override { return std::nullopt; }
    FolderChoice RunFolderMissingDialog(const std::string&) override { return {}; }
    IMainWindow* CreateMainWindow() override { return nullptr; }
    void CopyTextToClipboard(std::string_view) override {}
    void Quit() override {}
};

class TransferWndTest : public ::testing::Test {
  protected:
    TransferWndTest() {
        net.serviceScope->networkManager = &networks;
        net.serviceScope->transferManager = &manager;
        net.serviceScope->colors = &colors;
        net.serviceScope->messagePrompts = &prompts;
        net.serviceScope->incomingFolder = &folder;
        colors.ApplyDefaultScheme(1);
        // Everything waits in the local queue until a test says otherwise.
        net.settings.SetInt("TransferQueue_DownloadTotal", 0);
        manager.LoadQueueLimits();
        std::filesystem::create_directories(folder.FolderPath());
    }
    ~TransferWndTest() override {
        Close();
        mainwnd::SetPopupMenuRunner({});
        net.serviceScope->transferManager = nullptr;
    }

    CTransferWnd& Open(int width = 800, int height = 600) {
        Close();
        // Without a main window a panel is a window of its own: it opens at the size asked.
        net.settings.Remove("FWDIM_TransferWndISFLOATING");
        window = new CTransferWnd();
        window->resize(width, height);
        window->CreatePanel("Transfers", {});
        window->show();
        QApplication::processEvents();
        return *window;
    }
    void Close() {
        if (!window) return;
        delete window;
        window = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A download of size bytes (a hash unless hashless), its file in the incoming folder.
    CDownload* Add(uint64_t size = 100000, bool hashed = true, bool single = false,
                   std::string name = {}) {
        DownloadArgs args;
        args.network = "Net";
        args.user = "ann" + std::to_string(++made);
        args.size = size;
        args.singleStream = single;
        if (hashed) args.hash.SetWord(0, static_cast<uint32_t>(made));
        if (name.empty()) name = "f" + std::to_string(made) + ".mp3";
        args.remoteFile = "C:\\music\\" + name;
        return manager.CreateDownload(args, manager.NameNewDownload(args));
    }
    void AddSources(CDownload& d, int n) {
        for (int i = 0; i < n; ++i)
            d.AddSource("Net", "src" + std::to_string(++made), 8, "C:\\music\\s", d.Size(),
                        d.Size(), 0, false, false);
    }

    void Select(CColumnListCtrl& list, const std::vector<int>& rows) {
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex at = list.model()->index(r, 0);
            selection.select(at, at);
        }
        list.selectionModel()->select(
            selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    std::vector<int> Selected(CColumnListCtrl& list) {
        std::vector<int> rows;
        for (const QModelIndex& i : list.selectionModel()->selectedRows()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> Widths(CColumnListCtrl& list) {
        std::vector<std::string> w;
        for (int c = 0; c < kColumns; ++c)
            w.push_back(std::to_string(list.header()->sectionSize(c)));
        for (int p = 0; p < kColumns; ++p)
            w.push_back(std::to_string(list.header()->logicalIndex(p)));
        return w;
    }
    // A left-button event on the download list's rows area.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QWidget* viewport = window->DownloadList()->viewport();
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    QPoint RowPoint(int row, int x = 60) {
        const QRect cell = window->DownloadList()->CellRect(row, kFile);
        return QPoint(cell.left() + x, cell.center().y());
    }
    // As the system gives a double click: a click, then the second press as a double click.
    void DoubleClick(QPoint at) {
        QWidget* viewport = window->DownloadList()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void Drag(int from, QPoint to) {
        const QPoint start = RowPoint(from);
        Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
        Mouse(QEvent::MouseMove, start + QPoint(0, QApplication::startDragDistance() + 2),
              Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    std::vector<const CDownload*> Order() const {
        return {manager.Downloads().begin(), manager.Downloads().end()};
    }

    testsupport::NetFixture net;
    CNetworkManager networks{{[] { return std::make_unique<OwningNetwork>(); }}};
    CColorMaster colors;
    YesPrompts prompts;
    FolderAt folder{net.temp.File("incoming") + "/"};
    // Its downloads go before what they call on their way out.
    StatedManager manager;
    CTransferWnd* window = nullptr;
    int made = 0;
};

TEST_F(TransferWndTest, ColumnsAndTheirOrderSurviveAndBadKeysResetTheirList) {
    // What a list without stored columns opens with in a narrow window.
    Open(500);
    const std::vector<std::string> fresh = Widths(*window->DownloadList());
    Close();
    for (char letter = 'A'; letter < 'A' + kColumns; ++letter) {
        for (const char* key : {"TransferWnd_DColSz", "TransferWnd_DColOrder", "TransferWnd_UColSz",
                                "TransferWnd_UColOrder"})
            net.settings.Remove(key + std::string(1, letter));
    }

    CTransferWnd& w = Open(800);
    // First start: the columns in their order, "File" takes what the others leave of the
    // window (769 - 456 + 486 pixels in all), the others at least their least widths.
    const QHeaderView* header = w.DownloadList()->header();
    int total = 0;
    for (int c = 0; c < kColumns; ++c) {
        EXPECT_EQ(header->logicalIndex(c), c);
        total += header->sectionSize(c);
        if (c > 0) {
            EXPECT_GE(header->sectionSize(c), kDownloadColumns[c].width) << c;
        }
    }
    EXPECT_EQ(total, 799);
    w.DownloadList()->header()->resizeSection(2, 77);
    w.DownloadList()->header()->moveSection(5, 0);
    w.UploadList()->header()->resizeSection(0, 400);
    const std::vector<std::string> downloads = Widths(*w.DownloadList());
    const std::vector<std::string> uploads = Widths(*w.UploadList());
    EXPECT_EQ(downloads[7], "5");
    Close();
    EXPECT_EQ(net.settings.GetInt("TransferWnd_DColSzC", 0), 77);
    EXPECT_EQ(net.settings.GetInt("TransferWnd_DColOrderA", -1), 5);

    Open(500);
    EXPECT_EQ(Widths(*window->DownloadList()), downloads);
    EXPECT_EQ(Widths(*window->UploadList()), uploads);
    Close();

    // One bad key of a list and that list starts over; the other keeps its columns.
    struct Case {
        const char* key;
        std::optional<int32_t> value;  // none: removed
    } cases[] = {{"TransferWnd_DColSzC", std::nullopt},
                 {"TransferWnd_DColSzA", -60000},
                 {"TransferWnd_DColSzB", -5},
                 {"TransferWnd_DColOrderD", 1},  // 1 twice
                 {"TransferWnd_DColOrderG", 7}};
    for (const Case& c : cases) {
        Open(500);
        Close();
        if (c.value) {
            net.settings.SetInt(c.key, *c.value);
        } else {
            net.settings.Remove(c.key);
        }
        Open(500);
        EXPECT_EQ(Widths(*window->DownloadList()), fresh) << c.key;
        EXPECT_EQ(Widths(*window->UploadList()), uploads) << c.key;
        window->DownloadList()->header()->resizeSection(2, 77);
        window->DownloadList()->header()->moveSection(0, 5);
    }
}

// Both lists open with their captions and their columns' typical texts whole in the lists' font
// ("User  -  AFS  -  AEQ" was cut to "User - AFS - AE"), and so are the texts of real rows: a
// segmented download asking a peer with both automatic options, a plain stream from a 64K ISDN
// user.
TEST_F(TransferWndTest, ColumnsOpenWideEnoughForTheirCaptionsAndTypicalTexts) {
    DownloadArgs args;
    args.network = "Tulgo 0100007f1f04";
    args.user = "musicfan1982";
    args.size = 5000;
    args.hash.SetWord(0, 7);
    args.remoteFile = "C:\\music\\Artist Name - Song Title.mp3";
    CDownload* segmented = manager.CreateDownload(args, manager.NameNewDownload(args));
    ASSERT_NE(segmented, nullptr);
    segmented->SetAutoFindSources(15);
    segmented->SetAutoEnterQueue(10);
    args.hash = ContentHash{};
    args.connectionType = 5;
    args.remoteFile = "C:\\music\\Other Artist - Other Title.mp3";
    ASSERT_NE(manager.CreateDownload(args, manager.NameNewDownload(args)), nullptr);
    CTransferWnd& w = Open(800);

    const struct {
        const char* name;
        CColumnListCtrl* list;
        const std::array<ColumnDefault, kColumns>& columns;
    } lists[] = {{"downloads", w.DownloadList(), kDownloadColumns},
                 {"uploads", w.UploadList(), kUploadColumns}};
    for (const auto& l : lists) {
        std::vector<uitest::CellText> cells;
        for (const ColumnDefault& c : l.columns)
            cells.push_back({std::string(c.typical), c.indent + kCellInsets});
        EXPECT_EQ(uitest::CutColumns(*l.list->header(), l.list->font(), cells),
                  std::vector<std::string>{})
            << l.name;
    }
    // A status text of a row that is not transferring runs on over the columns after it.
    const auto real = [](const std::array<std::string, kColumns>& texts) {
        std::vector<uitest::CellText> cells;
        for (int c = 0; c < kColumns; ++c)
            cells.push_back({c == kStatus ? std::string() : texts[static_cast<size_t>(c)],
                             kCellInsets + (c == kFile ? kDownloadNameIndent : 0)});
        return cells;
    };
    const auto segmentedRow = w.DownloadCells(0);
    const auto plainRow = w.DownloadCells(1);
    EXPECT_EQ(segmentedRow[kUser], "1 user  -  15m  -  10");
    EXPECT_EQ(plainRow[kSpeed], "64K ISDN");
    for (const auto& row : {segmentedRow, plainRow})
        EXPECT_EQ(
            uitest::CutColumns(*w.DownloadList()->header(), w.DownloadList()->font(), real(row)),
            std::vector<std::string>{});
}

TEST_F(TransferWndTest, TheSplitterMovesWhereItIsReleasedWithinItsLimits) {
    CTransferWnd& w = Open(800, 400);
    const auto dragTo = [&](int y) {
        const int from = w.SplitterTop();
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(400, from));
        QTest::mouseMove(&w, QPoint(400, y));
        EXPECT_EQ(w.SplitterTop(), from) << "it does not follow the mouse";
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(400, y));
    };
    dragTo(50);
    EXPECT_EQ(w.StoredSplitterTop(), 120);
    dragTo(390);
    EXPECT_EQ(w.StoredSplitterTop(), 300);
    EXPECT_EQ(w.DownloadList()->geometry().bottom() + 1, 300 - 22);
    // A press outside the band moves nothing.
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(400, 150));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(w.StoredSplitterTop(), 300);
    Close();
    EXPECT_EQ(net.settings.GetInt("TransferWnd_TopHeight", 0), 300);

    net.settings.SetInt("TransferWnd_TopHeight", 60);
    CTransferWnd& again = Open(800, 400);
    EXPECT_EQ(again.StoredSplitterTop(), 60);
    EXPECT_EQ(again.SplitterTop(), 90);
    EXPECT_EQ(again.DownloadList()->geometry().bottom() + 1, 90 - 22);
}

TEST_F(TransferWndTest, SelectionsFollowTheirTransfersAcrossReloads) {
    std::vector<CDownload*> d;
    for (int i = 0; i < 4; ++i) d.push_back(Add());
    CTransferWnd& w = Open();
    ASSERT_EQ(w.DownloadList()->model()->rowCount(), 4);
    Select(*w.DownloadList(), {1, 3});
    // Rows come in above the selected ones: the same downloads stay selected.
    for (int i = 0; i < 2; ++i) {
        CDownload* added = Add();
        manager.MoveDownload(added->Id(), d[0]->Id(), false);
    }
    w.ReloadLists(false, false);
    EXPECT_EQ(Selected(*w.DownloadList()), (std::vector<int>{3, 5}));
    // A removed download's row is simply no longer selected.
    manager.DeleteDownloadItem(d[1]->Id());
    w.ReloadLists(false, false);
    EXPECT_EQ(Selected(*w.DownloadList()), (std::vector<int>{4}));
    EXPECT_EQ(w.CollectDownloadKeys(), std::vector<uint32_t>{d[3]->Id()});
}

// Retry on rows without a source (an incomplete file brought back, "[OpenNap Only]") says once
// why nothing happens; a row with a source is asked again without a word.
TEST_F(TransferWndTest, RetryOnRowsWithoutASourceSaysWhy) {
    IncompleteFileEntry file;
    file.filePath = folder.FolderPath() + "__INCOMPLETE___lone";
    file.size = 9000;
    CDownload* lone = manager.RestoreDownload(file, 0, 0);
    ASSERT_NE(lone, nullptr);
    file.filePath = folder.FolderPath() + "__INCOMPLETE___other";
    ASSERT_NE(manager.RestoreDownload(file, 0, 0), nullptr);
    CDownload* sourced = Add(5000, false);
    ASSERT_NE(sourced, nullptr);
    CTransferWnd& w = Open();
    Select(*w.DownloadList(), {2});
    ASSERT_EQ(manager.Downloads()[2], sourced);
    ASSERT_TRUE(w.Button(CTransferWnd::kIdRetry)->isEnabled());
    w.Button(CTransferWnd::kIdRetry)->click();
    EXPECT_TRUE(prompts.texts.empty());

    Select(*w.DownloadList(), {0, 1});
    ASSERT_TRUE(w.Button(CTransferWnd::kIdRetry)->isEnabled());
    w.Button(CTransferWnd::kIdRetry)->click();
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(prompts.texts[0], CTransferManager::kNoSourceToRetryText);
}

TEST_F(TransferWndTest, LoadIncompleteWithNothingToLoadSaysWhy) {
    CIncomingFolder incoming;
    const std::string path = net.temp.File("in") + "/";
    std::filesystem::create_directories(path);
    incoming.SetFolderPath(path);
    net.serviceScope->incomingFolder = &incoming;
    // The downloads it lists run at once: the button keeps offering to load.
    manager.unsetState = CDownload::kInProgress;
    CTransferWnd& w = Open();
    QPushButton* load = w.Button(CTransferWnd::kIdLoadIncomplete);
    ASSERT_EQ(ui::ToBytes(load->text()), "Load Incomplete");

    load->click();
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(prompts.texts[0],
              "There are no incomplete files to load.\r\n\r\nA download stopped before it "
              "finished keeps its incomplete file in the incoming folder, and Load Incomplete "
              "lists such files again. The incoming folder holds none:\r\n\r\n" +
                  path);

    ContentHash hash;
    hash.SetWord(0, 7);
    const std::string file = MakeIncompleteName(path + "song.mp3", hash, 5000, 0, 128, 44100, 180);
    testsupport::TempDir::WriteFile(file, std::string(1000, 'x'));
    load->click();
    ASSERT_EQ(manager.Downloads().size(), 1u);
    EXPECT_EQ(manager.Downloads()[0]->LocalPath(), file);
    EXPECT_EQ(prompts.texts.size(), 1u) << "a file loaded needs no box";

    ASSERT_EQ(ui::ToBytes(load->text()), "Load Incomplete");
    load->click();
    EXPECT_EQ(manager.Downloads().size(), 1u);
    ASSERT_EQ(prompts.texts.size(), 2u);
    EXPECT_EQ(prompts.texts[1],
              "Every incomplete file in the incoming folder is already in the download "
              "list:\r\n\r\n" +
                  path);
    Close();
    manager.unsetState = StatedManager::kReal;
    net.serviceScope->incomingFolder = &folder;
}

TEST_F(TransferWndTest, CommandsTakeTheFirst2048SelectedRows) {
    for (int i = 0; i < 3000; ++i) Add(100000, false);
    CTransferWnd& w = Open();
    Select(*w.DownloadList(), [] {
        std::vector<int> all(3000);
        std::iota(all.begin(), all.end(), 0);
        return all;
    }());
    const std::vector<uint32_t> keys = w.CollectDownloadKeys();
    ASSERT_EQ(keys.size(), CTransferWnd::kMaxKeys);
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i], manager.Downloads()[i]->Id());
    w.Button(CTransferWnd::kIdCancel)->click();
    size_t cancelled = 0;
    for (const CDownload* d : manager.Downloads())
        if (!d->IsLocallyQueued()) ++cancelled;
    EXPECT_EQ(cancelled, CTransferWnd::kMaxKeys);
    for (size_t i = 0; i < CTransferWnd::kMaxKeys; ++i)
        EXPECT_FALSE(manager.Downloads()[i]->IsLocallyQueued()) << i;
    // The reload after the command kept the choice as runs of rows, not a range per row (the
    // selection model compares its ranges pairwise).
    QItemSelectionModel* selection = w.DownloadList()->selectionModel();
    w.ReloadLists(false, false);
    EXPECT_EQ(ui::SelectedRowsBelow(selection, 3000).size(), CTransferWnd::kMaxKeys);
    EXPECT_LE(selection->selection().size(), 2);
}

TEST_F(TransferWndTest, ButtonsAndAutomaticSearchCaptionsFollowTheSelection) {
    CDownload* complete = Add();
    manager.states[complete] = CDownload::kComplete;
    CDownload* a = Add();
    a->SetAutoFindSources(15);
    CDownload* b = Add();
    b->SetAutoFindSources(10);
    CDownload* c = Add();
    c->SetAutoFindSources(20);
    CDownload* odd = Add();
    odd->SetAutoFindSources(45);
    CDownload* hashless = Add(100000, false);
    hashless->SetAutoEnterQueue(5);
    CTransferWnd& w = Open();
    std::vector<CMenuModel> shown;
    mainwnd::SetPopupMenuRunner([&shown](const CMenuModel& menu, QPoint) {
        CMenuModel copy;
        for (size_t i = 0; i < menu.Count(); ++i)
            copy.Append(menu.At(i).id, menu.At(i).text, menu.At(i).flags);
        shown.push_back(std::move(copy));
        return 0u;
    });
    const auto rowOf = [this](const CDownload* d) {
        return static_cast<int>(
            std::find(manager.Downloads().begin(), manager.Downloads().end(), d) -
            manager.Downloads().begin());
    };
    const auto enabled = [&w](int id) { return w.Button(id)->isEnabled(); };
    const auto text = [&w](int id) { return ui::ToBytes(w.Button(id)->text()); };
    // The item of each button's menu that carries the radio mark, 0 for none.
    const auto marked = [&](int button) {
        shown.clear();
        w.Button(button)->setEnabled(true);
        w.OnCommand(static_cast<uint32_t>(button));
        uint32_t id = 0;
        for (size_t i = 0; i < shown.back().Count(); ++i)
            if (shown.back().At(i).flags & CMenuModel::kChecked) id = shown.back().At(i).id;
        return id;
    };

    Select(*w.DownloadList(), {rowOf(complete)});
    EXPECT_TRUE(enabled(CTransferWnd::kIdClear));
    EXPECT_FALSE(enabled(CTransferWnd::kIdCancel));
    EXPECT_FALSE(enabled(CTransferWnd::kIdRetry));
    EXPECT_FALSE(enabled(CTransferWnd::kIdAutoFindSources));
    const CMenuModel menu = w.BuildDownloadMenu();
    EXPECT_EQ(menu.IndexOf(kCmdCancel), -1);
    EXPECT_EQ(menu.IndexOf(kCmdClear), 0);

    Select(*w.DownloadList(), {rowOf(a)});
    EXPECT_TRUE(enabled(CTransferWnd::kIdCancel));
    EXPECT_FALSE(enabled(CTransferWnd::kIdRetry));
    EXPECT_EQ(text(CTransferWnd::kIdAutoFindSources), "Auto Find Sources - 15m");
    EXPECT_EQ(text(CTransferWnd::kIdAutoEnterQueue), "Auto Enter Queue - N");
    EXPECT_EQ(marked(CTransferWnd::kIdAutoFindSources), 1902u);
    EXPECT_EQ(marked(CTransferWnd::kIdAutoEnterQueue), 1950u);

    Select(*w.DownloadList(), {rowOf(b), rowOf(c)});
    EXPECT_EQ(text(CTransferWnd::kIdAutoFindSources), "Auto Find Sources");
    EXPECT_EQ(marked(CTransferWnd::kIdAutoFindSources), 0u);

    Select(*w.DownloadList(), {rowOf(odd)});
    EXPECT_EQ(text(CTransferWnd::kIdAutoFindSources), "Auto Find Sources - 45m");
    EXPECT_EQ(marked(CTransferWnd::kIdAutoFindSources), 0u);

    // Without a content hash: no source search, but the queue value and a retry.
    Select(*w.DownloadList(), {rowOf(hashless)});
    EXPECT_FALSE(enabled(CTransferWnd::kIdFindSourcesNow));
    EXPECT_TRUE(enabled(CTransferWnd::kIdAutoEnterQueue));
    EXPECT_TRUE(enabled(CTransferWnd::kIdRetry));
    EXPECT_EQ(text(CTransferWnd::kIdAutoEnterQueue), "Auto Enter Queue - 5");

    // The menus' choices go to the selected downloads.
    Select(*w.DownloadList(), {rowOf(b), rowOf(c)});
    w.OnCommand(1905);
    EXPECT_EQ(b->AutoFindSources(), 30u);
    EXPECT_EQ(c->AutoFindSources(), 30u);
    w.OnCommand(1973);
    EXPECT_EQ(b->AutoEnterQueue(), 100u);
    EXPECT_EQ(text(CTransferWnd::kIdAutoEnterQueue), "Auto Enter Queue - 100");

    // Nothing selected: the plain captions, everything off but the list's own buttons.
    Select(*w.DownloadList(), {});
    EXPECT_EQ(text(CTransferWnd::kIdAutoFindSources), "Auto Find Sources");
    EXPECT_FALSE(enabled(CTransferWnd::kIdClear));
    EXPECT_TRUE(enabled(CTransferWnd::kIdClearComplete));
}

TEST_F(TransferWndTest, TheExpanderBoxTogglesAndItsZoneKeepsTheSelection) {
    CDownload* first = Add();
    AddSources(*first, 1);
    Add();
    CDownload* single = Add(100000, true, true);
    AddSources(*single, 2);
    CTransferWnd& w = Open();
    ASSERT_EQ(w.DownloadList()->model()->rowCount(), 3);
    Select(*w.DownloadList(), {1});

    // In the zone beside the box: swallowed, nothing selected, nothing toggled.
    QTest::mouseClick(w.DownloadList()->viewport(), Qt::LeftButton, {}, RowPoint(0, 14));
    EXPECT_EQ(Selected(*w.DownloadList()), std::vector<int>{1});
    EXPECT_FALSE(first->IsExpanded());
    // Nor when the hand moves a little before the button comes up, after a click elsewhere.
    QTest::mouseClick(w.DownloadList()->viewport(), Qt::LeftButton, {}, RowPoint(2));
    ASSERT_EQ(Selected(*w.DownloadList()), std::vector<int>{2});
    Mouse(QEvent::MouseButtonPress, RowPoint(0, 14), Qt::LeftButton);
    Mouse(QEvent::MouseMove, RowPoint(0, 12) + QPoint(0, 2), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, RowPoint(0, 12) + QPoint(0, 2), Qt::NoButton);
    EXPECT_EQ(Selected(*w.DownloadList()), std::vector<int>{2});
    Select(*w.DownloadList(), {1});

    // On the box: the download opens its source rows, the selection stays with its download.
    QTest::mouseClick(w.DownloadList()->viewport(), Qt::LeftButton, {}, RowPoint(0, 5));
    EXPECT_TRUE(first->IsExpanded());
    EXPECT_EQ(w.DownloadList()->model()->rowCount(), 5);
    EXPECT_EQ(Selected(*w.DownloadList()), std::vector<int>{3});
    EXPECT_EQ(w.DownloadCells(1)[kUser], first->Sources()[0]->User() + " Net");
    QTest::mouseClick(w.DownloadList()->viewport(), Qt::LeftButton, {}, RowPoint(0, 5));
    EXPECT_FALSE(first->IsExpanded());
    EXPECT_EQ(w.DownloadList()->model()->rowCount(), 3);

    // A single stream has nothing to expand, by box or by double click.
    DoubleClick(RowPoint(2));
    QTest::mouseClick(w.DownloadList()->viewport(), Qt::LeftButton, {}, RowPoint(2, 5));
    EXPECT_FALSE(single->IsExpanded());
    EXPECT_EQ(w.DownloadList()->model()->rowCount(), 3);
    // A double click on a segmented one opens it.
    DoubleClick(RowPoint(0));
    EXPECT_TRUE(first->IsExpanded());
}

TEST_F(TransferWndTest, DraggingReordersTheLocalQueueOnly) {
    CDownload* running = Add();
    manager.states[running] = CDownload::kTransferring;
    std::vector<CDownload*> q;
    for (int i = 0; i < 4; ++i) q.push_back(Add());
    manager.SortDownloads();
    CTransferWnd& w = Open();
    ASSERT_EQ(Order(), (std::vector<const CDownload*>{running, q[0], q[1], q[2], q[3]}));

    // Onto another queued download: just above it.
    Drag(4, RowPoint(2));
    EXPECT_EQ(Order(), (std::vector<const CDownload*>{running, q[0], q[3], q[1], q[2]}));
    EXPECT_EQ(w.DragKey(), 0u);
    // Below the last row: to the end.
    const QRect last = w.DownloadList()->visualRect(w.DownloadList()->model()->index(4, 0));
    Drag(1, QPoint(60, last.bottom() + 30));
    EXPECT_EQ(Order(), (std::vector<const CDownload*>{running, q[3], q[1], q[2], q[0]}));
    // Onto the transferring one: the front of the local queue, which stays behind it.
    Drag(3, RowPoint(0));
    EXPECT_EQ(Order(), (std::vector<const CDownload*>{running, q[2], q[3], q[1], q[0]}));
    // A transferring download does not move.
    Drag(0, RowPoint(4));
    EXPECT_EQ(Order(), (std::vector<const CDownload*>{running, q[2], q[3], q[1], q[0]}));
}

// The trash of a home of the test's own, read back with the trash tools.
class TrashedHome {
  public:
    TrashedHome() {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home.Path() + "/.local/share").c_str(), 1);
    }
    std::string List() {
        testsupport::ChildProcess tool({"trash-list"}, home.File("list.log"));
        EXPECT_EQ(tool.WaitForExit(20000), 0) << tool.Log();
        return tool.Log();
    }
    testsupport::TempDir home;
};

// One test: the trash's place is fixed for the process at its first use.
TEST_F(TransferWndTest, DeletingMovesTheDownloadsFilesToTheTrashAndNothingElse) {
    if (testsupport::FindProgram("trash-list").empty()) GTEST_SKIP() << "trash-cli is missing";
    TrashedHome trash;
    const std::string dir = folder.FolderPath();
    // The user's own song.mp3, and a finished download of another song of that name that the
    // incoming folder gave the name song(1).mp3.
    testsupport::TempDir::WriteFile(dir + "song.mp3", std::string(500, 'u'));
    CDownload* done = Add(300, true, false, "song.mp3");
    const std::string incomplete = done->LocalPath();
    done->Store().CloseFile();
    std::filesystem::rename(incomplete, dir + "song(1).mp3");
    std::filesystem::resize_file(dir + "song(1).mp3", 300);
    folder.moves[incomplete] = dir + "song(1).mp3";
    // A running one, and one whose file is gone without a trace.
    CDownload* running = Add(200000, true, false, "other.mp3");
    CDownload* lost = Add(400, true, false, "lost.mp3");
    const std::string lostFile = lost->LocalPath();
    lost->Store().CloseFile();
    std::filesystem::remove(lostFile);
    testsupport::TempDir::WriteFile(dir + "lost.mp3", std::string(10, 'u'));  // the user's
    const std::string runningFile = running->LocalPath();
    // And one in a folder that nothing may leave.
    std::filesystem::create_directories(dir + "locked");
    DownloadArgs args;
    args.network = "Net";
    args.user = "kim";
    args.size = 100000;
    const std::string keptFile = dir + "locked/kept.mp3";
    manager.CreateDownload(args, keptFile);
    ASSERT_TRUE(std::filesystem::exists(keptFile));
    testsupport::ReadOnlyFolder locked(dir + "locked");

    CTransferWnd& w = Open();
    Select(*w.DownloadList(), {0, 1, 2, 3});
    w.OnCommand(kCmdDeleteFiles);
    EXPECT_TRUE(manager.Downloads().empty());
    const std::string listed = trash.List();
    EXPECT_NE(listed.find(" " + dir + "song(1).mp3\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" " + runningFile + "\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(dir + "song.mp3"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("lost.mp3"), std::string::npos) << listed;
    EXPECT_TRUE(std::filesystem::exists(dir + "song.mp3"));
    EXPECT_TRUE(std::filesystem::exists(dir + "lost.mp3"));
    if (!locked.Locked()) return;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
    // What could not go is named with the system's reason, in one box, and stays on disk.
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_NE(prompts.texts[0].find(keptFile), std::string::npos) << prompts.texts[0];
    EXPECT_TRUE(std::filesystem::exists(keptFile));
}

// A launch tool runs its command on each selected download's file; one whose command cannot be
// split runs nothing and says why.
TEST_F(TransferWndTest, ALaunchToolThatCannotBeSplitRunsNothingAndSaysWhy) {
    Add();
    CTransferWnd& w = Open();
    Select(*w.DownloadList(), {0});
    const std::vector<std::string> saved = LaunchList().Texts();
    LaunchList().SetTexts({"Broken", ".mp3", "open", "player \"%path%", "", ""});
    EXPECT_GE(w.BuildDownloadMenu().IndexOf(kCmdLaunch), 0);
    w.OnCommand(kCmdLaunch);
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_NE(prompts.texts[0].find("Broken"), std::string::npos) << prompts.texts[0];
    EXPECT_NE(prompts.texts[0].find("open double quote"), std::string::npos) << prompts.texts[0];
    // A setting that no longer exists does nothing.
    w.OnCommand(kCmdLaunch + 1);
    EXPECT_EQ(prompts.texts.size(), 1u);
    LaunchList().SetTexts(saved);
}

TEST_F(TransferWndTest, OpeningTheIncomingFolderWithoutAnOpenerNamesTheOpener) {
    CTransferWnd& w = Open();
    testsupport::ScopedEnv path("PATH", net.temp.File("no-programs-here"));
    w.OnCommand(CTransferWnd::kIdOpenIncoming);
    ASSERT_EQ(prompts.texts.size(), 1u);
    // The folder is there: the box must not read as if it were missing.
    EXPECT_EQ(prompts.texts[0],
              "The incoming files folder could not be opened.\r\n\r\ncould not start xdg-open: No "
              "such file or directory (it comes with the xdg-utils package)");
    EXPECT_EQ(prompts.texts[0].find(folder.FolderPath()), std::string::npos);
}

TEST_F(TransferWndTest, TrimmingCutsTenThousandBytesOffIdleDownloads) {
    const std::string dir = folder.FolderPath();
    std::vector<CDownload*> idle;
    for (uint64_t length : {30000u, 15000u}) {
        IncompleteFileEntry file;
        file.hash.SetWord(0, static_cast<uint32_t>(length));
        file.size = 100000;
        file.length = length;
        file.filePath = MakeIncompleteName(dir + std::to_string(length) + ".bin", file.hash,
                                           file.size, 0, 0, 0, 0);
        testsupport::TempDir::WriteFile(file.filePath, std::string(length, 'x'));
        idle.push_back(manager.RestoreDownload(file, 0, 0));
    }
    CTransferWnd& w = Open();
    // Offered for one idle download of 20,000 bytes or more.
    ASSERT_EQ(manager.Downloads()[1], idle[0]);
    Select(*w.DownloadList(), {1});
    EXPECT_GE(w.BuildDownloadMenu().IndexOf(kCmdTrim), 0);
    Select(*w.DownloadList(), {0});
    EXPECT_EQ(w.BuildDownloadMenu().IndexOf(kCmdTrim), -1);
    Select(*w.DownloadList(), {0, 1});
    w.OnCommand(kCmdTrim);
    ASSERT_EQ(prompts.texts.size(), 1u) << "one warning for the whole command";
    EXPECT_NE(prompts.texts[0].find("ABSOLUTELY SURE"), std::string::npos);
    const auto length = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    };
    const CDownload* cut = manager.FindDownload(idle[0]->Id());
    const CDownload* kept = manager.FindDownload(idle[1]->Id());
    EXPECT_EQ(length(cut->LocalPath()), 20000);
    EXPECT_EQ(length(kept->LocalPath()), 15000);
    // The download goes on from the new end, with nothing held back.
    EXPECT_EQ(cut->BytesDone(), 20000u);
    EXPECT_EQ(cut->Store().Missing(), (std::vector<MissingRange>{{20000, 100000}}));
    EXPECT_EQ(cut->Store().PendingCount(), 0u);
    EXPECT_EQ(kept->BytesDone(), 15000u);

    // A file that cannot be cut is named with the system's reason.
    std::filesystem::remove(cut->LocalPath());
    std::filesystem::create_directory(cut->LocalPath());
    prompts.texts.clear();
    w.OnCommand(kCmdTrim);
    ASSERT_EQ(prompts.texts.size(), 2u);
    EXPECT_NE(prompts.texts[1].find(cut->LocalPath()), std::string::npos) << prompts.texts[1];
    EXPECT_NE(prompts.texts[1].find("(21) \"Is a directory\""), std::string::npos)
        << prompts.texts[1];
}

// The warning lets the transfers go on: a download that started meanwhile, or that went, keeps
// its file as it is.
TEST_F(TransferWndTest, TrimmingLeavesDownloadsThatChangedWhileTheWarningWasOpen) {
    const std::string dir = folder.FolderPath();
    std::vector<CDownload*> idle;
    for (uint32_t word : {1u, 2u}) {
        IncompleteFileEntry file;
        file.hash.SetWord(0, word);
        file.size = 100000;
        file.length = 30000;
        file.filePath = MakeIncompleteName(dir + std::to_string(word) + ".bin", file.hash,
                                           file.size, 0, 0, 0, 0);
        testsupport::TempDir::WriteFile(file.filePath, std::string(file.length, 'x'));
        idle.push_back(manager.RestoreDownload(file, 0, 0));
    }
    const std::string started = idle[0]->LocalPath();
    const std::string gone = idle[1]->LocalPath();
    CTransferWnd& w = Open();
    Select(*w.DownloadList(), {0, 1});
    prompts.whileAsked = [&] {
        manager.states[idle[0]] = CDownload::kTransferring;
        manager.DeleteDownloadItem(idle[1]->Id());
    };
    w.OnCommand(kCmdTrim);
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(started), 30000u);
    EXPECT_EQ(std::filesystem::file_size(gone), 30000u);
    EXPECT_EQ(idle[0]->BytesDone(), 30000u);
}

// "Import" on an upload hands its shared file to the frame, which reads a colour scheme by its
// extension.
TEST_F(TransferWndTest, ImportReadsTheSelectedUploadsSharedFile) {
    itemtest::CoreWithLibrary lib;
    lib.folder->SetText(PROP_NAME, "Music");
    CColorMaster scheme;
    scheme.SetColor("TransferWnd_Background", 0x123456);
    const std::string bytes = scheme.Serialize();
    const std::string file = net.temp.File("look.clr");
    testsupport::TempDir::WriteFile(file, bytes);
    ItemPtr<itemtest::Item> item = itemtest::Make<itemtest::Item>();
    lib.folder->AddChild(item->Node(), 0);
    item->Link()->Attach();
    item->SetText(PROP_NAME, "look.clr");
    item->SetText(PROP_PATH, file);
    item->Put(PROP_ORDER, 0);
    item->Put(PROP_FLAGS, kFlagShared | kFlagSharedHere);
    item->Put(PROP_FULL_SIZE_LO, static_cast<uint32_t>(bytes.size()));
    item->Put(PROP_FULL_SIZE_HI, 0);
    manager.AdmitUploadRequest("Tulgo 7f0000011f90", "bob", 8, "Music\\look.clr", true);
    ASSERT_EQ(manager.Uploads().size(), 1u);
    CTulgoApp app;
    WindowlessFrameUi ui;
    CAppFrame frame(app, net.runner.Loop(), ui);

    CTransferWnd& w = Open();
    Select(*w.UploadList(), {0});
    EXPECT_GE(w.BuildUploadMenu().IndexOf(kCmdUploadImport), 0);
    w.OnCommand(kCmdUploadImport);
    EXPECT_EQ(colors.GetColor("TransferWnd_Background", 0), 0x123456u);
    // The upload goes while the library it was found in is still there.
    Close();
    manager.DeleteUpload(manager.Uploads().front()->Id());
}

}  // namespace
