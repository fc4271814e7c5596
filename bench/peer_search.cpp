// The primary's search engine at the size of a busy primary: 100,000 files of 500 owners.
// - BM_KeywordQuery / BM_HashQuery: one request matched by the worker's code (median and p99).
// - BM_GrepReference: `grep -c -i -w WORD` over a file of the same names, for scale.
// - BM_QueueRequest / BM_FlushPerResult: what the user-interface thread pays per queued request
//   and per result datagram built and sent.
// - BM_IndexBytes: memory per indexed file, and the cost of adding one.
// - BM_SustainedRate: 1,000 queries a second for 30 s into the engine with its worker; counts
//   the requests refused or dropped as stale (both should be 0).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peernet/PeerSearchEngine.h"
#include "peernet/SearchEngineFixture.h"

// Measures the search engine on one repeatable set of 100,000 generated names, from a single query
// up to a steady load. The set is built once, on first use, and feeds the shared index, the memory
// benchmark, the load run and the file that grep reads. The query benchmarks stand in for the
// worker: they queue a request, run it, then flush the results, in that order, so that no round
// inherits work from the last. They share one engine and one running count of results, so counts
// are taken as differences. The load run builds its own engine with a live worker.
extern char** environ;

namespace {

using testsupport::HashData;
using testsupport::HashOf;
using testsupport::KeywordData;
using testsupport::RecordingSearchHost;
using SteadyClock = std::chrono::steady_clock;

constexpr int kOwners = 500;
constexpr int kFilesPerOwner = 200;

// A fixed sequence, so every run indexes the same names.
struct XorShift {
    // Must not be zero: a step only shifts and XORs, so a zero state would return zero for ever.
    uint32_t x;
    uint32_t operator()() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};
XorShift g_random{0x2545F491u};
uint32_t NextRandom() {
    return g_random();
}
// Drops the low 8 bits and divides the remaining 24-bit value by 2^24, so the result can be 0 but
// never 1, which keeps Pick's scaled index inside the list.
double Uniform() {
    return (NextRandom() >> 8) / double(1u << 24);
}

// Words of song titles, then made-up words for artists and rarer titles. Common words are
// drawn far more often than rare ones, as in real names.
struct Vocabulary {
    std::vector<std::string> words;
    Vocabulary() {
        const char* common[] = {
            "love",  "night",   "heart",     "dance",    "baby",     "girl",   "time",  "life",
            "day",   "world",   "dream",     "fire",     "rain",     "summer", "blue",  "live",
            "remix", "mix",     "feat",      "version",  "original", "radio",  "edit",  "the",
            "you",   "me",      "my",        "of",       "in",       "a",      "and",   "song",
            "man",   "woman",   "star",      "light",    "sun",      "moon",   "road",  "home",
            "city",  "sky",     "soul",      "rock",     "roll",     "party",  "again", "forever",
            "never", "back",    "down",      "up",       "go",       "run",    "stay",  "only",
            "one",   "two",     "last",      "first",    "little",   "big",    "sweet", "crazy",
            "wild",  "free",    "fly",       "fall",     "cry",      "kiss",   "angel", "devil",
            "money", "gold",    "black",     "white",    "red",      "street", "boy",   "lady",
            "king",  "queen",   "river",     "ocean",    "wind",     "storm",  "ghost", "memory",
            "story", "tonight", "yesterday", "tomorrow", "lovers",   "loving", "glove", "lovely",
        };
        for (const char* w : common) words.push_back(w);
        const char* onsets[] = {"b", "k", "l", "m", "n", "r", "s",  "t",  "v",  "z",
                                "d", "g", "p", "f", "h", "j", "ch", "sh", "tr", "br"};
        const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ou", "y"};
        XorShift next{0x9E3779B9u};  // its own sequence: every vocabulary holds the same words
        // The fixed list holds 96 words, so 5,904 made-up ones follow, each of two to four
        // syllables. Repeats are not filtered out, so two entries may be equal.
        while (words.size() < 6000) {
            std::string w;
            const int syllables = 2 + static_cast<int>(next() % 3);
            for (int s = 0; s < syllables; ++s) {
                w += onsets[next() % 20];
                w += vowels[next() % 8];
            }
            words.push_back(w);
        }
    }
    // Cubing the uniform draw pushes the index towards the front of the list. A draw of 0.5 gives
    // 6000 * 0.125 = 750, so half the picks come from the first 750 words; a draw of 0.25 gives
    // 93, so about a quarter come from the 96 common ones.
    const std::string& Pick() const {
        const double u = Uniform();
        return words[static_cast<size_t>(words.size() * u * u * u) % words.size()];
    }
};

// Changes only a first letter from a to z; an empty string or another first character comes back
// as it was.
std::string Capital(std::string w) {
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
    return w;
}

struct Corpus {
    // Runs parallel to indexedFiles: position i in both describes the same file.
    std::vector<std::string> names;
    std::vector<IndexedFile> indexedFiles;
    Corpus() {
        Vocabulary v;
        const char* exts[] = {"mp3", "mp3", "mp3", "mp3", "mp3", "mp3", "mp3",
                              "ogg", "avi", "jpg", "zip", "wav", "txt"};
        names.reserve(kOwners * kFilesPerOwner);
        // Files are laid down owner by owner, 200 at a time, so the second loop can recover the
        // owner by dividing the position by kFilesPerOwner.
        for (int o = 0; o < kOwners; ++o) {
            for (int f = 0; f < kFilesPerOwner; ++f) {
                std::string artist = Capital(v.Pick()) + " " + Capital(v.Pick());
                std::string album = Capital(v.Pick()) + " " + Capital(v.Pick());
                std::string title;
                const int words = 1 + static_cast<int>(NextRandom() % 4);
                for (int k = 0; k < words; ++k) title += (k ? " " : "") + Capital(v.Pick());
                char number[8];
                // Track numbers run from 01 to 20 and start again, so an owner's 200 files go
                // through them ten times.
                std::snprintf(number, sizeof number, "%02d", f % 20 + 1);
                names.push_back("C:\\My Music\\" + artist + "\\" + album + "\\" + number + " - " +
                                artist + " - " + title + "." + exts[NextRandom() % 13]);
            }
        }
        indexedFiles.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            IndexedFile& s = indexedFiles[i];
            // Owner ids start at 1: positions 0 to 199 give 1, and position 99,999 gives 499 + 1 =
            // 500. SharedIndex and BM_SustainedRate register the same range with their hosts.
            s.ownerId = static_cast<uint16_t>(1 + i / kFilesPerOwner);
            s.firewalled = (i / kFilesPerOwner) % 4 == 0;
            s.connectionType = static_cast<uint16_t>(i / kFilesPerOwner % 11);
            s.name = names[i];
            // With 100,000 files over 40,000 values, positions 0 to 19,999 share theirs with two
            // later files and 20,000 to 39,999 with one.
            s.hash = HashOf(static_cast<uint32_t>(i % 40000));  // some files share a hash
            s.size = s.available = 3'000'000 + static_cast<uint32_t>(i);
            s.bitrate = 128;
            s.sampleRate = 44100;
            s.duration = 240;
        }
    }
};

