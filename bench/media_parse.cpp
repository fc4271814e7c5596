// Media values of many small files: MP3, AVI and program-stream heads made once with lame and
// ffmpeg, linked under 10,000 names in a folder in memory, each read by one reused reader
// (files per second). The counter allocs_per_file says whether a file costs any allocation.
// BM_MediaParseHeads runs the parsers alone on the heads in memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "library/MediaInfoReader.h"
#include "support/TempDir.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

constexpr int kFiles = 10000;

struct Head {
    const char* name;
    const char* make;  // shell command writing the file "%s"
    size_t keep;       // bytes kept: a small file
};

const Head kHeads[] = {
    {"head.mp3",
     "sox -n -r 44100 -c 2 -t wav - synth 4 sine 440 2>/dev/null | lame --quiet -V 2 - '%s'",
     24000},
    {"head.avi",
     "ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=d=2 "
     "-c:v mpeg4 -vtag XVID -c:a libmp3lame '%s'",
     40000},
    {"head.mpg",
     "ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25:d=2 -f lavfi -i sine=d=2 "
     "-c:v mpeg1video -c:a mp2 -f mpeg '%s'",
     60000},
};

struct Set {
    testsupport::TempDir dir{true};
    std::vector<std::string> paths;
    std::vector<std::string> heads;  // the bytes of each head
    bool ok = true;
};

bool Make(Set& s) {
    for (const Head& h : kHeads) {
        std::string path = s.dir.File(h.name);
        char command[512];
        std::snprintf(command, sizeof command, h.make, path.c_str());
        if (std::system(command) != 0) return false;
        std::string bytes = testsupport::TempDir::ReadFile(path);
        bytes.resize(std::min(bytes.size(), h.keep));
        testsupport::TempDir::WriteFile(path, bytes);
        s.heads.push_back(bytes);
    }
    std::filesystem::create_directories(s.dir.File("set"));
    for (int i = 0; i < kFiles; ++i) {
        const Head& h = kHeads[i % 3];
        char name[64];
        std::snprintf(name, sizeof name, "set/f%05d%s", i, h.name + 4);
        s.paths.push_back(s.dir.File(name));
        std::filesystem::create_hard_link(s.dir.File(h.name), s.paths.back());
    }
    return true;
}

Set& Files() {
    static Set set;
    static const bool made = set.ok = Make(set);
    (void)made;
    return set;
}

void BM_MediaInfoFiles(benchmark::State& state) {
    Set& set = Files();
    if (!set.ok) return state.SkipWithError("lame, sox or ffmpeg is missing");
    CMediaInfoReader reader;
    uint64_t allocations = 0, files = 0, valid = 0;
    for (auto _ : state) {
        uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (const std::string& path : set.paths) {
            reader.Open(path, 0);
            valid += reader.audioValid;
        }
        if (files > 0) allocations += g_allocations.load(std::memory_order_relaxed) - before;
        files += set.paths.size();
    }
    if (valid < files * 2 / 3) state.SkipWithError("heads without media values");
    state.SetItemsProcessed(int64_t(files));
    // The first pass sizes the reader's texts; the later ones show the steady cost.
    uint64_t counted = files - set.paths.size();
    state.counters["allocs_per_file"] = counted ? double(allocations) / double(counted) : 0;
}

void BM_MediaParseHeads(benchmark::State& state) {
    Set& set = Files();
    if (!set.ok) return state.SkipWithError("lame, sox or ffmpeg is missing");
    using Parser = bool (CMediaInfoReader::*)(int, int, const uint8_t*, size_t);
    const Parser parsers[] = {&CMediaInfoReader::ParseMp3, &CMediaInfoReader::ParseAvi,
                              &CMediaInfoReader::ParseMpeg};
    CMediaInfoReader reader;
    int64_t heads = 0;
    for (auto _ : state) {
        for (size_t h = 0; h < set.heads.size(); ++h) {
            reader.Reset();
            reader.fullSize = set.heads[h].size();
            const auto* bytes = reinterpret_cast<const uint8_t*>(set.heads[h].data());
            benchmark::DoNotOptimize((reader.*parsers[h])(0, 0, bytes, set.heads[h].size()));
        }
        heads += int64_t(set.heads.size());
    }
    state.SetItemsProcessed(heads);
}

}  // namespace

void* operator new(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

BENCHMARK(BM_MediaInfoFiles)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MediaParseHeads);
