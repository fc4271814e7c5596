/*
 * Keeps the hosts heard of on the peer network and limits what each may send. Hosts live in blocks
 * and are found through a hash table by address; those entered lately are also on the recent list,
 * newest first, from which PickRecent hands them out. When that list is empty, QueryStep looks up
 * a cache host from the bootstrap entries and RecordCacheHost puts it on the list. Histories kept
 * per host hold back floods of routed requests and answers. Tick has to be called regularly: it
 * ages the list, sweeps out expired hosts and, on a primary, may send reports and announcements.
 */
#include "peernet/HostCache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "core/ByteReader.h"
#include "core/Services.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/NetText.h"
#include "peernet/HostCacheQuery.h"
#include "platform/Clock.h"

namespace {

constexpr uint8_t kMaxCapacity = 4;
constexpr uint8_t kMaxLevel = 10;
constexpr uint32_t kLowestModulus = 1800;
constexpr int kReportPriority = 0;
constexpr size_t kReportAnswerSize = 1 + 2 * kDatagramTokenSize + 4;  // 'R'/'S'

// Routed-request floods: the windows (ms) and how many records each may hold.
struct RequestWindow {
    uint64_t ms;
    int limit;
};
constexpr RequestWindow kRequestWindows[] = {
    {600000, 180}, {300000, 110}, {120000, 50}, {60000, 30}};
constexpr uint64_t kSameClassWindowMs = 60000;
constexpr uint64_t kMinuteMs = 60000;
constexpr uint32_t kSearchClass = 'N';
constexpr int kSameClassLimit = 3;
constexpr int kSameSearchLimit = 5;
constexpr uint64_t kAnswerWindowMs = 120000;

// The modulus of the announcement chance by the whole seconds since the last one: the longer the
// pause, the likelier the next.
struct AnnouncementStep {
    uint64_t below;
    uint32_t modulus;
};
// The first step whose bound lies above the pause applies, so the bounds must ascend: 97 seconds
// is not below 95 but below 100 and gives 4000000.
constexpr AnnouncementStep kAnnouncementSteps[] = {
    {65, 50000000}, {75, 25000000}, {85, 12500000}, {95, 5000000}, {100, 4000000}, {110, 2000000},
    {120, 1000000}, {130, 500000},  {150, 100000},  {180, 50000},  {190, 40000},   {200, 30000},
    {210, 20000},   {220, 10000},   {230, 8000},    {240, 5000},   {250, 4000},    {260, 3000},
};
constexpr uint64_t kAnnouncementPauseSeconds = 55;
constexpr uint32_t kLastAnnouncementModulus = 2000;
constexpr size_t kAnnouncementMinRecent = 400;

// Folds the address to 16 bits, so the table needs 65536 slots: 0x01020304 gives 0x0102 ^ 0x0304 =
// 0x0206.
size_t BucketOf(uint32_t ip) {
    return ((ip >> 16) ^ ip) & 0xFFFF;
}

uint32_t RandomWithTick() {
    return Random32() + static_cast<uint32_t>(platform::NowMs());
}

uint32_t RandomBelow(uint32_t n) {
    return Random32() % n;
}

void ShuffleRange(std::vector<std::string>& v, size_t first, size_t end) {
    end = std::min(end, v.size());
    // Walks from the back and swaps each place with a random one at or before it. A range of fewer
    // than two entries, or one that starts past the end, is left alone, so RandomBelow is not
    // called with 0.
    for (size_t i = end; i > first + 1; --i) {
        size_t j = first + RandomBelow(static_cast<uint32_t>(i - first));
        std::swap(v[i - 1], v[j]);
    }
}

}  // namespace

void ShuffleBootstrapGroups(std::vector<std::string>& entries) {
    ShuffleRange(entries, 0, 3);
    ShuffleRange(entries, 4, 9);
    ShuffleRange(entries, 9, entries.size());
}

std::vector<std::string_view> SplitCacheHostEntries(std::string_view text) {
    return SplitWords(text);
}

