// Figures of the list view: a paint asks only for the rows in view, so painting and scrolling
// cost the same for 1,000 and 100,000 rows; a sort of 100,000 rows by a text column; making
// and expanding the rows of a node with 10,000 children; walking every row in order; and the
// cost under change: one row added and one row looked up, one watched value changed in a
// sorted list and a burst of such changes, each followed by the re-sort that shows it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/PropertyIds.h"
#include "tests/support/ItemFixtures.h"
#include "ui/ListColumnTable.h"
#include "ui/ListHost.h"
#include "ui/ListRowModel.h"
#include "ui/ListSortComparer.h"
#include "ui/ListViewIds.h"
#include "ui/windows/StdListView.h"

namespace {

using itemtest::Folder;
using itemtest::Item;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_listview";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

std::string RandomName(std::mt19937& random) {
    std::string s = "file ";
    for (int i = 0; i < 12; ++i) s += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
    return s + ".mp3";
}

// A root with n items named at random, each with a size.
ItemPtr<Folder> FlatRoot(int64_t n, uint32_t seed = 1) {
    std::mt19937 random(seed);
    ItemPtr<Folder> root = itemtest::Make<Folder>("root");
    for (int64_t i = 0; i < n; ++i) {
        ItemPtr<Item> item = itemtest::Make<Item>();
        item->SetText(kNameColumnId, RandomName(random));
        item->SetValue(0xA100, random());
        itemtest::AddAttached(*root, *item);
    }
    return root;
}

// The row model without a window.
class Host : public IListHost, public IViewCompare {
  public:
    bool FilterItem(IObject*) override { return true; }
    void OnRowCountChanged(uint32_t, uint32_t) override {}
    bool InsertAtFront() const override { return false; }
    void OnDisplayTextChanged() override {}
    ItemResult QueryViewPart(const InterfaceId& id, void** out) override {
        return AnswerInterfaces<IViewCompare>(this, id, out);
    }
    CListSortComparer* SortingComparer(IViewCompare* c) override {
        return c == static_cast<IViewCompare*>(this) && comparer.Sorting() ? &comparer : nullptr;
    }
    int32_t AddRef() override { return model.AddRef(); }
    int32_t Release() override { return model.Release(); }
    ItemResult QueryInterface(const InterfaceId& id, void** out) override {
        return model.QueryInterface(id, out);
    }
    int32_t Less(IObject* a, IObject* b) override { return comparer.Compare(a, b, keys) ? 1 : 0; }
    ItemResult Sort(bool force = true) {
        comparer.BeginSort(keys);
        ItemResult r = model.SortChildren(this, force ? 1 : 0);
        comparer.EndSort();
        return r;
    }
    ~Host() { model.Shutdown(); }

    CEmbeddedObject<CListRowModel> model{this};
    CListSortComparer comparer;
    std::vector<SortKey> keys;
};

class CountingView : public CStdListView {
  public:
    bool FilterItem(IObject*) override { return true; }
    int64_t lookups = 0;