const Corpus& Files() {
    // Built by the first caller, so the cost of making the names falls wherever that call stands;
    // afterwards it is only read.
    static const Corpus corpus;
    return corpus;
}

// Aborts on a refused file in every build type, because figures from a partly filled index would
// look valid but describe a smaller one.
void Fill(CPeerSearchEngine& engine) {
    for (const IndexedFile& s : Files().indexedFiles)
        if (!engine.AddFile(s)) std::abort();
}

// The index every query benchmark shares, without a worker: the benchmark is the worker.
struct SharedIndex {
    // Declared before the engine, which is constructed with a reference to it; members are built
    // in this order and destroyed in reverse.
    RecordingSearchHost host;
    CPeerSearchEngine engine{host, false};
    SharedIndex() {
        host.discard = true;
        for (uint16_t o = 1; o <= kOwners; ++o) host.SetOwner(o, 0x0100007F, "user_1", "available");
        Fill(engine);
    }
};
SharedIndex& Index() {
    // Never deleted, so no engine destructor runs while the program is exiting.
    static SharedIndex* index = new SharedIndex;
    return *index;
}

// The queries: one text each, or two (separated by '|').
const std::vector<std::string>& Queries() {
    // The order matters: BM_GrepReference uses positions 0 to 5, which must stay single words, and
    // BM_KeywordQuery registers 0 to 11. Words 150 and 3000 lie past the 96 common ones, so they
    // are made up, and they match the corpus because every Vocabulary is identical. No generated
    // name contains the word "midnight", so that query covers a word that is absent.
    static const std::vector<std::string> q = [] {
        Vocabulary v;
        return std::vector<std::string>{
            "love",      "summer",         "remix",  "midnight",    v.words[150], v.words[3000],
            "love song", "\"radio edit\"", "~dance", "love -remix", "the night",  "live|love",
        };
    }();
    return q;
}