// Splits from the right: "a:1000:2000" has its colons at 1 and 6, which leaves host a, UDP port
// 1000 and TCP port 2000. A colon inside the host counts as an extra field.
CacheHostEntryFault CheckCacheHostEntry(std::string_view e) {
    if (e.size() > CHostCache::kMaxBootstrapEntryBytes) return CacheHostEntryFault::TooLong;
    const size_t second = e.rfind(':');
    // A colon at position 0 ends the check here, since second - 1 would wrap around below.
    if (second == std::string_view::npos || second == 0) return CacheHostEntryFault::MissingField;
    const size_t first = e.rfind(':', second - 1);
    if (first == std::string_view::npos) return CacheHostEntryFault::MissingField;
    if (e.substr(0, first).find(':') != std::string_view::npos)
        return CacheHostEntryFault::ExtraField;
    if (first == 0) return CacheHostEntryFault::EmptyHost;
    uint16_t port = 0;
    if (!ParsePort(e.substr(first + 1, second - first - 1), port))
        return CacheHostEntryFault::BadUdpPort;
    if (!ParsePort(e.substr(second + 1), port)) return CacheHostEntryFault::BadTcpPort;
    return CacheHostEntryFault::None;
}

CHostCache::CHostCache(IHostCacheOwner& owner) : m_owner(owner) {
    BuildBootstrapList();
}

CHostCache::~CHostCache() {
    // The query was given a reference to this cache, so it goes before the hosts.
    m_query.reset();
    DeleteAllHosts();
}

// --- hosts ---------------------------------------------------------------------------------

Host* CHostCache::NewHost() {
    // Hosts come from blocks that are freed only together, in DeleteAllHosts; until then an unused
    // host waits on the free list, chained through bucketNext.
    if (!m_free) {
        std::unique_ptr<Host[]> block(new (std::nothrow) Host[kHostsPerBlock]);
        if (!block) return nullptr;
        for (size_t i = kHostsPerBlock; i-- > 0;) {
            block[i].bucketNext = m_free;
            m_free = &block[i];
        }
        m_blocks.push_back(std::move(block));
    }
    Host* h = m_free;
    m_free = h->bucketNext;
    h->bucketNext = nullptr;
    ++m_hostCount;
    return h;
}

// The caller must have unlinked h from its bucket first, because bucketNext is reused here for the
// free list.
void CHostCache::DeleteHost(Host* h) {
    // Must come before the reset below, which wipes the links the removal needs.
    RemoveFromRecent(h);
    *h = Host{};
    h->bucketNext = m_free;
    m_free = h;
    --m_hostCount;
}

void CHostCache::DeleteAllHosts() {
    m_recentHead = nullptr;
    m_recentCount = 0;
    m_buckets.reset();
    m_free = nullptr;
    m_blocks.clear();
    m_hostCount = 0;
}

// The latest of three times counts: last heard, last request, last answer. A host that keeps
// sending requests is thus not forgotten together with the histories that limit it. Only the front
// records are looked at, as new ones are pushed there.
bool CHostCache::Expired(const Host& h, uint64_t now) const {
    uint64_t newest = h.lastHeard;
    if (h.histories) {
        if (!h.histories->requests.empty())
            newest = std::max(newest, h.histories->requests.front().lastSeen);
        if (!h.histories->answers.empty())
            newest = std::max(newest, h.histories->answers.front().time);
    }
    return newest + kExpiryMs < now;
}

// Returns the host of an address; unless lookupOnly is set, a missing one is created, off the
// recent list, and null then means that memory ran out. The walk goes on to the end of the chain
// after a match and deletes expired hosts as it passes, so a call can end the life of other hosts
// in the same bucket.
Host* CHostCache::Find(uint32_t ipNet, bool lookupOnly) {
    if (!m_buckets) {
        if (lookupOnly) return nullptr;
        m_buckets.reset(new (std::nothrow) Host*[kBucketCount]());
        if (!m_buckets) return nullptr;
    }
    uint64_t now = platform::NowMs();
    Host** link = &m_buckets[BucketOf(ipNet)];
    Host* found = nullptr;
    while (Host* h = *link) {
        if (Expired(*h, now)) {
            *link = h->bucketNext;
            DeleteHost(h);
            continue;
        }
        if (h->ip == ipNet && !found) found = h;
        link = &h->bucketNext;
    }
    if (found || lookupOnly) return found;
    Host* h = NewHost();
    if (!h) return nullptr;
    h->lastHeard = now;
    h->ip = ipNet;
    Host*& head = m_buckets[BucketOf(ipNet)];
    h->bucketNext = head;
    head = h;
    return h;
}

