#pragma once
// The memory of other nodes: one record per IPv4 address in 65536 buckets, a recent list of the
// hosts worth trying (newest first), the bootstrap list of cache hosts with the state of their
// query, the report exchange with the cache host, and the per-host histories that refuse floods.
// Every record a peer hands over enters through EnterRecord, which keeps out what may never be
// dialled.
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"
#include "peernet/HostRecord.h"
#include "peernet/ProtocolTables.h"

class CHostCacheQuery;

class IHostCacheOwner {
  public:
    virtual ~IHostCacheOwner() = default;
    virtual bool IsPrimary() const = 0;
    virtual void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                              size_t n) = 0;
    // The link manager's "a link object is busy with a cache host" (false until links exist).
    virtual bool LinkBusyWithCacheHost() const = 0;
    // Sends a routed 'B' announcement over the links (nothing until links exist).
    virtual void SendHostAnnouncement(const uint8_t* records, size_t n) = 0;
};

// One known node, owned by the cache.
struct Host {
    static constexpr int16_t kNoBootstrapIndex = -1;

    Host* bucketNext = nullptr;
    Host* recentNext = nullptr;
    Host* recentPrev = nullptr;
    uint64_t lastHeard = 0;  // creation, then the last time it entered the recent list
    uint32_t ip = 0;         // network order; 0 for a cache host known only by name
    uint16_t udpPort = 0;
    uint16_t tcpPort = 6699;
    uint8_t linkCapacity = 0;
    uint8_t secondaryCapacity = 0;
    uint8_t level = 0;  // 0 off the recent list, 1..10 on it
    bool cacheHost = false;
    // A cache host that a SOCKS5 proxy resolves: the bootstrap entry that names it. Its own field,
    // so no address a peer reports can pose as one.
    int16_t bootstrapIndex = kNoBootstrapIndex;

    struct RoutedRequest {
        uint32_t id;
        uint32_t classValue;
        uint64_t lastSeen;
        uint64_t firstSeen;
    };
    struct Answer {
        uint32_t queryId;
        uint16_t port;
        uint8_t count;
        uint64_t time;
    };
    struct Histories {
        std::forward_list<RoutedRequest> requests;  // newest first
        std::forward_list<Answer> answers;          // newest first
    };
    std::unique_ptr<Histories> histories;  // made by the first request or answer

    bool OnRecentList() const { return level != 0; }
    bool NamedCacheHost() const { return cacheHost && bootstrapIndex != kNoBootstrapIndex; }
};

// Why the flood check of an origin's routed requests refuses one.
struct RoutedRefusal {
    enum class Rule : uint8_t {
        None,       // admitted
        Repeat,     // its id was seen
        SameClass,  // too many of its class value within a minute
        Rate,       // too many within one of the windows
    };
    Rule rule = Rule::None;
    // SameClass: the requests of one class value a minute taken; Rate: the requests a minute the
    // window that is full allows on average.
    int perMinute = 0;
};

class CHostCache {
  public:
    static constexpr StringSetting kCacheHosts{"ZOLP_CacheHosts", ""};
    // The region of the built-in cache-host names; also the location byte of a cache-host probe.
    static constexpr IntSetting kLocation{"ZOLP_Location", 0};

    static constexpr size_t kBucketCount = 65536;
    static constexpr uint64_t kExpiryMs = 720000;
    static constexpr uint64_t kAgeingPeriodMs = 5000;
    static constexpr uint64_t kLevelStepMs = 20000;
    static constexpr size_t kRecentKept = 2048;
    static constexpr size_t kRecentCutAbove = 4096;
    static constexpr size_t kSweepPerTick = 256;
    static constexpr size_t kMaxBootstrapEntries = 1024;
    static constexpr size_t kMaxBootstrapEntryBytes = 1024;
    static constexpr uint64_t kQueryAbortMs = 25000;
    static constexpr uint64_t kEntryRestMs = 180000;
    static constexpr uint32_t kDefaultReportModulus = 36000;
    static constexpr uint64_t kReportPauseMs = 900000;
    static constexpr uint64_t kImportPauseMs = 40000;
    static constexpr size_t kAnnouncementBytes = 240;
    static constexpr size_t kReportRecordBytes = 1200;

