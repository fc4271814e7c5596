// Figures of the item object model: memory per member, attach/detach, lookup by name,
// relays to the root, and a tree of a million members built and closed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/AttachedPropertyPart.h"
#include "core/ChildCollection.h"
#include "core/ChildLink.h"
#include "core/HeapObject.h"
#include "core/ItemPropertiesBase.h"
#include "core/MembershipPart.h"
#include "tests/support/ItemFixtures.h"

namespace {

// The smallest member: membership and PROP_ATTACHED, nothing else.
class BareMemberBase : public CMembershipPart, public CItemPropertiesBase {
  public:
    BareMemberBase() { ++live; }
    ~BareMemberBase() { --live; }
    // Counts the folders too, since they derive from this class. BM_BuildAndCloseMillion reports
    // it to show whether anything outlived the close.
    static inline int64_t live = 0;

    // The cast settles which base stands for the whole object, as a class with several interface
    // bases has several possible addresses.
    IObject* Identity() override { return static_cast<IChild*>(this); }
    // The steps are passed as lambdas in the order they are to be tried: membership first, then
    // IItemProperties.
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
            [&] { return AnswerInterfaces<IItemProperties>(this, id, out); });
    }
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        return CAttachedPropertyPart::GetValue(*this, id, out);
    }
    ItemResult SetValue(uint32_t id, uint32_t value) override {
        // StoreValue hands back the former value through this; nothing here needs it.
        uint32_t previous;
        return CAttachedPropertyPart::StoreValue(*this, id, value, &previous);
    }
};
using BareMember = CHeapObject<BareMemberBase>;

// A bare container member: closes its members when it is detached.
class BareFolderBase : public BareMemberBase, public CChildCollection {
  public:
    // A folder keeps the identity of a plain member, its IChild part, and not that of its
    // collection part.
    IObject* Identity() override { return static_cast<IChild*>(this); }
    // Puts the whole member query ahead of the collection's, so a folder answers as a member as
    // well and can itself be placed in another folder.
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return BareMemberBase::QueryParts(id, out); },
            [&] { return CChildCollection::QueryStep(id, out); });
    }
};
using BareFolder = CHeapObject<BareFolderBase>;

size_t HeapInUse() {
    // Counts allocated blocks with the allocator's own overhead and rounding, so a difference of
    // two readings is more than the sum of the object sizes. Blocks that malloc maps separately
    // are not in this field.
    return mallinfo2().uordblks;
}

// The high-water mark of resident memory, in kilobytes on Linux. It never falls, so only growth
// between two readings says anything.
long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Returns a plain pointer that carries no reference for the caller. The reference taken by Attach
// keeps the member alive, so a caller that detaches it and still needs it must call AddRef first.
BareMember* AddBare(CChildCollection& c) {
    auto* m = new BareMember();
    c.AddChild(m->Node(), 0);
    m->Link()->Attach();
    return m;
}

}  // namespace

static void BM_BytesPerBareMember(benchmark::State& state) {
    const int n = 100000;
    for (auto _ : state) {
        auto* folder = new BareFolder();
        // The benchmark's own reference, which keeps the folder valid through Close until the
        // matching Release.
        folder->AddRef();
        size_t before = HeapInUse();
        for (int i = 0; i < n; ++i) AddBare(*folder);
        size_t after = HeapInUse();
        // Read while the members still exist. The quotient includes what the collection itself
        // allocated for them: a growth of 20,000,000 bytes would give 200 per member.
        state.counters["heap_bytes_per_member"] = double(after - before) / n;
        folder->Close();
        folder->Release();
    }
    state.counters["sizeof_member"] = sizeof(BareMember);
    state.counters["sizeof_link"] = sizeof(CChildLink);
}
BENCHMARK(BM_BytesPerBareMember)->Iterations(1)->Unit(benchmark::kMillisecond);

// Same steps as BM_BytesPerBareMember plus a name for each member, so the difference between the
// two figures is the cost of naming.
static void BM_BytesPerNamedMember(benchmark::State& state) {
    const int n = 100000;
    for (auto _ : state) {
        auto* folder = new BareFolder();
        folder->AddRef();
        size_t before = HeapInUse();
        for (int i = 0; i < n; ++i) {
            // The longest name, file99999.mp3, has 13 characters.
            BareMember* m = AddBare(*folder);
            // The name fits the string's own room.
            QueryPtr<IChildName>(m->Link())->SetName("file" + std::to_string(i) + ".mp3");
        }
        size_t after = HeapInUse();
        state.counters["heap_bytes_per_member"] = double(after - before) / n;
        folder->Close();
        folder->Release();
    }
}
BENCHMARK(BM_BytesPerNamedMember)->Iterations(1)->Unit(benchmark::kMillisecond);

// Detach and attach one member of a container of n members.
static void BM_DetachAttach(benchmark::State& state) {
    auto* folder = new BareFolder();
    folder->AddRef();
    std::vector<BareMember*> members;
    for (int64_t i = 0; i < state.range(0); ++i) {
        members.push_back(AddBare(*folder));
        // Detach drops the attach reference; without this extra one the member would be destroyed
        // there and the following Attach would use a dead link.
        members.back()->AddRef();
    }
    size_t i = 0;
    for (auto _ : state) {
        IChildLink* link = members[i]->Link();
        link->Detach();
        link->Attach();
        // 7919 is prime and shares no factor with the container sizes, so the walk visits every
        // member before it repeats, and in scattered order: with 1000 members it goes 0, 919, 838.
        i = (i + 7919) % members.size();
    }
    for (BareMember* m : members) m->Release();
    folder->Close();
    folder->Release();
}
BENCHMARK(BM_DetachAttach)->Arg(1000)->Arg(100000)->Arg(1000000);