// Enters h at the head with a fresh time and level 1, its capacities cut to 4. A host already on
// the list is left as it is, so Write has to take it off first to move it to the head and restart
// its ageing.
void CHostCache::AddToRecent(Host* h) {
    if (!h || h->OnRecentList()) return;
    h->linkCapacity = std::min(h->linkCapacity, kMaxCapacity);
    h->secondaryCapacity = std::min(h->secondaryCapacity, kMaxCapacity);
    h->lastHeard = platform::NowMs();
    h->level = 1;
    h->recentPrev = nullptr;
    h->recentNext = m_recentHead;
    if (m_recentHead) m_recentHead->recentPrev = h;
    m_recentHead = h;
    ++m_recentCount;
}

void CHostCache::RemoveFromRecent(Host* h) {
    if (!h || !h->OnRecentList()) return;
    if (h->recentPrev)
        h->recentPrev->recentNext = h->recentNext;
    else
        m_recentHead = h->recentNext;
    if (h->recentNext) h->recentNext->recentPrev = h->recentPrev;
    h->recentNext = h->recentPrev = nullptr;
    h->level = 0;
    if (m_recentCount > 0) --m_recentCount;
}

Host* CHostCache::AcceptRecord(const HostRecord& r) {
    if (!IsAcceptableHostRecord(r)) return nullptr;
    return Find(r.ip, false);
}

Host* CHostCache::Write(Host* h, const HostRecord& r, bool cacheHost, int16_t bootstrapIndex) {
    RemoveFromRecent(h);
    h->cacheHost = cacheHost;
    h->bootstrapIndex = bootstrapIndex;
    h->udpPort = r.udpPort;
    h->tcpPort = r.tcpPort;
    h->linkCapacity = r.linkCapacity;
    h->secondaryCapacity = r.secondaryCapacity;
    AddToRecent(h);
    return h;
}

Host* CHostCache::EnterRecord(const HostRecord& r, bool cacheHost) {
    Host* h = AcceptRecord(r);
    return h ? Write(h, r, cacheHost, Host::kNoBootstrapIndex) : nullptr;
}

HostRecord CHostCache::RecordOf(const Host& h) const {
    HostRecord r;
    r.ip = h.ip;
    r.udpPort = h.udpPort;
    r.tcpPort = h.tcpPort;
    r.linkCapacity = h.linkCapacity;
    r.secondaryCapacity = h.secondaryCapacity;
    // An age past 65535 seconds, a little over 18 hours, is given as 65535 instead of wrapping.
    uint64_t age = (platform::NowMs() - h.lastHeard) / 1000;
    r.ageSeconds = static_cast<uint16_t>(std::min<uint64_t>(age, 0xFFFF));
    return r;
}

// --- the recent list -----------------------------------------------------------------------

size_t CHostCache::WriteRecentRecords(uint8_t* out, size_t maxRecords, int flag) {
    size_t n = 0;
    // Flag 1 keeps hosts with link capacity, flag 2 those with secondary capacity; another value
    // filters by neither. The list is newest first, so a small buffer gets the freshest hosts.
    for (const Host* h = m_recentHead; h && n < maxRecords; h = h->recentNext) {
        if (flag == 1 && h->linkCapacity == 0) continue;
        if (flag == 2 && h->secondaryCapacity == 0) continue;
        // A cache host known only by name has no address to hand on.
        if (h->NamedCacheHost()) continue;
        EncodeHostRecord(RecordOf(*h), out + n * kHostRecordSize);
        ++n;
    }
    return n;
}

size_t CHostCache::ExportRecords(uint8_t* out, size_t max, int flag) {
    return WriteRecentRecords(out, max / kHostRecordSize, flag) * kHostRecordSize;
}

