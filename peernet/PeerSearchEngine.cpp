/*
 * Answers searches and browse requests from an index of files grouped by owner. The queue calls
 * put requests into two rings and wake one worker thread, which takes them out, matches them
 * against the index and records pointers to the files it found. The user-interface thread turns
 * these records into datagrams for the host, in a job the worker posts or else at the next tick.
 * Because the records point into the index, each change to it sends them first, under the same
 * hold of the index lock. The worker and the tick wait for locks only briefly and give up, while
 * index changes wait as long as it takes.
 */
#include "peernet/PeerSearchEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/IncompleteName.h"
#include "core/SettingsStore.h"
#include "peernet/KeywordMatcher.h"
#include "peernet/ResultDatagram.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/ThreadPriority.h"
#include "platform/TimedMutex.h"
#include "platform/WorkerThread.h"

namespace {

using Ms = std::chrono::milliseconds;

// Waits after which a side gives up on a lock. The worker and the tick give up after 40 to 50 ms
// and carry on; QueueBrowse tries for up to 2 seconds before it returns false.
constexpr Ms kRequestWait{50};
constexpr Ms kWorkerBrowseWait{50};
constexpr Ms kQueueBrowseWait{2000};
constexpr Ms kWorkerIndexWait{50};
constexpr Ms kTickIndexWait{40};
constexpr uint64_t kMinuteMs = 60000;
constexpr uint64_t kBusyPassMs = 500;
constexpr int kIdleSleepMs = 100;
constexpr size_t kOwnerInfoMax = 512;

// One indexed file. The path and its lower-cased copy share one allocation; the match name is
// the copy up to the last '.', the extension the copy after it.
struct IndexFile {
    // For "a\Song.mp3" the path length is 10 and dot is 6. The lower-cased copy starts at 11, so
    // the match name is the 6 characters "a\song" and the extension the 3 characters from 18,
    // "mp3". AddFile refuses names without a '.', which keeps the lengths here from going below
    // zero.
    std::unique_ptr<char[]> text;  // path, NUL, lower-cased path, NUL
    uint32_t pathLength = 0;
    uint32_t dot = 0;  // of the path's last '.'
    ContentHash hash{};
    uint32_t size = 0;
    uint32_t available = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
    uint16_t bitrate = 0;

    std::string_view Path() const { return {text.get(), pathLength}; }
    std::string_view MatchName() const { return {text.get() + pathLength + 1, dot}; }
    std::string_view Extension() const {
        return {text.get() + pathLength + 2 + dot, pathLength - dot - 1};
    }
};

// The three arrays must keep the same length and order: an index found through starts and pairs is
// used on files. Connection type and firewall state belong to the owner and are taken from the
// first file added for it.
struct IndexOwner {
    uint16_t id = 0;
    uint16_t connectionType = 0;
    bool firewalled = false;
    // Oldest first, so the list order (newest first) walks them backwards; starts[i] and
    // pairs[i] are the signature of files[i], apart so the first test reads the fewest bytes.
    std::vector<IndexFile> files;
    std::vector<WordStartBits> starts;
    std::vector<uint64_t> pairs;
};

// A request as the ring holds it, without its data.
struct RequestHead {
    // Also decides how a match is sent: Record marks each id other than 0 as local, which exempts
    // it from the result budget. An owner with this id is left out of the search.
    uint16_t requesterId = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
    uint32_t routedId = 0;
    uint8_t firewalled = 0;
    uint32_t queuedAt = 0;  // low 32 bits of the clock
    uint32_t length = 0;
};
// The fields are copied one by one without padding, 21 bytes in all, so sizeof(RequestHead) must
// not be used for the ring. A new field belongs in EachField and in this sum.
static_assert(CPeerSearchEngine::kRequestHeadBytes == 2 + 4 + 2 + 4 + 1 + 4 + 4);

struct BrowseRequest {
    uint32_t queuedAt = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
    uint16_t ownerId = 0;
    uint8_t headLength = 0;
    uint8_t count = 0;
    uint8_t head[CPeerSearchEngine::kMaxBrowseHead];
    uint32_t indexes[CPeerSearchEngine::kMaxBrowseIndexes];
};

struct SearchMatch {
    // Points into an owner's files array, so it holds only until that array changes. Whoever
    // changes the index must call Flush first, under the same hold of indexMutex.
    const IndexFile* file;
    uint32_t routedId;
    uint32_t ip;
    uint16_t port;
    uint16_t ownerId;
    uint16_t connectionType;
    bool local;  // the own user's or a secondary's search: the results go to the own address
};

// The result datagrams one destination address was sent in the running second.
struct ResultBudget {
    uint64_t secondStart = 0;
    uint32_t sent = 0;
};

struct BrowseMatch {
    const IndexFile* file;
    uint32_t ip;
    uint16_t port;
    uint16_t number;
    uint8_t headLength;
    uint8_t head[CPeerSearchEngine::kMaxBrowseHead];
};

uint32_t Tick32() {
    return static_cast<uint32_t>(platform::NowMs());
}
uint32_t AgeMs(uint32_t queuedAt) {
    // Unsigned subtraction keeps the age right when the 32-bit clock wraps: queued at 0xFFFFFFF0
    // and read at 0x10, the age is 32 ms.
    return Tick32() - queuedAt;
}

// The head's fields in their ring order, for the writer and the reader alike.
template <class Head, class Op>
void EachField(Head& h, Op op) {
    op(h.requesterId);
    op(h.ip);
    op(h.port);
    op(h.routedId);
    op(h.firewalled);
    op(h.queuedAt);
    op(h.length);
}

bool HasMediaBlock(std::string_view extension) {
    return extension == "mp3" || extension == "ogg";
}

}  // namespace