// "live|love" becomes the two texts "live" and "love"; a query without a bar goes in whole, with
// its quotes and signs. The views point into the query, which outlives the call.
std::vector<uint8_t> QueryData(const std::string& query) {
    const size_t bar = query.find('|');
    if (bar == std::string::npos) return KeywordData({query});
    return KeywordData(
        {std::string_view(query).substr(0, bar), std::string_view(query).substr(bar + 1)});
}

// Sorts the caller's samples in place. With 300 samples the median is element 150 and the p99
// element 297; with grep's 30 the p99 is element 29, the slowest run.
void ReportDistribution(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_KeywordQuery(benchmark::State& state) {
    SharedIndex& index = Index();
    const std::string& query = Queries()[static_cast<size_t>(state.range(0))];
    const std::vector<uint8_t> data = QueryData(query);
    std::vector<double> us;
    // The count carries on from earlier benchmarks on the shared host, so only the difference
    // belongs to this one.
    size_t before = index.host.discarded;
    for (auto _ : state) {
        // Queued before the clock starts, so the time covers the matching alone. A refusal aborts,
        // since the round would otherwise time an empty queue.
        if (!index.engine.QueueKeywordSearch(0, 1, 2, 3, false, data.data(), data.size()))
            std::abort();
        const auto t0 = SteadyClock::now();
        index.engine.RunPendingForTest();
        const auto t1 = SteadyClock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
        // Empties the results outside the timed part, so they do not pile up for the next round.
        index.engine.FlushResults();
    }
    state.counters["results"] =
        double(index.host.discarded - before) / double(std::max<int64_t>(1, state.iterations()));
    ReportDistribution(state, us);
    state.SetLabel(query);
}
BENCHMARK(BM_KeywordQuery)->DenseRange(0, 11)->UseManualTime()->Iterations(300);

void BM_HashQuery(benchmark::State& state) {
    SharedIndex& index = Index();
    // The corpus gives this value to positions 1234, 41,234 and 81,234, so the query has three
    // files to find.
    const std::vector<uint8_t> data = HashData(HashOf(1234));
    std::vector<double> us;
    for (auto _ : state) {
        if (!index.engine.QueueHashSearch(0, 1, 2, 3, false, data.data())) std::abort();
        const auto t0 = SteadyClock::now();
        index.engine.RunPendingForTest();
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
        index.engine.FlushResults();
    }
    ReportDistribution(state, us);
}
BENCHMARK(BM_HashQuery)->UseManualTime()->Iterations(300);

// grep over the same names, one per line, for the single-word queries. The file is unlinked as
// soon as it is written and read through its descriptor, which grep inherits: nothing is left
// in /tmp however the run ends.
std::string NamesFile() {
    // Made once and never closed: each grep started later needs the descriptor still open.
    static const int fd = [] {
        char name[] = "/tmp/tulgo_peer_search_XXXXXX";
        const int made = ::mkstemp(name);
        if (made < 0) std::abort();
        ::unlink(name);
        std::string all;
        for (const std::string& n : Files().names) all += n + "\n";
        if (::write(made, all.data(), all.size()) != static_cast<ssize_t>(all.size())) std::abort();
        return made;
    }();
    // On Linux, opening this path opens the file afresh at offset 0, so each grep starts at the
    // beginning although the write left the descriptor's own position at the end.
    return "/dev/fd/" + std::to_string(fd);
}

// Starts grep and waits for it to end, so the caller's time includes creating the process. The
// argument strings are local, writable copies because argv takes non-const pointers.
void RunGrep(const std::string& word) {
    std::string w = word;
    std::string file = NamesFile();
    char grep[] = "grep", c[] = "-c", i[] = "-i", ww[] = "-w";
    char* argv[] = {grep, c, i, ww, w.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, grep, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 0 found, 1 not found; anything else (the file unreadable) would time nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) std::abort();
}

void BM_GrepReference(benchmark::State& state) {
    const std::string& query = Queries()[static_cast<size_t>(state.range(0))];
    // Writes the file, and builds the corpus if need be, before the loop; otherwise the first
    // sample would include that work.
    NamesFile();
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = SteadyClock::now();
        RunGrep(query);
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    ReportDistribution(state, us);
    state.SetLabel(query);
}
BENCHMARK(BM_GrepReference)->DenseRange(0, 5)->UseManualTime()->Iterations(30);

// The user-interface thread's part of a search: copying the request into the ring.
void BM_QueueRequest(benchmark::State& state) {
    RecordingSearchHost host;
    CPeerSearchEngine engine(host, false);
    const std::vector<uint8_t> data = KeywordData({"love song"});
    size_t queued = 0;
    for (auto _ : state) {
        // No worker drains this engine, so the ring fills up sooner or later. It is then emptied
        // with the clock stopped, and the run goes on.
        if (!engine.QueueKeywordSearch(0, 1, 2, 3, false, data.data(), data.size())) {
            state.PauseTiming();
            engine.ResetQueues();
            state.ResumeTiming();
        }
        ++queued;
    }
    state.SetItemsProcessed(static_cast<int64_t>(queued));
}
BENCHMARK(BM_QueueRequest);

// The user-interface thread's part of an answer: building and sending one result datagram.
void BM_FlushPerResult(benchmark::State& state) {
    SharedIndex& index = Index();
    const std::vector<uint8_t> data = KeywordData({"~a"});
    size_t results = 0;
    for (auto _ : state) {
        // Queueing and matching only prepare the results and stay outside the clock; the flush
        // alone is timed.
        index.engine.QueueKeywordSearch(0, 1, 2, 3, false, data.data(), data.size());
        index.engine.RunPendingForTest();
        const size_t before = index.host.discarded;
        const auto t0 = SteadyClock::now();
        index.engine.FlushResults();
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - t0).count());
        results += index.host.discarded - before;
    }
    state.SetItemsProcessed(static_cast<int64_t>(results));
    state.counters["results_per_flush"] =
        double(results) / double(std::max<int64_t>(1, state.iterations()));
    // The two flags together make the library report elapsed seconds divided by results: 1 ms for
    // 10,000 results is 1e-7, which the console shows as 100n.
    state.counters["ns_per_result"] = benchmark::Counter(
        double(results), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlushPerResult)->UseManualTime()->Iterations(20);