// Shares m_lastAnnouncement with the own announcements: taking one in also puts off the next one
// sent from here, and further ones are ignored until kImportPauseMs has passed.
void CHostCache::ImportRecords(const uint8_t* records, size_t length) {
    uint64_t now = platform::NowMs();
    if (now - m_lastAnnouncement < kImportPauseMs) return;
    m_lastAnnouncement = now;
    length = std::min(length, kAnnouncementBytes);
    for (size_t at = 0; at + kHostRecordSize <= length; at += kHostRecordSize) {
        HostRecord r = DecodeHostRecord(records + at);
        Host* h = AcceptRecord(r);
        // Hearsay does not refresh a host on the recent list: its time and capacities stay.
        if (h && !h->OnRecentList()) Write(h, r, false, Host::kNoBootstrapIndex);
    }
}

// Takes a random host off the recent list, so it is not picked again until a record enters it
// anew. With nothing to pick it moves the bootstrap query on and returns null; the caller has to
// ask again later.
Host* CHostCache::PickRecent() {
    if (m_recentCount == 0 || !m_recentHead) {
        QueryStep();
        return nullptr;
    }
    size_t steps = RandomWithTick() % m_recentCount;
    Host* h = m_recentHead;
    for (size_t i = 0; i < steps; ++i) h = h->recentNext ? h->recentNext : m_recentHead;
    RemoveFromRecent(h);
    return h;
}

// Each level a host climbs costs it one of each capacity, and it leaves when both are 0. With
// capacities 4 and 2 the steps come after one, two, three and four times kLevelStepMs without
// news, and the fourth removes it. A pass raises a host by one level at most.
void CHostCache::Age() {
    uint64_t now = platform::NowMs();
    size_t kept = 0;
    Host* lastKept = nullptr;
    Host* h = m_recentHead;
    while (h) {
        if (kept >= kRecentKept && m_recentCount > kRecentCutAbove && lastKept) {
            // Every later host leaves the list at once; it stays in the cache.
            lastKept->recentNext = nullptr;
            while (h) {
                Host* next = h->recentNext;
                h->recentNext = h->recentPrev = nullptr;
                h->level = 0;
                h = next;
            }
            break;
        }
        Host* next = h->recentNext;
        if (now - h->lastHeard > uint64_t{h->level} * kLevelStepMs) {
            ++h->level;
            h->linkCapacity = std::min(h->linkCapacity, kMaxCapacity);
            h->secondaryCapacity = std::min(h->secondaryCapacity, kMaxCapacity);
            if (h->linkCapacity) --h->linkCapacity;
            if (h->secondaryCapacity) --h->secondaryCapacity;
            if (h->level > kMaxLevel || (h->linkCapacity == 0 && h->secondaryCapacity == 0)) {
                RemoveFromRecent(h);
                h = next;
                continue;
            }
        }
        lastKept = h;
        ++kept;
        h = next;
    }
    // The cut above does not count down, so the total is set from the hosts kept.
    m_recentCount = kept;
}

void CHostCache::Sweep() {
    // Consecutive numbers fall into different buckets: from 0 to 65535 the bucket is the number
    // itself. The results are not used; the lookups serve the expiry that Find does on the way.
    for (size_t i = 0; i < kSweepPerTick; ++i) Find(m_sweep++, true);
}

void CHostCache::Tick() {
    uint64_t now = platform::NowMs();
    if (now - m_lastAgeing >= kAgeingPeriodMs) {
        m_lastAgeing = now;
        Age();
    }
    Sweep();
    if (!m_owner.IsPrimary()) return;
    ReportChance();
    AnnouncementChance();
}

// Draws once per tick: 5 is one remainder out of modulus, so after 57 seconds the chance is about
// 1 in 50000000, and from 260 seconds on about 1 in 2000. Since ImportRecords resets the same
// time, a received announcement makes an own one less likely for a while.
void CHostCache::AnnouncementChance() {
    uint64_t now = platform::NowMs();
    uint64_t seconds = (now - m_lastAnnouncement) / 1000;
    if (seconds < kAnnouncementPauseSeconds) return;
    uint32_t modulus = kLastAnnouncementModulus;
    for (const AnnouncementStep& s : kAnnouncementSteps) {
        if (seconds < s.below) {
            modulus = s.modulus;
            break;
        }
    }
    uint32_t r = seconds < kAnnouncementSteps[0].below ? RandomWithTick() : Random32();
    // A draw won with fewer than 400 recent hosts is lost, and the pause keeps growing.
    if (r % modulus != 5 || m_recentCount < kAnnouncementMinRecent) return;
    m_lastAnnouncement = now;
    uint8_t records[kAnnouncementBytes];
    size_t n = ExportRecords(records, sizeof records, 0);
    m_owner.SendHostAnnouncement(records, n);
}