struct CPeerSearchEngine::State {
    State(ISearchEngineHost& h, bool thread) : host(h), withThread(thread) {
        datagram.reserve(4096);
        minuteStart = platform::NowMs();
    }

    ISearchEngineHost& host;
    const bool withThread;

    // The three locks; no path holds two at once.
    platform::TimedMutex requestMutex;
    platform::TimedMutex indexMutex;
    platform::TimedMutex browseMutex;

    // Under requestMutex.
    std::unique_ptr<uint8_t[]> ring;
    // Byte offsets into the ring; equal offsets mean it is empty. The writer must therefore never
    // catch up with the reader from behind, which is what the margin tests in Enqueue are for.
    size_t writePos = 0;
    size_t readPos = 0;

    // Under browseMutex; made by the first browse request, as the request ring by the first
    // search.
    std::unique_ptr<BrowseRequest[]> browseRing;
    size_t browseWrite = 0;
    size_t browseRead = 0;

    // Under indexMutex: the index, newest owner last, and the matches waiting to be sent.
    std::vector<std::unique_ptr<IndexOwner>> owners;
    size_t fileCount = 0;
    std::vector<SearchMatch> searchMatches;
    std::vector<BrowseMatch> browseMatches;

    // The worker's scratch (the caller's in the mode without a thread).
    uint8_t request[kRequestHeadBytes + kMaxKeywordData];
    CKeywordMatcher matcher;
    BrowseRequest browse;

    // The user-interface thread's.
    std::vector<uint8_t> datagram;
    std::unordered_map<uint32_t, ResultBudget> resultBudgets;  // by destination IP
    uint64_t lastBudgetSweep = 0;
    std::atomic<uint64_t> droppedResults{0};
    std::atomic<uint64_t> indexBusy{0};
    uint64_t minuteStart = 0;
    std::thread thread;

    std::mutex wakeMutex;
    std::condition_variable wake;
    bool requestQueued = false;  // under wakeMutex: an idle worker wakes for it
    std::atomic<bool> stop{false};
    // The worker's matches wait for a flush on the user-interface thread; the flush job it posted
    // to the loop holds the target weakly through this (null once the engine is gone).
    std::shared_ptr<State*> flushTarget = std::make_shared<State*>(this);
    std::atomic<bool> flushPosted{false};
    bool recorded = false;  // the worker's: the request it handled recorded a match
    std::atomic<int> sleepMs{kIdleSleepMs};
    std::atomic<int> priority{0};
    std::atomic<bool> priorityChanged{false};
    std::atomic<int> workerTid{0};
    // The stored values ApplySettings last read (the user-interface thread's).
    int appliedDuty = 0;
    int appliedPriority = 0;
    bool applied = false;
    // These count requests, not files: matched the ones the worker went on to look up, even if
    // nothing was found, and dropped the ones that had waited too long.
    std::atomic<uint32_t> matched{0};
    std::atomic<uint32_t> dropped{0};
    std::atomic<uint32_t> previousMatched{0};
    std::atomic<uint32_t> previousDropped{0};

    // --- user-interface thread ---

    void StartWorker() {
        // Called after each queued request, so the thread starts with the first one and a failed
        // start is tried again. Once stop is set no new thread is made.
        if (!withThread || thread.joinable() || stop.load()) return;
        priority.store(ReadSetting(kPriority));
        try {
            thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // Requests stay queued; the next one tries again.
        }
    }

