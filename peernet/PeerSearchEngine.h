#pragma once
// The primary's index of the files it answers for (its own user's and its secondaries'), and
// the worker thread that matches keyword, hash and browse-page requests against it. Requests are
// queued on the user-interface thread and wake the worker; the worker only records matches and
// asks the loop for a flush, which turns them into result datagrams on the user-interface
// thread as soon as it runs (the tick flushes too). Every index change flushes first, since a
// recorded match points at an indexed file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/ContentHash.h"
#include "core/Setting.h"

// What the search engine asks of the peer engine (on the user-interface thread only).
class ISearchEngineHost {
  public:
    virtual ~ISearchEngineHost() = default;
    // The owner part of a result datagram for an owner id: u32 IP (network order), the user id
    // text and the availability text, each ended by NUL; the bytes written (at most max), 0
    // when no such owner is known.
    virtual size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) = 0;
    virtual void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                              size_t n) = 0;
};

// One file as it enters the index.
struct IndexedFile {
    uint16_t ownerId = 0;
    bool firewalled = false;
    uint16_t connectionType = 0;
    std::string_view name;  // the path as announced (the incomplete name for a partial file)
    ContentHash hash{};
    uint32_t size = 0;
    uint32_t available = 0;
    uint16_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
    bool ownLibrary = false;  // the primary's own files: 5000 per owner instead of 3000
};

struct SearchEngineStats {
    uint32_t matched = 0;  // requests matched in the running minute
    uint32_t dropped = 0;  // requests dropped as too old in the running minute
    uint32_t previousMatched = 0;
    uint32_t previousDropped = 0;
    // Result datagrams not sent since the engine was made: their destination address had its
    // share of the second.
    uint64_t droppedResults = 0;
    // Requests given up since the engine was made: the index stayed locked for the worker's wait.
    uint64_t indexBusy = 0;
};

class CPeerSearchEngine {
  public:
    static constexpr IntSetting kDutyCycle{"TulgoPeerNetworkingProtocol_SearchEngineDutyCycle", 80};
    static constexpr IntSetting kPriority{"TulgoPeerNetworkingProtocol_SearchEnginePriority", 0};
    static constexpr size_t kMaxKeywordData = 3900;
    static constexpr size_t kHashSearchBytes = 18;  // two filter bytes and the hash
    static constexpr size_t kMaxBrowseHead = 28;
    static constexpr size_t kMaxBrowseIndexes = 14;
    static constexpr uint64_t kStaleMs = 16000;
    static constexpr size_t kMaxFilesPerOwner = 3000;
    static constexpr size_t kMaxOwnFiles = 5000;
    static constexpr size_t kMaxMatchesPerOwner = 40;
    static constexpr size_t kMaxPendingMatches = 10000;
    static constexpr int kResultPriority = 5;
    static constexpr int kBrowsePriority = 4;
    // Result datagrams to one address in one second, the searches of this primary and its
    // secondaries aside.
    static constexpr uint32_t kMaxResultsPerSecond = 200;
    // The request ring: each request takes a head of kRequestHeadBytes and its data. Both sides
    // wrap at the first request boundary at or past kRequestRingWrap; the writer keeps
    // kRequestRingMargin bytes clear ahead of the reader.
    static constexpr size_t kRequestRingBytes = 4'000'000;
    static constexpr size_t kRequestRingWrap = 3'990'000;
    static constexpr size_t kRequestRingMargin = 8000;
    static constexpr size_t kRequestHeadBytes = 21;
    static constexpr size_t kBrowseRingEntries = 1024;

    // Without a thread (tests) requests wait until RunPendingForTest handles them on the
    // caller's thread.
    explicit CPeerSearchEngine(ISearchEngineHost& host, bool withThread = true);
    ~CPeerSearchEngine();  // stops and joins the worker, clears the index
    CPeerSearchEngine(const CPeerSearchEngine&) = delete;
    CPeerSearchEngine& operator=(const CPeerSearchEngine&) = delete;

    // data: minimum connection class, file-type code, the texts each ended by NUL. False when
    // dropped (too long, ring full, lock not had in time).
    bool QueueKeywordSearch(uint16_t requesterId, uint32_t ipNet, uint16_t port, uint32_t routedId,
                            bool firewalled, const uint8_t* data, size_t length);
    // data: minimum connection class, file-type code, 16-byte content hash.
    bool QueueHashSearch(uint16_t requesterId, uint32_t ipNet, uint16_t port, uint32_t routedId,
                         bool firewalled, const uint8_t data[kHashSearchBytes]);
    bool QueueBrowse(uint32_t ipNet, uint16_t port, const uint8_t* head, size_t headLength,
                     uint16_t ownerId, const uint32_t* indexes, size_t count);

    // False when refused (size or availability 0, no '.' in the name, owner full).
    bool AddFile(const IndexedFile& file);
    void RemoveFile(uint16_t ownerId, std::string_view path);
    // Files of the owner directly in that folder (the path up to its last '\').
    void RemoveFolder(uint16_t ownerId, std::string_view folder);
    void RemoveOwner(uint16_t ownerId);
    // Flushes, then empties the index.
    void Clear();
    // Drops every queued request (engine reset); the index stays.
    void ResetQueues();
    uint32_t GetFileCount(uint16_t ownerId) const;
    // Files in the whole index.
    size_t IndexSize() const;

    // Once a second: rolls the statistics, applies the settings when they changed, flushes when
    // the index lock is had within 40 ms.
    void Tick();
    // Reads the duty cycle and the priority and applies them to the worker (at once when it
    // runs, else when it starts). Priority 1 lowest, 2 below normal, 3 normal: nice values of
    // the worker thread alone; anything else the idle scheduling class.
    void ApplySettings();
    // The worker's pause after each half second of work, from the duty cycle.
    int SleepPerPassMs() const;
    // The worker's thread id; 0 until it runs.
    int WorkerThreadId() const;
    // Sends the recorded matches as datagrams and empties both result arrays.
    void FlushResults();
    SearchEngineStats Stats() const;

    // Tests without a thread: handles every queued request now.
    void RunPendingForTest();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