// --- histories -----------------------------------------------------------------------------

namespace {
Host::Histories* HistoriesOf(Host& host) {
    if (!host.histories) host.histories.reset(new (std::nothrow) Host::Histories);
    return host.histories.get();
}

// The first record no longer seen for the expiry time ends the history: it and every older one
// go.
void DropExpiredRequests(std::forward_list<Host::RoutedRequest>& list, uint64_t now) {
    for (auto prev = list.before_begin(), it = list.begin(); it != list.end(); prev = it++) {
        if (it->lastSeen + CHostCache::kExpiryMs < now) {
            list.erase_after(prev, list.end());
            return;
        }
    }
}
}  // namespace

// Walks the records from newest to oldest and stops at the first rule that refuses. A repeated id
// refreshes lastSeen but not firstSeen, so repeats keep the id known without counting as new
// requests in the windows. With id null the repeat test is left out.
RoutedRefusal CHostCache::CheckRoutedRequest(Host::Histories& histories, const uint32_t* id,
                                             uint32_t classValue, uint64_t slackMs) {
    auto& list = histories.requests;
    const uint64_t now = platform::NowMs();
    int sameClass = 0;
    int inWindow[std::size(kRequestWindows)] = {};
    const int classLimit = classValue == kSearchClass ? kSameSearchLimit : kSameClassLimit;
    // Within the window, counting the slack: a record is taken as that much younger.
    const auto within = [now, slackMs](uint64_t firstSeen, uint64_t windowMs) {
        // With a slack of 5000 ms, a record 63 seconds old still counts in the one-minute window.
        return now - firstSeen <= windowMs + slackMs;
    };
    for (auto prev = list.before_begin(), it = list.begin(); it != list.end(); prev = it++) {
        if (it->lastSeen + kExpiryMs < now) {
            list.erase_after(prev, list.end());
            break;
        }
        if (id && it->id == *id) {
            it->lastSeen = now;
            return {RoutedRefusal::Rule::Repeat, 0};
        }
        // Without slack, three records of the class within a minute refuse the fourth request;
        // class 'N' is allowed five, and the sixth is refused.
        if (it->classValue == classValue && within(it->firstSeen, kSameClassWindowMs) &&
            ++sameClass >= classLimit)
            return {RoutedRefusal::Rule::SameClass, classLimit};
        for (size_t w = 0; w < std::size(kRequestWindows); ++w)
            if (within(it->firstSeen, kRequestWindows[w].ms)) ++inWindow[w];
    }
    for (size_t w = 0; w < std::size(kRequestWindows); ++w) {
        const RequestWindow& window = kRequestWindows[w];
        // The refusal names its limit per minute: 110 in 300000 ms gives 110 * 60000 / 300000 =
        // 22.
        if (inWindow[w] > window.limit)
            return {RoutedRefusal::Rule::Rate,
                    static_cast<int>(window.limit * kMinuteMs / window.ms)};
    }
    return {};
}

bool CHostCache::AdmitRoutedRequest(Host* host, uint32_t id, uint32_t classValue) {
    if (!host) return false;
    Host::Histories* histories = HistoriesOf(*host);
    if (!histories) return true;  // nothing to refuse by, and nothing to note it in
    if (CheckRoutedRequest(*histories, &id, classValue, 0).rule != RoutedRefusal::Rule::None)
        return false;
    const uint64_t now = platform::NowMs();
    // Only admitted requests are noted, so refused ones do not fill the windows further.
    histories->requests.push_front({id, classValue, now, now});
    return true;
}

// Asks ahead without an id and without noting a request; slackMs lets old records count longer,
// which makes the answer stricter. A null host is not refused.
RoutedRefusal CHostCache::WouldRefuseRoutedRequest(Host* host, uint32_t classValue,
                                                   uint64_t slackMs) {
    Host::Histories* histories = host ? HistoriesOf(*host) : nullptr;
    if (!histories) return {};
    return CheckRoutedRequest(*histories, nullptr, classValue, slackMs);
}