    bool Enqueue(const RequestHead& h, const uint8_t* data) {
        {
            std::unique_lock<platform::TimedMutex> lock(requestMutex, kRequestWait);
            if (!lock.owns_lock()) return false;
            if (!ring) {
                ring.reset(new (std::nothrow) uint8_t[kRequestRingBytes]());
                if (!ring) return false;
                writePos = readPos = 0;
            }
            // An entry is never split. It may begin anywhere below the wrap point and run past it,
            // and the next one then starts at 0. That needs the reader to be clear of the
            // beginning by the margin, which has to exceed the largest entry.
            if (writePos >= kRequestRingWrap) {
                if (readPos < kRequestRingMargin) return false;  // the reader is still there
                writePos = 0;
            } else if (writePos < readPos && readPos - writePos < kRequestRingMargin) {
                return false;
            }
            uint8_t* at = ring.get() + writePos;
            EachField(h, [&at](const auto& field) {
                std::memcpy(at, &field, sizeof field);
                at += sizeof field;
            });
            if (h.length) std::memcpy(at, data, h.length);
            writePos += kRequestHeadBytes + h.length;
        }
        StartWorker();
        WakeWorker();
        return true;
    }

    void WakeWorker() {
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            // Set under wakeMutex, so that a request arriving just before the worker begins to
            // wait is still seen by the wait's condition.
            requestQueued = true;
        }
        wake.notify_all();
    }

    // Sends what the worker matched as soon as it has, not at the next tick: a posted job, at
    // most one waiting at a time.
    void PostFlush() {
        // The flag is true from the posting until the job runs, so further matches in that time
        // add no second job.
        if (flushPosted.exchange(true)) return;
        const bool posted = platform::PostToMainLoop([target = flushTarget] {
            State* s = *target;
            if (!s) return;
            // Cleared before the flush, not after it: a match recorded just after the flush then
            // posts a job of its own instead of waiting for the tick.
            s->flushPosted.store(false);
            std::unique_lock<platform::TimedMutex> lock(s->indexMutex, kTickIndexWait);
            // Missed: the worker's next match posts again, and the tick flushes in any case.
            if (lock.owns_lock()) s->Flush();
        });
        // No loop (or one closing): the tick is all there is.
        if (!posted) flushPosted.store(false);
    }

    // Sends the recorded matches and empties both arrays; indexMutex is held.
    void Flush() {
        uint8_t info[kOwnerInfoMax];
        const uint64_t now = platform::NowMs();
        SweepBudgets(now);
        for (const SearchMatch& m : searchMatches) {
            // Counted per match, before the owner's details are asked for. Results for the own
            // user and for secondaries are not limited, and a match over the limit is dropped, not
            // kept for later.
            if (!m.local && !SpendBudget(m.ip, now)) {
                droppedResults.fetch_add(1);
                continue;
            }
            const size_t n = host.GetUserInfo(m.ownerId, info, sizeof info);
            if (n == 0 || n > sizeof info) continue;  // the owner went away
            const std::string name = CleanIncompleteName3(m.file->Path());
            WriteResultDatagram(datagram, m.routedId, ResultOf(*m.file, name), m.connectionType,
                                info, n);
            host.SendDatagram(kResultPriority, m.ip, m.port, datagram.data(), datagram.size());
        }
        searchMatches.clear();
        for (const BrowseMatch& m : browseMatches) {
            const std::string name = CleanIncompleteName3(m.file->Path());
            WriteBrowsePage(datagram, m.head, m.headLength, m.number, ResultOf(*m.file, name));
            host.SendDatagram(kBrowsePriority, m.ip, m.port, datagram.data(), datagram.size());
        }
        browseMatches.clear();
    }

    // A routed search names its origin unchecked past the first hop, so a forged one aims the
    // results at any host: each destination address gets at most kMaxResultsPerSecond.
    bool SpendBudget(uint32_t ip, uint64_t now) {
        ResultBudget& b = resultBudgets[ip];
        // The second starts with the first datagram to the address, not on the clock: with a first
        // one at 5000 ms the count runs through 5999 and starts over at 6000. A sent count of 0
        // marks an entry just created by the lookup.
        if (b.sent == 0 || now - b.secondStart >= 1000) {
            b.secondStart = now;
            b.sent = 0;
        }
        if (b.sent >= kMaxResultsPerSecond) return false;
        ++b.sent;
        return true;
    }
    // Addresses whose second is over are forgotten, at most once a second.
    void SweepBudgets(uint64_t now) {
        if (now - lastBudgetSweep < 1000) return;
        lastBudgetSweep = now;
        std::erase_if(resultBudgets,
                      [now](const auto& entry) { return now - entry.second.secondStart >= 1000; });
    }

    static ResultFile ResultOf(const IndexFile& f, std::string_view name) {
        ResultFile r;
        r.name = name;
        r.hash = f.hash;
        r.size = f.size;
        r.available = f.available;
        r.hasMedia = HasMediaBlock(f.Extension());
        r.bitrate = f.bitrate;
        r.sampleRate = f.sampleRate;
        r.duration = f.duration;
        return r;
    }

    IndexOwner* FindOwner(uint16_t id) {
        for (auto& o : owners)
            if (o->id == id) return o.get();
        return nullptr;
    }

    // Removes the owner's files for which drop(path) holds.
    template <class Pred>
    void RemoveFilesIf(uint16_t ownerId, Pred drop) {
        // Closes the gaps in place and keeps the order, on which newest-first matching and the
        // browse numbers rest. Of five files with the second and fourth dropped, kept ends at 3
        // and fileCount falls by 2. An owner left with no files stays in the index.
        IndexOwner* o = FindOwner(ownerId);
        if (!o) return;
        size_t kept = 0;
        for (size_t i = 0; i < o->files.size(); ++i) {
            if (drop(o->files[i].Path())) continue;
            if (kept != i) {
                o->files[kept] = std::move(o->files[i]);
                o->starts[kept] = o->starts[i];
                o->pairs[kept] = o->pairs[i];
            }
            ++kept;
        }
        fileCount -= o->files.size() - kept;
        o->files.resize(kept);
        o->starts.resize(kept);
        o->pairs.resize(kept);
    }

    // --- worker thread ---

    void Run() {
        platform::EnterBackgroundThread();
        workerTid.store(platform::CurrentThreadId());
        ApplyPriority();
        uint64_t busySince = platform::NowMs();
        while (!stop.load()) {
            if (priorityChanged.exchange(false)) ApplyPriority();
            recorded = false;
            if (!HandleOne()) {
                // Idle time restarts the busy period, so only more than 500 ms of unbroken work
                // leads to the pause below.
                busySince = platform::NowMs();
                IdleWait(std::max(sleepMs.load(), kIdleSleepMs));
                continue;
            }
            if (recorded) PostFlush();
            const uint64_t now = platform::NowMs();
            // If the clock went backwards, the unsigned difference would be huge and force a
            // pause; the period starts again instead.
            if (now < busySince) {
                busySince = now;
            } else if (now - busySince > kBusyPassMs) {
                busySince = now;
                if (const int ms = sleepMs.load(); ms > 0) Sleep(ms);
            }
        }
    }

    void Sleep(int ms) {
        std::unique_lock<std::mutex> lock(wakeMutex);
        // A new priority is taken at once; the pause is cut short then.
        wake.wait_for(lock, Ms(ms), [&] { return stop.load() || priorityChanged.load(); });
    }

    // With nothing to do: until a request is queued, or ms at most.
    void IdleWait(int ms) {
        std::unique_lock<std::mutex> lock(wakeMutex);
        wake.wait_for(lock, Ms(ms),
                      [&] { return stop.load() || priorityChanged.load() || requestQueued; });
        // Cleared only after the wait, while wakeMutex is still held. A request queued from here
        // on sets it again, and one queued earlier is found by the next HandleOne.
        requestQueued = false;
    }

    void ApplyPriority() {
        const int p = priority.load();
        // Values outside 1 to 3 fall back to 0.
        platform::SetCurrentBackgroundPriority(p >= 1 && p <= 3 ? p : 0);
    }

    // One browse request, else one search request; false when neither was there.
    bool HandleOne() { return HandleBrowse() || HandleSearch(); }

    // Runs before the search ring is looked at, so waiting browses go ahead of searches. A stale
    // request also returns true, since it was taken out of the ring and the worker should go
    // straight to the next one. The entry is copied so that the lock is free again before matching
    // begins.
    bool HandleBrowse() {
        {
            std::unique_lock<platform::TimedMutex> lock(browseMutex, kWorkerBrowseWait);
            if (!lock.owns_lock() || browseRead == browseWrite) return false;
            browse = browseRing[browseRead];
            browseRead = (browseRead + 1) % kBrowseRingEntries;
        }
        if (AgeMs(browse.queuedAt) > kStaleMs) {
            dropped.fetch_add(1);
            return true;
        }
        matched.fetch_add(1);
        BuildPage(browse);
        return true;
    }

    bool Dequeue(RequestHead& h) {
        // False can also mean that the lock was not free in time; the request then stays in the
        // ring for a later pass.
        std::unique_lock<platform::TimedMutex> lock(requestMutex, kRequestWait);
        if (!lock.owns_lock() || !ring || readPos == writePos) return false;
        // Mirrors the writer's wrap: an entry that ended at or past the wrap point is followed by
        // one at 0.
        if (readPos >= kRequestRingWrap) {
            readPos = 0;
            if (readPos == writePos) return false;
        }
        const uint8_t* at = ring.get() + readPos;
        EachField(h, [&at](auto& field) {
            std::memcpy(&field, at, sizeof field);
            at += sizeof field;
        });
        if (h.length > kMaxKeywordData) {  // cannot happen: only Enqueue writes the ring
            readPos = writePos;
            return false;
        }
        std::memcpy(request, at, h.length);
        readPos += kRequestHeadBytes + h.length;
        return true;
    }

    bool HandleSearch() {
        RequestHead h;
        if (!Dequeue(h)) return false;
        if (AgeMs(h.queuedAt) > kStaleMs) {
            dropped.fetch_add(1);
            return true;
        }
        matched.fetch_add(1);
        // Keyword and hash searches share the ring. Both the length and the marker byte that
        // QueueHashSearch puts at offset 2 must fit for a hash search.
        if (h.length == kHashSearchBytes + 1 && request[2] == 1)
            MatchHash(h);
        else
            MatchKeywords(h);
        return true;
    }

    static bool Eligible(const IndexOwner& o, const RequestHead& h, uint8_t minClass) {
        // Leaves out the requester's own files, owners below the wanted connection class, and
        // pairs where both sides are firewalled, as neither could accept a connection from the
        // other.
        return o.id != h.requesterId && !(o.firewalled && h.firewalled) &&
               o.connectionType >= minClass;
    }

    bool PendingFull() const { return searchMatches.size() >= kMaxPendingMatches; }
    void Record(const IndexFile& f, const IndexOwner& o, const RequestHead& h) {
        if (PendingFull()) return;
        searchMatches.push_back(
            {&f, h.routedId, h.ip, h.port, o.id, o.connectionType, h.requesterId != 0});
        recorded = true;
    }

    void MatchKeywords(const RequestHead& h) {
        // Parsing needs only the worker's own copy of the request, so it is done before the index
        // is locked.
        if (!matcher.Parse(request, h.length) || matcher.MatchesNothing()) return;
        std::unique_lock<platform::TimedMutex> lock(indexMutex, kWorkerIndexWait);
        if (!lock.owns_lock()) {
            indexBusy.fetch_add(1);
            return;
        }
        // Once no more matches can be recorded, looking further changes nothing.
        for (auto it = owners.rbegin(); it != owners.rend() && !PendingFull(); ++it) {
            const IndexOwner& o = **it;
            if (!Eligible(o, h, matcher.MinConnectionClass())) continue;
            size_t found = 0;
            // Counts down from the last file, so the newest come first. The limit per owner counts
            // full matches only, which keeps one large owner from filling the pending list alone.
            for (size_t i = o.files.size(); i-- > 0 && found < kMaxMatchesPerOwner;) {
                // The signatures can only rule a file out; one that passes still needs the full
                // comparison below. They are tested first because they spare most of the work on
                // the name.
                if (!matcher.StartsMayMatch(o.starts[i]) || !matcher.PairsMayMatch(o.pairs[i]))
                    continue;
                const IndexFile& f = o.files[i];
                if (!matcher.Matches(f.MatchName()) ||
                    (!matcher.PassesEveryFileType() &&
                     !matcher.PassesFileType(f.Extension(), f.bitrate)))
                    continue;
                ++found;
                Record(f, o, h);
            }
        }
    }

    void MatchHash(const RequestHead& h) {
        const uint8_t minClass = request[0];
        const uint8_t code = request[1];
        const uint8_t* hash = request + 3;
        if (std::all_of(hash, hash + sizeof(ContentHash::bytes), [](uint8_t b) { return b == 0; }))
            return;
        std::unique_lock<platform::TimedMutex> lock(indexMutex, kWorkerIndexWait);
        if (!lock.owns_lock()) {
            indexBusy.fetch_add(1);
            return;
        }
        for (auto it = owners.rbegin(); it != owners.rend() && !PendingFull(); ++it) {
            const IndexOwner& o = **it;
            if (!Eligible(o, h, minClass)) continue;
            // No limit per owner applies here, unlike for keywords; each file with the hash and a
            // passing type is recorded until the pending list is full.
            for (size_t i = o.files.size(); i-- > 0;) {
                const IndexFile& f = o.files[i];
                if (std::memcmp(f.hash.bytes, hash, sizeof f.hash.bytes) == 0 &&
                    PassesFileTypeCode(code, f.Extension(), f.bitrate))
                    Record(f, o, h);
            }
        }
    }

    void BuildPage(const BrowseRequest& r) {
        // QueueBrowse takes at most kMaxBrowseIndexes; the clamp also tells the optimiser so.
        const size_t asked = std::min<size_t>(r.count, kMaxBrowseIndexes);
        uint32_t wanted[kMaxBrowseIndexes];
        std::copy(r.indexes, r.indexes + asked, wanted);
        // Sorted and without repeats, the indexes 3, 1, 3 become 1, 3, so no file is sent twice.
        // Sorting also lets the loop below stop at the first index past the end. The answers thus
        // go out in rising order, not in the order asked.
        std::sort(wanted, wanted + asked);
        const size_t count = static_cast<size_t>(std::unique(wanted, wanted + asked) - wanted);
        std::unique_lock<platform::TimedMutex> lock(indexMutex, kWorkerIndexWait);
        if (!lock.owns_lock()) {
            indexBusy.fetch_add(1);
            return;
        }
        IndexOwner* o = FindOwner(r.ownerId);
        if (!o) return;
        const size_t n = o->files.size();
        for (size_t k = 0; k < count && wanted[k] < n; ++k) {
            if (browseMatches.size() >= kMaxPendingMatches) break;
            // Browse numbers count from the newest file: with 5 files, number 0 is files[4], 4 is
            // files[0], and 5 ends the loop.
            BrowseMatch m{&o->files[n - 1 - wanted[k]],     r.ip,         r.port,
                          static_cast<uint16_t>(wanted[k]), r.headLength, {}};
            std::memcpy(m.head, r.head, r.headLength);
            browseMatches.push_back(m);
            recorded = true;
        }
    }
};