// Add a member and let it go again, in a container of n members.
static void BM_AddAndRemove(benchmark::State& state) {
    auto* folder = new BareFolder();
    folder->AddRef();
    for (int64_t i = 0; i < state.range(0); ++i) AddBare(*folder);
    for (auto _ : state) {
        // Each round removes what it added, so the container is back at n members before the next
        // one.
        BareMember* m = AddBare(*folder);
        m->Link()->Detach();  // the attach reference was the last: the member goes
    }
    folder->Close();
    folder->Release();
}
BENCHMARK(BM_AddAndRemove)->Arg(1000)->Arg(100000)->Arg(1000000);

static void BM_FindChildByName(benchmark::State& state) {
    auto* folder = new BareFolder();
    folder->AddRef();
    std::vector<std::string> names;
    for (int64_t i = 0; i < state.range(0); ++i) {
        BareMember* m = AddBare(*folder);
        // The number makes each name unique, so a lookup has one member to find.
        names.push_back("Some Artist - Track " + std::to_string(i) + ".mp3");
        QueryPtr<IChildName>(m->Link())->SetName(names.back());
    }
    size_t i = 0;
    for (auto _ : state) {
        IObject* found = nullptr;
        folder->FindChild(names[i], &found);
        // FindChild returns a counted reference, which has to be given back each round. The name
        // searched for was added above, so a member is there to be found.
        found->Release();
        i = (i + 7919) % names.size();
    }
    folder->Close();
    folder->Release();
}
BENCHMARK(BM_FindChildByName)->Arg(1000)->Arg(100000)->Arg(1000000);

// A value change of a file at depth d, relayed through every folder to a subtree watcher of
// the root.
static void BM_RelayToRoot(benchmark::State& state) {
    using namespace itemtest;
    ItemPtr<Folder> root = Make<Folder>();
    std::vector<ItemPtr<Folder>> chain;
    CChildCollection* parent = root.Get();
    // Starts at 1 because the root is the first folder: an argument of 1 puts the file directly
    // under the root, 10 puts nine folders between them.
    for (int64_t i = 1; i < state.range(0); ++i) {
        chain.push_back(Make<Folder>());
        AddAttached(*parent, *chain.back());
        parent = chain.back().Get();
    }
    ItemPtr<Item> file = Make<Item>();
    AddAttached(*parent, *file);
    ItemPtr<RecordingSink> watcher = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<IConnection> c = Subscribe(root->Identity(), watcher->Identity());
    uint32_t v = 0;
    for (auto _ : state) {
        // The increment makes each value differ from the one before, so every round is a real
        // change.
        file->SetValue(PROP_SIZE_LO, ++v);
        // Keeps the recorded events from piling up over a long run.
        if (watcher->events.size() > 4096) watcher->events.clear();
    }
    c->Disconnect();
    root->Close();
}
BENCHMARK(BM_RelayToRoot)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// 1,000,000 members: 1,000 folders of 999 members under one root, built and closed twice.
// The first build takes fresh memory from the system (page faults); the second reuses what
// the first close gave back, which shows the model's own cost.
struct MillionFigures {
    double buildMs;
    double closeMs;
    size_t heapBytes;
};

static MillionFigures BuildAndCloseMillion() {
    size_t heapBefore = HeapInUse();
    auto t0 = std::chrono::steady_clock::now();
    auto* root = new BareFolder();
    root->AddRef();
    for (int f = 0; f < 1000; ++f) {
        auto* folder = new BareFolder();
        // The folder is attached before it is filled, so its members join a tree that already
        // reaches the root.
        root->AddChild(folder->Node(), 0);
        folder->Link()->Attach();
        for (int m = 0; m < 999; ++m) AddBare(*folder);
    }
    auto t1 = std::chrono::steady_clock::now();
    size_t heapAfter = HeapInUse();
    root->Close();
    auto t2 = std::chrono::steady_clock::now();
    // Comes after t2, so the root's own release is not part of closeMs.
    root->Release();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(),
            std::chrono::duration<double, std::milli>(t2 - t1).count(), heapAfter - heapBefore};
}

static void BM_BuildAndCloseMillion(benchmark::State& state) {
    for (auto _ : state) {
        long rssBefore = PeakRssKb();
        MillionFigures fresh = BuildAndCloseMillion();
        // Must be read before the second build: the peak never falls, so a later reading could
        // include that build's growth as well.
        long rssPeak = PeakRssKb();
        MillionFigures again = BuildAndCloseMillion();
        state.counters["build_fresh_ms"] = fresh.buildMs;
        state.counters["close_ms"] = fresh.closeMs;
        state.counters["build_again_ms"] = again.buildMs;
        state.counters["close_again_ms"] = again.closeMs;
        state.counters["heap_MB"] = double(fresh.heapBytes) / (1024 * 1024);
        state.counters["peak_rss_growth_MB"] = double(rssPeak - rssBefore) / 1024;
        // Read after both trees are closed and released; 0 means every member and folder was
        // destroyed.
        state.counters["objects_left"] = double(BareMemberBase::live);
    }
}
BENCHMARK(BM_BuildAndCloseMillion)->Iterations(1)->Unit(benchmark::kMillisecond);