  protected:
    ItemResult RowAt(int32_t index, IObject** row, uint32_t* level, uint32_t* lineBits) override {
        ++lookups;
        return CStdListView::RowAt(index, row, level, lineBits);
    }
};

// One paint of a 600 x 400 view of range(0) rows, scrolled to a different place each time.
void BM_PaintAndScroll(benchmark::State& state) {
    EnsureApp();
    ItemPtr<Folder> root = FlatRoot(state.range(0));
    {
        CountingView view;
        view.AddColumn({kNameColumnId, kNameColumnId, false}, 300, 0, "Name");
        view.AddColumn({0xA100, 0xA100, true}, 120, 1, "Size");
        view.Create(root->Identity(), 1, nullptr);
        view.resize(600, 400);
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        std::mt19937 random(5);
        int64_t paints = 0;
        view.lookups = 0;
        for (auto _ : state) {
            view.verticalScrollBar()->setValue(static_cast<int>(random() % state.range(0)));
            view.viewport()->render(&image);
            ++paints;
        }
        const int visible = (view.viewport()->height() + view.RowHeight() - 1) / view.RowHeight();
        state.counters["rows_in_view"] = visible;
        state.counters["row_lookups_per_paint"] =
            static_cast<double>(view.lookups) / static_cast<double>(paints);
        view.OnDestroy();
    }
    root->Close();
}
BENCHMARK(BM_PaintAndScroll)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// A forced sort of range(0) rows by their name text, as after a click on the name column;
// between the timed sorts the rows are put in size order, so each sort has to reorder them.
void BM_SortByText(benchmark::State& state) {
    ItemPtr<Folder> root = FlatRoot(state.range(0));
    {
        Host host;
        host.model.Open(root->Identity());
        const std::vector<SortKey> byName{
            {PROP_ORDER, true}, {kNameColumnId, false}, {PROP_ORDER_LAST, false}};
        const std::vector<SortKey> bySize{
            {PROP_ORDER, true}, {0xA100, true}, {PROP_ORDER_LAST, false}};
        for (auto _ : state) {
            state.PauseTiming();
            host.keys = bySize;
            host.Sort();
            host.keys = byName;
            state.ResumeTiming();
            benchmark::DoNotOptimize(host.Sort());
        }
    }
    root->Close();
}
BENCHMARK(BM_SortByText)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

// Making the rows of a node with range(0) children (the node collapsed), then expanding and
// collapsing it.
void BM_NodeRows(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ItemPtr<Folder> root = itemtest::Make<Folder>("root");
        ItemPtr<Folder> node = itemtest::Make<Folder>("node");
        for (int64_t i = 0; i < state.range(0); ++i) {
            ItemPtr<Item> item = itemtest::Make<Item>();
            itemtest::AddAttached(*node, *item);
        }
        Host host;
        host.model.Open(root->Identity());
        state.ResumeTiming();
        itemtest::AddAttached(*root, *node);
        state.PauseTiming();
        host.model.Shutdown();
        root->Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NodeRows)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ExpandCollapse(benchmark::State& state) {
    ItemPtr<Folder> root = itemtest::Make<Folder>("root");
    ItemPtr<Folder> node = itemtest::Make<Folder>("node");
    for (int64_t i = 0; i < state.range(0); ++i) {
        ItemPtr<Item> item = itemtest::Make<Item>();
        itemtest::AddAttached(*node, *item);
    }
    itemtest::AddAttached(*root, *node);
    {
        Host host;
        host.model.Open(root->Identity());
        CStdListRow* row = host.model.RowFor(node->Identity());
        for (auto _ : state) {
            row->SetValue(PROP_EXPANDED, 1);
            benchmark::DoNotOptimize(host.model.VisibleRows());
            row->SetValue(PROP_EXPANDED, 0);
        }
    }
    root->Close();
}
BENCHMARK(BM_ExpandCollapse)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// Every row of a flat list in order, as a paint of the whole list would ask for them.
void BM_RowsInOrder(benchmark::State& state) {
    ItemPtr<Folder> root = FlatRoot(state.range(0));
    {
        Host host;
        host.model.Open(root->Identity());
        for (auto _ : state) {
            for (int32_t i = 0; i < state.range(0); ++i) {
                int32_t index = i;
                ItemPtr<IObject> row;
                uint32_t level = 0, bits = 0;
                host.model.GetRow(&index, row.Out(), &level, &bits);
            }
        }
        state.SetItemsProcessed(state.range(0) * static_cast<int64_t>(state.iterations()));
    }
    root->Close();
}
BENCHMARK(BM_RowsInOrder)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One item added to a flat list of range(0) rows, then the row at a random index asked for,
// as a list filled while it is shown does. The item leaves again outside the timed part.
void BM_AddAndLookup(benchmark::State& state) {
    ItemPtr<Folder> root = FlatRoot(state.range(0));
    {
        Host host;
        host.model.Open(root->Identity());
        std::mt19937 random(7);
        for (auto _ : state) {
            ItemPtr<Item> item = itemtest::Make<Item>();
            item->SetText(kNameColumnId, RandomName(random));
            const auto start = std::chrono::steady_clock::now();
            itemtest::AddAttached(*root, *item);
            int32_t index = static_cast<int32_t>(random() % host.model.VisibleRows());
            ItemPtr<IObject> row;
            uint32_t level = 0, bits = 0;
            host.model.GetRow(&index, row.Out(), &level, &bits);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(row.Get());
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            row.Reset();
            item->Node()->SetLink(nullptr);
        }
    }
    root->Close();
}
BENCHMARK(BM_AddAndLookup)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A list of range(0) rows sorted by a watched size; each pass changes range(1) sizes at random
// and runs the re-sort of the next idle pass, which has to show all of them.
void BM_WatchedChanges(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int64_t changes = state.range(1);
    ItemPtr<Folder> root = itemtest::Make<Folder>("root");
    std::vector<ItemPtr<Item>> items;
    std::mt19937 random(3);
    for (int64_t i = 0; i < n; ++i) {
        ItemPtr<Item> item = itemtest::Make<Item>();
        item->SetText(kNameColumnId, RandomName(random));
        item->SetValue(0xA100, random());
        itemtest::AddAttached(*root, *item);
        items.push_back(item);
    }
    {
        Host host;
        host.model.Open(root->Identity());
        host.model.WatchProperty(0xA100);
        host.keys = {{PROP_ORDER, true}, {0xA100, true}, {PROP_ORDER_LAST, false}};
        host.Sort();
        for (auto _ : state) {
            for (int64_t c = 0; c < changes; ++c) {
                items[random() % items.size()]->SetValue(0xA100, random());
            }
            benchmark::DoNotOptimize(host.Sort(false));
        }
        state.SetItemsProcessed(changes * static_cast<int64_t>(state.iterations()));
    }
    root->Close();
}
BENCHMARK(BM_WatchedChanges)
    ->Args({100'000, 1})
    ->Args({100'000, 10'000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