CPeerSearchEngine::CPeerSearchEngine(ISearchEngineHost& host, bool withThread)
    : m_state(std::make_unique<State>(host, withThread)) {}

CPeerSearchEngine::~CPeerSearchEngine() {
    {
        // Setting stop under the lock keeps the worker from missing the wake-up between testing
        // its condition and starting to wait. The join must come before State is destroyed, as the
        // worker uses it throughout.
        std::lock_guard<std::mutex> lock(m_state->wakeMutex);
        m_state->stop.store(true);
    }
    m_state->wake.notify_all();
    if (m_state->thread.joinable()) m_state->thread.join();
    // A flush job still waiting in the loop finds no engine.
    *m_state->flushTarget = nullptr;
}

bool CPeerSearchEngine::QueueKeywordSearch(uint16_t requesterId, uint32_t ipNet, uint16_t port,
                                           uint32_t routedId, bool firewalled, const uint8_t* data,
                                           size_t length) {
    if (length > kMaxKeywordData || (length && !data)) return false;
    RequestHead h{requesterId,
                  ipNet,
                  port,
                  routedId,
                  firewalled ? uint8_t{1} : uint8_t{0},
                  Tick32(),
                  static_cast<uint32_t>(length)};
    return m_state->Enqueue(h, data);
}