void BM_IndexBytes(benchmark::State& state) {
    for (auto _ : state) {
        RecordingSearchHost host;
        // Read after the host exists, so the host's own memory is not charged to the engine.
        const size_t before = mallinfo2().uordblks;
        auto engine = std::make_unique<CPeerSearchEngine>(host, false);
        const size_t empty = mallinfo2().uordblks;
        Fill(*engine);
        const size_t after = mallinfo2().uordblks;
        // Each round overwrites the counters, so the last one stands. Run alone, this benchmark
        // builds the corpus inside the first Fill, between the two readings; later rounds find it
        // ready, so more than one iteration is needed.
        state.counters["bytes_per_file"] =
            double(after - empty) / double(Files().indexedFiles.size());
        state.counters["engine_bytes_empty"] = double(empty - before);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Files().indexedFiles.size()));
}
BENCHMARK(BM_IndexBytes)->Iterations(3)->Unit(benchmark::kMillisecond);

// The engine with its worker under a steady 1,000 requests a second; TULGO_SEARCH_SECONDS
// shortens the default 30 s run.
void BM_SustainedRate(benchmark::State& state) {
    const char* env = std::getenv("TULGO_SEARCH_SECONDS");
    // Text that is not a number reads as 0 and is raised to 1, so the run lasts at least a second.
    const int seconds = env ? std::max(1, std::atoi(env)) : 30;
    const std::vector<std::string>& queries = Queries();
    std::vector<std::vector<uint8_t>> data;
    // Encoded before the run, so the loop times only the queueing call.
    for (const std::string& q : queries) data.push_back(QueryData(q));
    for (auto _ : state) {
        RecordingSearchHost host;
        host.discard = true;
        for (uint16_t o = 1; o <= kOwners; ++o) host.SetOwner(o, 0x0100007F, "user_1", "available");
        CPeerSearchEngine engine(host);
        engine.ApplySettings();
        Fill(engine);
        size_t queued = 0, refused = 0;
        double queueSeconds = 0;
        const auto start = SteadyClock::now();
        auto nextTick = start + std::chrono::seconds(1);
        for (int i = 0; i < seconds * 1000; ++i) {
            // Each request has a fixed moment, i milliseconds after the start, so a delay does not
            // move the later ones: after a 5 ms stall the overdue requests go out back to back and
            // the average rate holds.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
            const auto& d = data[static_cast<size_t>(i) % data.size()];
            const auto t0 = SteadyClock::now();
            const bool ok =
                engine.QueueKeywordSearch(static_cast<uint16_t>(600 + i % 19), 1, 2,
                                          static_cast<uint32_t>(i), i % 3 == 0, d.data(), d.size());
            queueSeconds += std::chrono::duration<double>(SteadyClock::now() - t0).count();
            ok ? ++queued : ++refused;
            if (SteadyClock::now() >= nextTick) {
                engine.Tick();
                // Steps from the planned time rather than from now, so the ticks do not drift.
                nextTick += std::chrono::seconds(1);
            }
        }
        // Let the worker finish what is queued.
        const auto until = SteadyClock::now() + std::chrono::seconds(20);
        // Waits until the accepted requests are accounted for as matched or dropped; refused ones
        // are not in the total. The 20-second limit ends the wait if the counts never get there.
        for (;;) {
            const SearchEngineStats s = engine.Stats();
            if (s.matched + s.dropped + s.previousMatched + s.previousDropped >= queued ||
                SteadyClock::now() > until)
                break;
            engine.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        engine.FlushResults();
        const SearchEngineStats s = engine.Stats();
        state.counters["queued"] = double(queued);
        state.counters["refused"] = double(refused);
        state.counters["matched"] = double(s.matched + s.previousMatched);
        state.counters["stale"] = double(s.dropped + s.previousDropped);
        state.counters["results"] = double(host.discarded);
        // The maximum avoids a division by zero when nothing was accepted.
        state.counters["queue_ns"] = queueSeconds * 1e9 / double(std::max<size_t>(1, queued));
    }
}
BENCHMARK(BM_SustainedRate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