    explicit CHostCache(IHostCacheOwner& owner);
    ~CHostCache();
    CHostCache(const CHostCache&) = delete;
    CHostCache& operator=(const CHostCache&) = delete;

    // The host of the address or null; expired hosts of its bucket are deleted on the way. Unless
    // lookupOnly, a missing host is made (null when that fails).
    Host* Find(uint32_t ipNet, bool lookupOnly);
    void AddToRecent(Host* host);
    void RemoveFromRecent(Host* host);
    // The one writer of every record from a peer (probe confirmations, redirects, pushes, cache
    // hosts): moves the host to the front of the recent list with the record's values. Null, and
    // nothing entered, when the record has a port 0 or names a target never dialled.
    Host* EnterRecord(const HostRecord& record, bool cacheHost = false);

    // Records of the recent list from the front while 12 bytes fit below max; flag 1 takes only
    // hosts with link capacity, 2 only hosts with secondary capacity. Bytes written.
    size_t ExportRecords(uint8_t* out, size_t max, int flag);
    // The same walk by count of records; the number written.
    size_t WriteRecentRecords(uint8_t* out, size_t maxRecords, int flag);
    // A routed announcement from the links.
    void ImportRecords(const uint8_t* records, size_t length);
    // A random host taken off the recent list; with the list empty, a query step and null.
    Host* PickRecent();
    // Once a second from the engine.
    void Tick();
    // The cache host's 'R' and 'S'; true when taken.
    bool OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* payload, size_t length);

    // Forgets every host and rebuilds the list from "ZOLP_CacheHosts" (at construction and on
    // every engine reset).
    void BuildBootstrapList();
    // Reads "ZOLP_CacheHosts" again after the user changed it, keeping the known hosts: a query
    // of the old list ends, and a cache host known only by an old entry's name is forgotten.
    void ReloadBootstrapList();
    const char* GetBootstrapEntry(size_t index) const;
    size_t BootstrapCount() const { return m_entries.size(); }

    void QueryStep();
    // The query's answers: the cache host's address, or (proxy type 3) the bootstrap entry that
    // names it, with its UDP port; a failed or closed lookup.
    void OnCacheHostResolved(uint32_t ipNet, uint16_t port);
    void OnCacheHostNamed(size_t entryIndex, uint16_t port);
    void OnCacheHostQueryFailed();

    // A cache host proved that it spoke: a redirect or an accept over its TCP port, or a datagram
    // answer to this node's probe or report. Every entry is then as good as untried.
    void NoteCacheHostAnswer();
    // Every entry's try has ended with no answer from any cache host since (a lookup that
    // failed, a host never dialled, a cache host whose record was used up unanswered). The
    // queries go on as before.
    bool NoCacheHostAnswers() const;

    bool AdmitRoutedRequest(Host* host, uint32_t id, uint32_t classValue);
    // Notes a request without the check: an origin's record of what it sent itself, as every
    // primary the request reaches keeps one of the origin.
    void NoteRoutedRequest(Host* host, uint32_t id, uint32_t classValue);
    // The check alone, as an origin makes it of what it is about to send (no repeat check, and
    // nothing noted): why it would be refused now. Records count as slackMs younger than they
    // are, for the primaries that see them later than the origin.
    RoutedRefusal WouldRefuseRoutedRequest(Host* host, uint32_t classValue, uint64_t slackMs);
    bool AdmitAnswer(Host* host, uint16_t port, uint32_t queryId, int totalLimit, int perPortLimit);
    // A value the cache host sent (its '4' probe answer, 'R', 'S'): above 1800 it becomes the
    // modulus of the report chance.
    void SetReportModulus(uint32_t modulus);

    // Walks the recent list front to back.
    template <class F>
    void ForEachRecent(F&& fn) const {
        for (const Host* h = m_recentHead; h; h = h->recentNext) fn(*h);
    }
    HostRecord RecordOf(const Host& host) const;
    size_t RecentCount() const { return m_recentCount; }
    size_t HostCount() const { return m_hostCount; }

    // The query's state, for the engine's display and the tests.
    bool QueryInProgress() const { return m_queryInProgress; }
    size_t Cursor() const { return m_cursor; }
    uint32_t CacheHostIp() const { return m_cacheHostIp; }
    uint16_t CacheHostUdpPort() const { return m_cacheHostUdp; }
    uint16_t CacheHostTcpPort() const { return m_cacheHostTcp; }
    uint32_t ReportModulus() const { return m_reportModulus; }
    char PendingReport() const { return m_pendingReport; }

  private:
    struct BootstrapEntry {
        std::string text;  // "host:port1:port2"
        std::optional<uint64_t> lastTried;
        // Its last try ended, and no cache host answered since.
        bool unanswered = false;
    };

    void ReadBootstrapEntries();
    void AbandonQuery();
    Host* NewHost();
    void DeleteHost(Host* host);
    void DeleteAllHosts();
    bool Expired(const Host& host, uint64_t now) const;
    // The host a record from a peer names (made when missing), or null when it may not enter.
    Host* AcceptRecord(const HostRecord& record);
    Host* Write(Host* host, const HostRecord& record, bool cacheHost, int16_t bootstrapIndex);
    void Age();
    void Sweep();
    void ReportChance();
    // The walk of the routed-request history (expired records go on the way); id null checks
    // no repeat.
    static RoutedRefusal CheckRoutedRequest(Host::Histories& histories, const uint32_t* id,
                                            uint32_t classValue, uint64_t slackMs);
    void AnnouncementChance();
    void ClearCacheHost();
    void RestartReports();
    void EndQuery();
    // The try of the entry last started is over without an answer.
    void EndTryUnanswered();
    // The cache host the last query found is still on the recent list, not asked yet.
    bool FoundCacheHostWaits();
    void RecordCacheHost(uint32_t ipNet, int16_t bootstrapIndex, uint16_t udpPort);

    IHostCacheOwner& m_owner;
    // Made with the first host: a client that never joins the network keeps none.
    std::unique_ptr<Host*[]> m_buckets;
    size_t m_hostCount = 0;
    Host* m_recentHead = nullptr;
    size_t m_recentCount = 0;
    uint16_t m_sweep = 0;
    uint64_t m_lastAgeing = 0;
    uint64_t m_lastAnnouncement = 0;

    std::vector<BootstrapEntry> m_entries;
    int m_region = 0;
    size_t m_cursor = 0;
    std::unique_ptr<CHostCacheQuery> m_query;
    bool m_queryInProgress = false;
    // The entry whose try has not ended: its query runs, or the cache host it found may still
    // be asked.
    std::optional<size_t> m_openTry;

    uint32_t m_cacheHostIp = 0;
    uint16_t m_cacheHostUdp = 0;
    uint16_t m_cacheHostTcp = 0;
    int16_t m_cacheHostIndex = Host::kNoBootstrapIndex;

    uint32_t m_reportModulus = kDefaultReportModulus;
    uint64_t m_lastReport = 0;
    char m_pendingReport = 0;
    uint8_t m_ourToken[kDatagramTokenSize] = {};
    uint8_t m_theirToken[kDatagramTokenSize] = {};

    // Hosts come from blocks of this many, so a host costs no allocation of its own.
    static constexpr size_t kHostsPerBlock = 1024;
    std::vector<std::unique_ptr<Host[]>> m_blocks;
    Host* m_free = nullptr;
};

// The bootstrap list's order (exposed for its test): random order within positions 1..3, 4 in
// place, random order within 5..9, and within 10 onwards (1-based positions).
void ShuffleBootstrapGroups(std::vector<std::string>& entries);

// The entries of a "ZOLP_CacheHosts" text: its words between blanks, tabs and line breaks.
std::vector<std::string_view> SplitCacheHostEntries(std::string_view text);
// What keeps an entry off the bootstrap list; an entry is "host:UDP port:TCP port" with a host
// holding no ':', two ports of 1 to 65535, at most kMaxBootstrapEntryBytes in all.
enum class CacheHostEntryFault {
    None,
    TooLong,
    MissingField,  // fewer than three fields
    ExtraField,    // more than three
    EmptyHost,
    BadUdpPort,
    BadTcpPort,
};
CacheHostEntryFault CheckCacheHostEntry(std::string_view entry);