bool CPeerSearchEngine::QueueHashSearch(uint16_t requesterId, uint32_t ipNet, uint16_t port,
                                        uint32_t routedId, bool firewalled,
                                        const uint8_t data[kHashSearchBytes]) {
    // The first two bytes keep their places, the marker goes in third, and the rest moves back by
    // one. MatchHash therefore reads the hash from offset 3.
    uint8_t body[kHashSearchBytes + 1];
    body[0] = data[0];
    body[1] = data[1];
    body[2] = 1;  // what tells a hash search from keywords
    std::memcpy(body + 3, data + 2, kHashSearchBytes - 2);
    RequestHead h{requesterId, ipNet,      port, routedId, firewalled ? uint8_t{1} : uint8_t{0},
                  Tick32(),    sizeof body};
    return m_state->Enqueue(h, body);
}

bool CPeerSearchEngine::QueueBrowse(uint32_t ipNet, uint16_t port, const uint8_t* head,
                                    size_t headLength, uint16_t ownerId, const uint32_t* indexes,
                                    size_t count) {
    if (headLength > kMaxBrowseHead || count > kMaxBrowseIndexes) return false;
    State& s = *m_state;
    {
        std::unique_lock<platform::TimedMutex> lock(s.browseMutex, kQueueBrowseWait);
        if (!lock.owns_lock()) return false;
        // One slot always stays empty, so that equal positions can only mean an empty ring. The
        // ring is made after this test, and the worker does not touch it before browseWrite has
        // moved.
        const size_t next = (s.browseWrite + 1) % kBrowseRingEntries;
        if (next == s.browseRead) return false;
        if (!s.browseRing) {
            s.browseRing.reset(new (std::nothrow) BrowseRequest[kBrowseRingEntries]);
            if (!s.browseRing) return false;
        }
        BrowseRequest& r = s.browseRing[s.browseWrite];
        r.queuedAt = Tick32();
        r.ip = ipNet;
        r.port = port;
        r.ownerId = ownerId;
        r.headLength = static_cast<uint8_t>(headLength);
        if (headLength) std::memcpy(r.head, head, headLength);
        r.count = static_cast<uint8_t>(count);
        if (count) std::copy(indexes, indexes + count, r.indexes);
        s.browseWrite = next;
    }
    s.StartWorker();
    s.WakeWorker();
    return true;
}

