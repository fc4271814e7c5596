// Figures of the library tree: the heap a file entry costs in a library of 100,000 files over
// 1,000 shared folders (the file node with its information block, its link in the folder, its
// name in the folder's name index), and the cost of one file's size change at depth d, which
// must not grow with the number of files in the library.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ChildLink.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/LibraryFileInfo.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "tests/support/ItemFixtures.h"

namespace {

using Root = CLibraryComponentShell<CLibrary>;

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// What malloc hands out for a block of n bytes (its header included).
size_t ChunkBytes(size_t n) {
    void* p = malloc(n);
    const size_t usable = malloc_usable_size(p);
    free(p);
    return usable + sizeof(size_t);
}

// A library root registered with a stand-in core; closed with it.
struct Library {
    ItemPtr<itemtest::Folder> core = itemtest::Make<itemtest::Folder>();
    Root* root = new Root();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(root->Identity());

    Library() { root->RegisterWithCore(static_cast<IContainer*>(core.Get())); }
    ~Library() { core->Close(); }

    // A shared folder made as the add-folder request makes it, with the audio filetype, so a
    // new file's share setting is the folder's first member.
    IContainer* Share(const std::string& name) {
        std::string request("\1\0\0\0", 4);
        request += name + '\0' + "/bench/" + name + '\0';
        const uint32_t record[3] = {200, 3, 13};  // KB, count, flags: included and shared
        request.append(reinterpret_cast<const char*>(record), sizeof record);
        request += std::string("Audio (.mp3 .ogg)") + '\0' + '\0';
        root->SetText(PROP_ADD_SHARED_FOLDER, request);
        CChildLink* link = root->FindLink(name);
        return static_cast<IContainer*>(dynamic_cast<CSharedFolder*>(link->GetObject()));
    }
};

CLibraryFile* AddFile(IContainer* folder, const std::string& name, uint32_t size) {
    auto* file = new CHeapObject<CLibraryFile>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(file->Identity());
    file->AddFromScan(folder, name, size, 0);
    file->SetValue(PROP_FULL_SIZE_LO, size);
    file->SetValue(PROP_MEDIA_STATE, 1);
    return file;
}

// A typical file name, longer than a string keeps in place.
std::string FileName(int folder, int i) {
    char name[64];
    std::snprintf(name, sizeof name, "Artist %03d - Track Title %02d.mp3", folder, i);
    return name;
}

}  // namespace

// 100,000 files over 1,000 folders; the figures are per file.
static void BM_BytesPerFileEntry(benchmark::State& state) {
    constexpr int kFolders = 1000;
    constexpr int kFilesPerFolder = 100;
    for (auto _ : state) {
        Library lib;
        std::vector<IContainer*> folders;
        for (int f = 0; f < kFolders; ++f) folders.push_back(lib.Share("F" + std::to_string(f)));
        malloc_trim(0);
        const size_t before = HeapInUse();
        for (int f = 0; f < kFolders; ++f)
            for (int i = 0; i < kFilesPerFolder; ++i) AddFile(folders[f], FileName(f, i), 5000);
        const size_t after = HeapInUse();
        const double files = double(kFolders) * kFilesPerFolder;
        const double total = double(after - before) / files;
        const double node = double(ChunkBytes(sizeof(CHeapObject<CLibraryFile>)));
        const double link = double(ChunkBytes(sizeof(CChildLink)));
        state.counters["total_bytes"] = total;
        state.counters["node_heap"] = node;  // the file object, its block inside
        state.counters["node_sizeof"] = double(sizeof(CHeapObject<CLibraryFile>));
        state.counters["info_block_sizeof"] = double(sizeof(CLibraryFileInfo));
        state.counters["link_heap"] = link;
        state.counters["link_sizeof"] = double(sizeof(CChildLink));
        // The rest: the name index entry (its node, the name text, the vector of links).
        state.counters["name_heap"] = total - node - link;
        state.counters["name_length"] = double(FileName(0, 0).size());
    }
}
BENCHMARK(BM_BytesPerFileEntry)->Iterations(1)->Unit(benchmark::kMillisecond);

// One file's size change at depth d (the shared folder is depth 1), its sums passed up to the
// root, in a library of n files (the other files in one flat shared folder).
static void BM_SizeChangeAtDepth(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const int64_t files = state.range(1);
    Library lib;
    IContainer* flat = lib.Share("Flat");
    for (int64_t i = 1; i < files; ++i)
        AddFile(flat, "f" + std::to_string(i) + ".mp3", static_cast<uint32_t>(i));
    IContainer* parent = lib.Share("Deep");
    for (int d = 1; d < depth; ++d) {
        auto* sub = new CHeapObject<CLibrarySubFolder>();
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(sub->Identity());
        parent->AddChild(sub->Node(), 0);
        sub->SetText(PROP_NAME, "d" + std::to_string(d));
        sub->Link()->Attach();
        parent = static_cast<IContainer*>(sub);
    }
    CLibraryFile* file = AddFile(parent, "target.mp3", 1000);
    uint32_t size = 1000;
    for (auto _ : state) {
        size = size == 1000 ? 2000 : 1000;
        file->SetValue(PROP_SIZE_LO, size);
    }
    uint32_t sum = 0;
    lib.root->GetValue(PROP_SUM_FILES, &sum);
    if (sum != files) state.SkipWithError("the root does not count every file");
}
BENCHMARK(BM_SizeChangeAtDepth)
    ->ArgsProduct({{1, 4, 16}, {10000, 1000000}})
    ->Unit(benchmark::kMicrosecond);
