// Figures of the library panel's tree over a library of 100,000 files in ten shared folders of
// 10,000: making the tree's rows (the panel opening), expanding a folder of 10,000 files, one
// paint of the panel's list scrolled into that folder, and the context menu of 1,000 selected
// files (each file merges its entries into what the files before it built).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <memory>
#include <random>
#include <string>

#include "core/MenuModel.h"
#include "core/PropertyIds.h"
#include "library/windows/LibraryIcons.h"
#include "library/windows/LibraryLists.h"
#include "tests/support/LibraryTree.h"
#include "ui/ListViewIds.h"

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 10'000;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_library_panel";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    static bool icons = (RegisterLibraryIcons(), true);
    (void)icons;
}

// The library of the figures, made once.
testsupport::LibraryTree& Library() {
    static std::unique_ptr<testsupport::LibraryTree> tree = [] {
        auto t = std::make_unique<testsupport::LibraryTree>();
        std::mt19937 random(7);
        for (int f = 0; f < kFolders; ++f) {
            IContainer* folder = t->Share("Folder" + std::to_string(f));
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const std::string name = "track " + std::to_string(random() % 1000000) + " " +
                                         std::to_string(i) + (i % 3 ? ".mp3" : ".ogg");
                testsupport::LibraryTree::File(folder, name, 3'000'000 + random() % 5'000'000,
                                               kFlagIncluded | kFlagShared, 1);
            }
        }
        return t;
    }();
    return *tree;
}

// The panel's list, created on the library, 800 x 600, sorted as the panel sorts it after
// reading its layout.
std::unique_ptr<CSharedFilesList> OpenList(bool sorted = true) {
    auto list = std::make_unique<CSharedFilesList>();
    list->Create(nullptr);
    list->resize(800, 600);
    if (sorted) list->SortRows(true);
    return list;
}

CStdListRow* FolderRow(CSharedFilesList& list, int folder) {
    return list.Rows().RowFor(Library().Find("Library\\Folder" + std::to_string(folder)).Get());
}

// The panel opening: its rows made, then (range 1) the forced sort of all 100,000 by name.
void BM_PanelOpen(benchmark::State& state) {
    EnsureApp();
    Library();
    for (auto _ : state) {
        auto list = OpenList(state.range(0) != 0);
        benchmark::DoNotOptimize(list->ItemCount());
        state.PauseTiming();
        list->OnDestroy();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = kFolders * kFilesPerFolder;
}
BENCHMARK(BM_PanelOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PanelExpandFolder(benchmark::State& state) {
    EnsureApp();
    Library();
    auto list = OpenList();
    CStdListRow* row = FolderRow(*list, 3);
    for (auto _ : state) {
        row->SetValue(PROP_EXPANDED, 1);
        list->SortRows(false);
        benchmark::DoNotOptimize(list->ItemCount());
        state.PauseTiming();
        row->SetValue(PROP_EXPANDED, 0);
        state.ResumeTiming();
    }
    state.counters["rows_expanded"] = kFilesPerFolder;
    list->OnDestroy();
}
BENCHMARK(BM_PanelExpandFolder)->Unit(benchmark::kMillisecond);

void BM_PanelPaint(benchmark::State& state) {
    EnsureApp();
    Library();
    auto list = OpenList();
    FolderRow(*list, 3)->SetValue(PROP_EXPANDED, 1);
    list->SortRows(false);
    QImage image(list->viewport()->size(), QImage::Format_RGB32);
    std::mt19937 random(5);
    for (auto _ : state) {
        list->verticalScrollBar()->setValue(static_cast<int>(random() % list->ItemCount()));
        list->viewport()->render(&image);
    }
    state.counters["rows"] = list->ItemCount();
    list->OnDestroy();
}
BENCHMARK(BM_PanelPaint)->Unit(benchmark::kMicrosecond);

void BM_MergedMenuOfSelectedFiles(benchmark::State& state) {
    EnsureApp();
    Library();
    auto list = OpenList();
    FolderRow(*list, 3)->SetValue(PROP_EXPANDED, 1);
    list->SortRows(false);
    const int first = list->ItemCount() / 2;
    for (int i = 0; i < state.range(0); ++i)
        list->SetItemState(first + i, kRowSelected, kRowSelected);
    size_t entries = 0;
    for (auto _ : state) {
        const CMenuModel menu = list->ContextMenu();
        entries = menu.Count();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["selected"] = static_cast<double>(state.range(0));
    state.counters["menu_entries"] = static_cast<double>(entries);
    list->OnDestroy();
}
BENCHMARK(BM_MergedMenuOfSelectedFiles)->Arg(0)->Arg(1'000)->Unit(benchmark::kMillisecond);

}  // namespace