// Notes a request without testing it, so expired records, which the check would otherwise drop,
// are dropped here.
void CHostCache::NoteRoutedRequest(Host* host, uint32_t id, uint32_t classValue) {
    Host::Histories* histories = host ? HistoriesOf(*host) : nullptr;
    if (!histories) return;
    const uint64_t now = platform::NowMs();
    DropExpiredRequests(histories->requests, now);
    histories->requests.push_front({id, classValue, now, now});
}

bool CHostCache::AdmitAnswer(Host* host, uint16_t port, uint32_t queryId, int totalLimit,
                             int perPortLimit) {
    if (!host) return false;
    Host::Histories* histories = HistoriesOf(*host);
    if (!histories) return true;  // nothing to refuse by, and nothing to note it in
    auto& list = histories->answers;
    uint64_t now = platform::NowMs();
    int total = 0;
    int perPort = 0;
    // Each pair of query id and port has one record, whose count rises with further answers while
    // its time stays that of the first. Times therefore fall from front to back, and the first
    // record older than two minutes ends the list.
    for (auto prev = list.before_begin(), it = list.begin(); it != list.end(); prev = it++) {
        if (now - it->time > kAnswerWindowMs) {
            list.erase_after(prev, list.end());
            break;
        }
        if (it->queryId != queryId) continue;
        total += it->count;
        if (it->port == port) {
            perPort += it->count;
            if (it->count < 255) ++it->count;
        }
    }
    if (total > totalLimit || perPort > perPortLimit) return false;
    if (perPort != 0) return true;
    list.push_front({queryId, port, 1, now});
    return true;
}

// --- the bootstrap list and the query ------------------------------------------------------

void CHostCache::AbandonQuery() {
    m_query.reset();
    m_queryInProgress = false;
    ClearCacheHost();
    RestartReports();
}

// Starts from nothing: the hosts go too, while ReloadBootstrapList keeps them. Both time stamps
// start at now, so the first ageing and the first announcement wait their pause.
void CHostCache::BuildBootstrapList() {
    AbandonQuery();
    m_cursor = 0;
    DeleteAllHosts();
    m_lastAnnouncement = platform::NowMs();
    m_lastAgeing = platform::NowMs();
    ReadBootstrapEntries();
}

void CHostCache::ReloadBootstrapList() {
    AbandonQuery();
    m_cursor = 0;
    // A cache host known by name holds the index of the entry that named it.
    if (Host* named = Find(0, true); named && named->NamedCacheHost()) {
        // The host outlives the old entries, so its index is cleared before they change; a stale
        // one could point at another entry.
        RemoveFromRecent(named);
        named->cacheHost = false;
        named->bootstrapIndex = Host::kNoBootstrapIndex;
    }
    ReadBootstrapEntries();
}

void CHostCache::ReadBootstrapEntries() {
    m_entries.clear();
    // m_openTry is an index into m_entries and means nothing once they are cleared.
    m_openTry.reset();
    // The region only picks among built-in names, and none are built in; it is read so that the
    // setting keeps its meaning where such names exist.
    int32_t location = ReadSetting(kLocation);
    m_region = location >= 1 && location <= 5 ? location : 0;

    std::vector<std::string> texts;
    const char* setting = ReadSetting(kCacheHosts);
    for (std::string_view e : SplitCacheHostEntries(setting ? setting : "")) {
        // The limit counts well-formed entries only and applies before the shuffle, so the first
        // ones in the setting are kept.
        if (texts.size() == kMaxBootstrapEntries) break;
        if (CheckCacheHostEntry(e) == CacheHostEntryFault::None) texts.emplace_back(e);
    }
    ShuffleBootstrapGroups(texts);
    for (std::string& t : texts) m_entries.push_back({std::move(t), std::nullopt});
}

const char* CHostCache::GetBootstrapEntry(size_t index) const {
    return index < m_entries.size() ? m_entries[index].text.c_str() : nullptr;
}

void CHostCache::ClearCacheHost() {
    m_cacheHostIp = 0;
    m_cacheHostUdp = 0;
    m_cacheHostTcp = 0;
    m_cacheHostIndex = Host::kNoBootstrapIndex;
}