bool CPeerSearchEngine::AddFile(const IndexedFile& indexed) {
    if (indexed.size == 0 || indexed.available == 0) return false;
    const size_t dot = indexed.name.rfind('.');
    if (dot == std::string_view::npos) return false;
    State& s = *m_state;
    std::lock_guard<platform::TimedMutex> lock(s.indexMutex);
    // Adding can move the owner's files to new storage, which would leave the recorded matches
    // pointing at the old one.
    s.Flush();
    IndexOwner* o = s.FindOwner(indexed.ownerId);
    if (!o) {
        auto created = std::make_unique<IndexOwner>();
        created->id = indexed.ownerId;
        // Set only when the owner is created; later files do not change them. New values need
        // RemoveOwner or Clear first.
        created->connectionType = indexed.connectionType;
        created->firewalled = indexed.firewalled;
        o = created.get();
        s.owners.push_back(std::move(created));
    }
    if (o->files.size() >= (indexed.ownLibrary ? kMaxOwnFiles : kMaxFilesPerOwner)) return false;

    const size_t n = indexed.name.size();
    IndexFile f;
    // Two copies of n characters, each with its closing NUL.
    f.text.reset(new char[2 * n + 2]);
    std::memcpy(f.text.get(), indexed.name.data(), n);
    f.text[n] = 0;
    std::memcpy(f.text.get() + n + 1, indexed.name.data(), n);
    f.text[2 * n + 1] = 0;
    LowerCaseForMatch(f.text.get() + n + 1, n);
    f.pathLength = static_cast<uint32_t>(n);
    f.dot = static_cast<uint32_t>(dot);
    f.hash = indexed.hash;
    f.size = indexed.size;
    f.available = indexed.available;
    f.sampleRate = indexed.sampleRate;
    f.duration = indexed.duration;
    f.bitrate = indexed.bitrate;
    // Taken from the lower-cased name without its extension, the same text the full comparison
    // uses, so the two cannot disagree about case.
    const NameSignature signature = SignatureOf(f.MatchName());
    o->starts.push_back(signature.wordStarts);
    o->pairs.push_back(signature.pairs);
    o->files.push_back(std::move(f));
    ++s.fileCount;
    return true;
}

