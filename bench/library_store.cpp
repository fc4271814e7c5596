// Figures of lib4.dat: saving and loading a library of 50,000 files in 2,000 shared folders
// (the tree the scan benchmark walks), with the size of the file. The file lives in memory
// (/dev/shm) so the figures are of the code and the container, not of the disk; the fsync of
// the atomic save is included. One save also goes to the disk.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/LibraryBench.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "library/Library.h"
#include "library/LibraryComponent.h"
#include "library/LibraryLoad.h"
#include "library/LibraryStream.h"
#include "tests/support/ItemFixtures.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = librarybench::kFilesPerFolder;

// The saved library in a folder of its own.
struct SavedLibrary : testsupport::TempDir, librarybench::SavedLibrary {
    explicit SavedLibrary(bool inMemory)
        : testsupport::TempDir(inMemory),
          librarybench::SavedLibrary(TempDir::Path() + "/", kFolders) {}
    std::string Path() const { return librarybench::SavedLibrary::Path(); }
};

// Kept to the end: their close is not measured.
SavedLibrary& Library() {
    static auto* library = new SavedLibrary(true);
    return *library;
}
SavedLibrary& LibraryOnDisk() {
    static auto* library = new SavedLibrary(false);
    return *library;
}

void BM_SaveLibraryFile(benchmark::State& state) {
    SavedLibrary& lib = Library();
    for (auto _ : state) {
        if (!lib.root->SaveFile()) state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = static_cast<double>(lib.FileBytes());
    state.counters["files"] = kFolders * kFilesPerFolder;
}
BENCHMARK(BM_SaveLibraryFile)->Unit(benchmark::kMillisecond);

// The same under the system's temporary folder: the fsync of the file and its folder reach the
// disk.
void BM_SaveLibraryFileOnDisk(benchmark::State& state) {
    SavedLibrary& lib = LibraryOnDisk();
    for (auto _ : state) {
        if (!lib.root->SaveFile()) state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = static_cast<double>(lib.FileBytes());
}
BENCHMARK(BM_SaveLibraryFileOnDisk)->Unit(benchmark::kMillisecond);

// The element writers alone: the plain stream into memory.
void BM_SaveToMemory(benchmark::State& state) {
    SavedLibrary& lib = Library();
    std::string plain;
    for (auto _ : state) {
        plain.clear();
        CLibraryStream out;
        out.OpenMemoryWrite(&plain);
        lib.root->Save(out.Writer(), 1);
    }
    state.counters["plain_bytes"] = static_cast<double>(plain.size());
}
BENCHMARK(BM_SaveToMemory)->Unit(benchmark::kMillisecond);

// Reading lib4.dat into a fresh root: the file read and unscrambled, every element made and
// attached. Taking the tree down again is not timed.
void BM_LoadLibraryFile(benchmark::State& state) {
    SavedLibrary& lib = Library();
    for (auto _ : state) {
        auto core = itemtest::Make<itemtest::Folder>();
        auto* root = new CLibraryComponentShell<CLibrary>();
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(root->Identity());
        root->RegisterWithCore(static_cast<IContainer*>(core.Get()));
        CLibraryStream in;
        if (!in.OpenRead(lib.Path()) || root->Load(in.Reader(), 1) != S_OK)
            state.SkipWithError("load failed");
        in.Close();
        state.PauseTiming();
        if (root->ValueOr(PROP_SUM_FILES, 0) != uint32_t{kFolders * kFilesPerFolder})
            state.SkipWithError("files missing");
        core->Close();
        hold.Reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadLibraryFile)->Unit(benchmark::kMillisecond);

// The two halves of the client's load: the thread's (the file read, unscrambled and parsed
// into records) and the loop's (every element made and attached from its record).
void BM_ReadLibraryRecords(benchmark::State& state) {
    SavedLibrary& lib = Library();
    for (auto _ : state) {
        std::vector<LibraryRecord> records;
        bool present = false;
        if (ReadLibraryFile(lib.Path(), &records, &present) != S_OK)
            state.SkipWithError("read failed");
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadLibraryRecords)->Unit(benchmark::kMillisecond);

void BM_ApplyLibraryRecords(benchmark::State& state) {
    SavedLibrary& lib = Library();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<LibraryRecord> records;
        bool present = false;
        const ItemResult r = ReadLibraryFile(lib.Path(), &records, &present);
        auto core = itemtest::Make<itemtest::Folder>();
        auto* root = new CLibraryComponentShell<CLibrary>();
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(root->Identity());
        root->RegisterWithCore(static_cast<IContainer*>(core.Get()));
        state.ResumeTiming();
        CLibraryRecordApplier(*root, std::move(records), r).Apply(SIZE_MAX);
        state.PauseTiming();
        if (root->ValueOr(PROP_SUM_FILES, 0) != uint32_t{kFolders * kFilesPerFolder})
            state.SkipWithError("files missing");
        core->Close();
        hold.Reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyLibraryRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
