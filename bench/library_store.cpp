// Figures of lib4.dat: saving and loading a library of 50,000 files in 2,000 shared folders
// (the tree the scan benchmark walks), with the size of the file. The file lives in memory
// (/dev/shm) so the figures are of the code and the container, not of the disk; the fsync of
// the atomic save is included. One save also goes to the disk.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/AppCore.h"
#include "core/ByteWriter.h"
#include "core/ChildLink.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "library/Library.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFile.h"
#include "library/LibraryStream.h"
#include "library/SharedFolder.h"
#include "tests/support/ItemFixtures.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 25;

// The saved library: a core over an in-memory folder holding it.
struct SavedLibrary {
    testsupport::TempDir dir;
    ItemPtr<IObject> core;
    CLibrary* root = nullptr;

    explicit SavedLibrary(bool inMemory) : dir(inMemory) {
        core = CreateAppCore(dir.Path() + "/", MakeLibraryComponent);
        ItemPtr<IObject> found;
        FindItemByPath("Library", core.Get(), found.Out());
        root = dynamic_cast<CLibrary*>(found.Get());
        for (int f = 0; f < kFolders; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "Folder %04d", f);
            std::string request;
            TextWriter w(request);
            w.U32Le(1);
            w.CText(name);
            w.CText(std::string("/bench/") + name);
            w.U32Le(200);
            w.U32Le(3);
            w.U32Le(13);
            w.CText("Audio (.mp3 .ogg)");
            w.U8(0);
            root->SetText(PROP_ADD_SHARED_FOLDER, request);
            auto* folder = dynamic_cast<CSharedFolder*>(root->FindLink(name)->GetObject());
            for (int i = 0; i < kFilesPerFolder; ++i) AddFile(folder, f, i);
        }
        root->SaveFile();
    }
    ~SavedLibrary() { QueryPtr<IClosable>(core.Get())->Close(); }

    static void AddFile(IContainer* folder, int f, int i) {
        char name[64];
        std::snprintf(name, sizeof name, "Artist %04d - Track Title %02d.mp3", f, i);
        auto* file = new CHeapObject<CLibraryFile>();
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(file->Identity());
        const uint32_t size = 3'000'000 + 1000 * i;
        file->AddFromScan(folder, name, size, 0);
        file->SetValue(PROP_FULL_SIZE_LO, size);
        for (int k = 0; k < 4; ++k) file->SetValue(PROP_HASH0 + k, 0x9E3779B9u * (f + k + i));
        file->SetValue(PROP_DURATION, 200 + i);
        file->SetValue(PROP_AUDIO_KBPS, 192);
        file->SetValue(PROP_SAMPLE_RATE, 44100);
        file->SetText(PROP_AUDIO_FORMAT, "MP3");
        file->SetValue(PROP_MEDIA_STATE, 1);
    }

    std::string Path() const { return dir.File("lib4.dat"); }
    int64_t FileBytes() const {
        struct stat st {};
        return ::stat(Path().c_str(), &st) == 0 ? st.st_size : 0;
    }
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

}  // namespace

BENCHMARK_MAIN();