// The report state after a query starts or ends: the first report waits its full pause.
void CHostCache::RestartReports() {
    m_reportModulus = kDefaultReportModulus;
    m_pendingReport = 0;
    m_lastReport = platform::NowMs();
}

void CHostCache::EndTryUnanswered() {
    if (m_openTry && *m_openTry < m_entries.size()) m_entries[*m_openTry].unanswered = true;
    m_openTry.reset();
}

// A cache host known by name is stored under address 0, so the index tells it from no cache host
// at all. Once PickRecent has taken the host off the list, it no longer waits.
bool CHostCache::FoundCacheHostWaits() {
    if (m_cacheHostIp == 0 && m_cacheHostIndex == Host::kNoBootstrapIndex) return false;
    const Host* h = Find(m_cacheHostIp, true);
    return h && h->cacheHost && h->OnRecentList();
}

// One answer clears the marks of all entries, so NoCacheHostAnswers turns true again only after
// each has failed anew.
void CHostCache::NoteCacheHostAnswer() {
    m_openTry.reset();
    for (BootstrapEntry& e : m_entries) e.unanswered = false;
}

bool CHostCache::NoCacheHostAnswers() const {
    // all_of is true for an empty list, hence the separate test.
    return !m_entries.empty() &&
           std::ranges::all_of(m_entries, [](const BootstrapEntry& e) { return e.unanswered; });
}

void CHostCache::EndQuery() {
    EndTryUnanswered();
    ClearCacheHost();
    m_queryInProgress = false;
    RestartReports();
    if (!m_entries.empty()) m_cursor = (m_cursor + 1) % m_entries.size();
}

// Does one step per call: ends an overdue query or starts another. An entry tried less than
// kEntryRestMs ago is not tried again yet, so a call may start nothing.
void CHostCache::QueryStep() {
    if (m_entries.empty()) return;
    m_cursor %= m_entries.size();
    uint64_t now = platform::NowMs();
    if (m_queryInProgress) {
        if (now - m_entries[m_cursor].lastTried.value_or(0) >= kQueryAbortMs) {
            if (m_query) m_query->Abort();
            EndQuery();
        }
        return;
    }
    // Without the socket manager (a test of the engine alone) no lookup can run.
    if (m_owner.LinkBusyWithCacheHost() || !services().socketManager) return;
    // A step is asked for when nothing is left to try and nobody talks to a cache host: the cache
    // host the last query found, unless it still waits to be asked, was tried and did not answer.
    if (!FoundCacheHostWaits()) EndTryUnanswered();
    m_cursor = (m_cursor + 1) % m_entries.size();
    BootstrapEntry& e = m_entries[m_cursor];
    if (e.lastTried && now - *e.lastTried < kEntryRestMs) return;
    e.lastTried = now;
    m_openTry = m_cursor;
    // Has to come before ParsePort below, since it zeroes the TCP port stored there.
    ClearCacheHost();
    RestartReports();
    // Set before Start, because the result callbacks ignore what arrives while no query is in
    // progress.
    m_queryInProgress = true;
    // The list holds only whole entries: "host:port1" and the TCP port behind it.
    std::string_view text = e.text;
    // "a:1000:2000" is cut at the last colon: "a:1000" goes to the query, and 2000 is kept as the
    // TCP port.
    size_t colon = text.rfind(':');
    ParsePort(text.substr(colon + 1), m_cacheHostTcp);
    if (!m_query) m_query = std::make_unique<CHostCacheQuery>(*this);
    m_query->Start(text.substr(0, colon), m_cursor);
}

void CHostCache::OnCacheHostResolved(uint32_t ipNet, uint16_t port) {
    if (m_entries.empty() || !m_queryInProgress) return;
    if (ipNet == 0 || port == 0) {
        EndQuery();
        return;
    }
    RecordCacheHost(ipNet, Host::kNoBootstrapIndex, port);
}

void CHostCache::OnCacheHostNamed(size_t entryIndex, uint16_t port) {
    if (m_entries.empty() || !m_queryInProgress) return;
    if (entryIndex >= m_entries.size() || port == 0) {
        EndQuery();
        return;
    }
    RecordCacheHost(0, static_cast<int16_t>(entryIndex), port);
}

void CHostCache::OnCacheHostQueryFailed() {
    if (m_queryInProgress) EndQuery();
}