void CPeerSearchEngine::RemoveFile(uint16_t ownerId, std::string_view path) {
    State& s = *m_state;
    std::lock_guard<platform::TimedMutex> lock(s.indexMutex);
    s.Flush();
    // The path must match exactly, case included. AddFile does not look for duplicates, so this
    // removes every entry with the path.
    s.RemoveFilesIf(ownerId, [&](std::string_view p) { return p == path; });
}

void CPeerSearchEngine::RemoveFolder(uint16_t ownerId, std::string_view folder) {
    if (folder.size() < 2) return;
    State& s = *m_state;
    std::lock_guard<platform::TimedMutex> lock(s.indexMutex);
    s.Flush();
    // Takes files directly in the folder, not in its subfolders, and expects folder without a
    // closing backslash. For "C:\Music", 8 characters long, "C:\Music\a.mp3" goes, its last
    // backslash being at 8, while "C:\Music\Live\b.mp3" stays, with its last one at 13.
    s.RemoveFilesIf(ownerId, [&](std::string_view p) {
        return p.size() > folder.size() && p.rfind('\\') == folder.size() &&
               p.substr(0, folder.size()) == folder;
    });
}

void CPeerSearchEngine::RemoveOwner(uint16_t ownerId) {
    State& s = *m_state;
    std::lock_guard<platform::TimedMutex> lock(s.indexMutex);
    s.Flush();
    for (auto it = s.owners.begin(); it != s.owners.end(); ++it) {
        if ((*it)->id != ownerId) continue;
        s.fileCount -= (*it)->files.size();
        s.owners.erase(it);
        return;
    }
}

