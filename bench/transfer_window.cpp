// The transfer panel offscreen over a real transfer manager:
//  - one paint of a full download list with 10,000 downloads (in every display state, a sixth of
//    them transferring with a bar) and 1,000 uploads, at the top of the list and at its end;
//    beside it the rows of one such paint read the way every single row query finds its row,
//    by walking the downloads from the first (what the paint's row map saves);
//  - the once-a-second refresh with 50 live transfers: the manager's tick, the panel's tick and
//    the repaint it asks for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/WindowBench.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/LibraryIds.h"
#include "core/SettingsStore.h"
#include "net/NetworkManager.h"
#include "support/ItemFixtures.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "transfers/TransferFakes.h"
#include "transfers/windows/TransferRowPainter.h"
#include "transfers/windows/TransferWnd.h"
#include "ui/ColorMaster.h"

namespace {

class OwningNetwork : public NullNetwork {
  public:
    OwningNetwork() : NullNetwork("ZOLP") {}
    bool OwnsUser(std::string_view) override { return true; }
};

// A manager with its downloads (restored from incomplete files that need not exist) and its
// uploads (asked for shared files of a library of test items), and the panel over it.
class Panel {
  public:
    Panel(int downloads, int uploads, bool allTransferring) {
        windowbench::EnsureApp();
        net.serviceScope->networkManager = &networks;
        net.serviceScope->transferManager = &manager;
        net.serviceScope->colors = &colors;
        colors.ApplyDefaultScheme(1);
        net.settings.SetInt("TransferQueue_UploadTotal", uploads);
        manager.LoadQueueLimits();
        for (int i = 0; i < downloads; ++i) {
            IncompleteFileEntry file;
            file.hash.SetWord(0, static_cast<uint32_t>(i + 1));
            file.size = 5000000;
            file.length = static_cast<uint64_t>(i) * 997 % file.size;
            file.filePath =
                MakeIncompleteName(net.temp.File("Artist " + std::to_string(i % 97) + " - Track " +
                                                 std::to_string(i) + ".mp3"),
                                   file.hash, file.size, 0, 128, 44100, 240);
            CDownload* d = manager.RestoreDownload(file, 0, 0);
            manager.states[d] = allTransferring ? CDownload::kTransferring : i % 6;
        }
        lib.folder->SetText(PROP_NAME, "Music");
        for (int i = 0; i < uploads; ++i) {
            const std::string name = "shared " + std::to_string(i) + ".mp3";
            // Sparse: an upload opens what it serves.
            std::ofstream(net.temp.File(name)).close();
            std::filesystem::resize_file(net.temp.File(name), 3000000);
            ItemPtr<itemtest::Item> item = itemtest::Make<itemtest::Item>();
            lib.folder->AddChild(item->Node(), 0);
            item->Link()->Attach();
            item->SetText(PROP_NAME, name);
            item->SetText(PROP_PATH, net.temp.File(name));
            item->Put(PROP_ORDER, 0);
            item->Put(PROP_FLAGS, kFlagShared | kFlagSharedHere);
            item->Put(PROP_FULL_SIZE_LO, 3000000);
            item->Put(PROP_FULL_SIZE_HI, 0);
            items.push_back(item);
            manager.AdmitUploadRequest("Tulgo 7f0000011f90", "user" + std::to_string(i), 8,
                                       "Music\\" + name, true);
        }
        window = new CTransferWnd();
        window->resize(1280, 1000);
        window->CreatePanel("Transfers", {});
        window->show();
        QApplication::processEvents();
    }
    ~Panel() {
        delete window;
        QApplication::processEvents();
        net.serviceScope->transferManager = nullptr;
    }

    // One paint of the download list's rows, as its paint event runs it.
    void PaintDownloads(QImage& image) { window->DownloadList()->viewport()->render(&image); }

    testsupport::NetFixture net;
    CNetworkManager networks{{[] { return std::make_unique<OwningNetwork>(); }}};
    CColorMaster colors;
    itemtest::CoreWithLibrary lib;
    std::vector<ItemPtr<itemtest::Item>> items;
    transfertest::StatedManager manager;
    CTransferWnd* window = nullptr;
};

Panel& FullPanel() {
    static Panel panel(10000, 1000, false);
    return panel;
}

void BM_PaintFullDownloadList(benchmark::State& state) {
    Panel& panel = FullPanel();
    CForwardClickListCtrl* list = panel.window->DownloadList();
    list->scrollToTop();
    if (state.range(0)) list->scrollToBottom();
    QImage image(list->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) panel.PaintDownloads(image);
    state.counters["rows"] = static_cast<double>(list->model()->rowCount());
    state.counters["uploads"] = static_cast<double>(panel.manager.Uploads().size());
}
BENCHMARK(BM_PaintFullDownloadList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The rows of one paint at the list's end, read with a walk from the first download per query.
void BM_RowsOfAPaintWalkedPerQuery(benchmark::State& state) {
    Panel& panel = FullPanel();
    const size_t count = panel.manager.GetDownloadRowCount();
    const size_t shown = 48;
    for (auto _ : state) {
        for (size_t r = count - shown; r < count; ++r) {
            // Each value the row shows asks the manager for the row again.
            const CTransferManager& m = panel.manager;
            benchmark::DoNotOptimize(m.RowStateText(r));
            benchmark::DoNotOptimize(m.RowKind(r) + m.RowExpander(r) + m.RowState(r));
            benchmark::DoNotOptimize(m.RowSourcesText(r) + m.RowNetwork(r) + m.RowFileName(r));
            benchmark::DoNotOptimize(m.RowConnectionType(r) + m.RowBytesDone(r) + m.RowSize(r) +
                                     m.RowRate(r, 15));
        }
    }
}
BENCHMARK(BM_RowsOfAPaintWalkedPerQuery)->Unit(benchmark::kMillisecond);

void BM_RowsOfAPaintFromTheMap(benchmark::State& state) {
    Panel& panel = FullPanel();
    const size_t count = panel.manager.GetDownloadRowCount();
    const size_t shown = 48;
    for (auto _ : state) {
        const CDownloadRowMap map = panel.manager.MapDownloadRows();
        for (size_t r = count - shown; r < count; ++r)
            benchmark::DoNotOptimize(transferwnd::ReadDownloadRow(map.At(r), false));
    }
}
BENCHMARK(BM_RowsOfAPaintFromTheMap)->Unit(benchmark::kMillisecond);

// What the second tick costs with 50 transferring downloads and 50 uploads on screen: the
// manager's tick alone (0), and with the panel's tick and the repaint it asks for (1).
void BM_SecondTickWithFiftyLiveTransfers(benchmark::State& state) {
    static Panel panel(50, 50, true);
    for (auto _ : state) {
        panel.manager.Tick();
        if (state.range(0) == 0) continue;
        panel.window->OnTick();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SecondTickWithFiftyLiveTransfers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