// Turns the lookup result into a host on the recent list, from which PickRecent can take it. The
// try stays open, as finding the address is not yet an answer. A refused record, or no memory for
// it, ends the query like a failed lookup.
void CHostCache::RecordCacheHost(uint32_t ipNet, int16_t bootstrapIndex, uint16_t udpPort) {
    HostRecord r;
    r.ip = ipNet;
    r.udpPort = udpPort;
    r.tcpPort = m_cacheHostTcp;
    Host* h = nullptr;
    if (bootstrapIndex == Host::kNoBootstrapIndex) {
        // An address a name server gave goes through the same gate as a peer's.
        h = EnterRecord(r, true);
    } else if (Host* named = Find(0, false)) {
        h = Write(named, r, true, bootstrapIndex);
    }
    if (!h) {
        EndQuery();
        return;
    }
    m_cacheHostIp = ipNet;
    m_cacheHostUdp = udpPort;
    m_cacheHostIndex = bootstrapIndex;
    m_queryInProgress = false;
    RestartReports();
}

// --- reports to the cache host -------------------------------------------------------------

void CHostCache::SetReportModulus(uint32_t modulus) {
    // Values up to 1800 leave the old modulus in place, so a 0 from the cache host cannot reach
    // the division in ReportChance.
    if (modulus > kLowestModulus) m_reportModulus = modulus;
}

void CHostCache::ReportChance() {
    uint64_t now = platform::NowMs();
    // About one tick in m_reportModulus wins the draw; a win during the pause is lost, not saved
    // up.
    if (RandomWithTick() % m_reportModulus != 5) return;
    // A cache host reached through the proxy by name has no address to send to.
    if (now - m_lastReport < kReportPauseMs || m_cacheHostIp == 0 || m_cacheHostUdp == 0) return;
    m_lastReport = now;
    // A new token for each report ties the answer to it: OnDatagram ignores one that carries
    // another token.
    MakeDatagramToken(m_ourToken);
    uint8_t q[1 + kDatagramTokenSize] = {'Q'};
    std::memcpy(q + 1, m_ourToken, kDatagramTokenSize);
    m_pendingReport = 'Q';
    m_owner.SendDatagram(kReportPriority, m_cacheHostIp, m_cacheHostUdp, q, sizeof q);
}

// Returns true when the datagram belongs to the report exchange, even if it is then ignored, and
// false when it is not from the cache host or of another type. 'R' ends the exchange; 'S' is
// answered with 'T', which carries both tokens and recent hosts.
bool CHostCache::OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n) {
    if (n == 0 || (p[0] != 'R' && p[0] != 'S')) return false;
    if (m_cacheHostIp == 0 || ipNet != m_cacheHostIp || port != m_cacheHostUdp) return false;
    if (n != kReportAnswerSize || m_pendingReport != 'Q') return true;
    ByteReader in(p, n);
    char kind = static_cast<char>(in.U8());
    auto ours = in.Bytes(kDatagramTokenSize);
    auto theirs = in.Bytes(kDatagramTokenSize);
    uint32_t value = in.U32Le();
    if (!in.Ok() || std::memcmp(ours.data(), m_ourToken, kDatagramTokenSize) != 0 ||
        !CheckDatagramToken(theirs.data()))
        return true;
    SetReportModulus(value);
    NoteCacheHostAnswer();
    if (kind == 'S') {
        m_pendingReport = 'T';
        std::memcpy(m_theirToken, theirs.data(), kDatagramTokenSize);
        uint8_t t[1 + 2 * kDatagramTokenSize + kReportRecordBytes] = {'T'};
        std::memcpy(t + 1, m_ourToken, kDatagramTokenSize);
        std::memcpy(t + 1 + kDatagramTokenSize, m_theirToken, kDatagramTokenSize);
        size_t records = ExportRecords(t + 1 + 2 * kDatagramTokenSize, kReportRecordBytes, 0);
        m_owner.SendDatagram(kReportPriority, m_cacheHostIp, m_cacheHostUdp, t,
                             1 + 2 * kDatagramTokenSize + records);
    }
    // From here on a second answer to the same 'Q' has no effect.
    m_pendingReport = 0;
    return true;
}