// Empties the index but not the rings: requests still queued are handled later against whatever
// index there is then.
void CPeerSearchEngine::Clear() {
    State& s = *m_state;
    std::lock_guard<platform::TimedMutex> lock(s.indexMutex);
    s.Flush();
    s.owners.clear();
    s.fileCount = 0;
}

// Moving the reader up to the writer discards all that waits. A request the worker has already
// copied out is still finished, and the two locks are taken one after the other, never together.
void CPeerSearchEngine::ResetQueues() {
    State& s = *m_state;
    {
        std::lock_guard<platform::TimedMutex> lock(s.requestMutex);
        s.readPos = s.writePos;
    }
    std::lock_guard<platform::TimedMutex> lock(s.browseMutex);
    s.browseRead = s.browseWrite;
}

uint32_t CPeerSearchEngine::GetFileCount(uint16_t ownerId) const {
    State& s = *m_state;
    std::lock_guard<platform::TimedMutex> lock(s.indexMutex);
    const IndexOwner* o = s.FindOwner(ownerId);
    return o ? static_cast<uint32_t>(o->files.size()) : 0;
}

size_t CPeerSearchEngine::IndexSize() const {
    State& s = *m_state;
    std::lock_guard<platform::TimedMutex> lock(s.indexMutex);
    return s.fileCount;
}

void CPeerSearchEngine::Tick() {
    State& s = *m_state;
    const uint64_t now = platform::NowMs();
    if (now - s.minuteStart > kMinuteMs) {
        s.minuteStart = now;
        // The exchange reads and clears in one step, so a request counted by the worker at that
        // moment lands in one minute or the other and is not lost.
        s.previousMatched.store(s.matched.exchange(0));
        s.previousDropped.store(s.dropped.exchange(0));
    }
    // A stored change takes effect within a second, whoever made it.
    if (!s.applied || ReadSetting(kDutyCycle) != s.appliedDuty ||
        ReadSetting(kPriority) != s.appliedPriority)
        ApplySettings();
    // A short wait keeps the user-interface thread from hanging on a long match; a missed flush is
    // made up for at the next tick.
    std::unique_lock<platform::TimedMutex> lock(s.indexMutex, kTickIndexWait);
    if (lock.owns_lock()) s.Flush();
}

void CPeerSearchEngine::ApplySettings() {
    State& s = *m_state;
    // Kept as stored, not clamped: Tick compares it with the stored value, and a clamped copy of
    // 95 would differ every time and apply the settings again at each tick.
    s.appliedDuty = ReadSetting(kDutyCycle);
    s.appliedPriority = ReadSetting(kPriority);
    s.applied = true;
    // A duty of 90 gives a pause of 50 ms, one of 40 gives 300 ms, and values outside that range
    // count as the nearer end.
    s.sleepMs.store(500 - 5 * std::clamp(s.appliedDuty, 40, 90));
    // Stored before the flag below is raised, so that a worker that sees the flag reads the new
    // priority.
    s.priority.store(s.appliedPriority);
    {
        std::lock_guard<std::mutex> lock(s.wakeMutex);
        s.priorityChanged.store(true);
    }
    s.wake.notify_all();
}

int CPeerSearchEngine::SleepPerPassMs() const {
    return m_state->sleepMs.load();
}

int CPeerSearchEngine::WorkerThreadId() const {
    return m_state->workerTid.load();
}

void CPeerSearchEngine::FlushResults() {
    // Waits for the lock without a time limit, unlike Tick, so on return everything recorded
    // before the call has been dealt with.
    std::lock_guard<platform::TimedMutex> lock(m_state->indexMutex);
    m_state->Flush();
}

SearchEngineStats CPeerSearchEngine::Stats() const {
    const State& s = *m_state;
    // Each counter is read on its own, so the figures may be slightly apart while the worker runs.
    return {s.matched.load(),         s.dropped.load(),        s.previousMatched.load(),
            s.previousDropped.load(), s.droppedResults.load(), s.indexBusy.load()};
}

// Does the worker's part on the caller's thread and uses the same scratch buffers, so it is for an
// engine made without a thread. It posts no flush; the matches wait for FlushResults, the tick or
// an index change.
void CPeerSearchEngine::RunPendingForTest() {
    while (m_state->HandleOne()) {
    }
}
