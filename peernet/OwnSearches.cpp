/*
 * Runs this user's own searches and brings their results and waiting states to the search window.
 * A secondary hands a search to its uplink; a primary builds a routed packet, sends it over its
 * links and also queues it in its own index. The table m_searches ties each routed id to the
 * window's search id, so later holds, releases and result datagrams find their search; a result
 * whose routed id is not in it is offered to the secondaries instead.
 */
#include "peernet/OwnSearches.h"

#include <algorithm>
#include <memory>

#include "core/ByteWriter.h"
#include "core/ContentHash.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "net/SearchResult.h"
#include "peernet/HostCache.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/ResultDatagram.h"
#include "peernet/SecondaryRegistry.h"
#include "platform/Clock.h"

namespace {

constexpr std::string_view kHashPrefix = "HASH>";
// The longest body a link carries in one frame.
constexpr size_t kMaxSearchBody = 3982;

// The four words of the content hash a hash search text names; false for any other text of that
// length and prefix.
bool ParseHashSearchText(std::string_view text, ContentHash& hash) {
    // The caller has already matched the prefix, so the text is long enough for this substr.
    std::string_view digits = text.substr(kHashPrefix.size());
    if (digits.size() != 32) return false;
    // A first half of zeros alone is refused, whatever the second half holds.
    if (digits.substr(0, 16) == std::string_view("0000000000000000")) return false;
    for (size_t i = 0; i < 16; ++i)
        if (HexDigitValue(digits[i], true) < 0) return false;
    // Word k comes from the digits 8k to 8k+7, so word 1 is read from digits 8 to 15.
    for (int k = 0; k < 4; ++k) {
        uint32_t word = 0;
        if (!ParseHexU32(digits.substr(8 * static_cast<size_t>(k), 8), word)) return false;
        hash.SetWord(k, word);
    }
    return true;
}

// Only bits 0-7 and 16-23 of the filter go into the body: 0x00120034 becomes 34 12. A secondary's
// uplink is given the whole filter instead.
void AppendFilterBytes(std::vector<uint8_t>& body, uint32_t filter) {
    body.push_back(static_cast<uint8_t>(filter));
    body.push_back(static_cast<uint8_t>(filter >> 16));
}

// What the search window is told of a search the links hold back.
SearchStatus StatusOf(const RoutedRefusal& why) {
    switch (why.rule) {
        case RoutedRefusal::Rule::SameClass:
            return {SearchStatus::Wait::Alike, why.perMinute};
        case RoutedRefusal::Rule::Rate:
            return {SearchStatus::Wait::Rate, why.perMinute};
        case RoutedRefusal::Rule::Repeat:  // an own packet is never a repeat of another
        case RoutedRefusal::Rule::None:
            break;
    }
    // The empty status is also what OnRoutedReleased delivers once a search no longer waits.
    return {};
}

}  // namespace

void COwnSearches::Search(uint32_t searchId, uint32_t filter, std::string_view text1,
                          std::string_view text2) {
    if (!m_ctx.running) return;
    // A text2 of this size and prefix is taken as a hash search and text1 is ignored. If its
    // digits do not parse, the search is dropped, not tried as keywords.
    if (text2.size() == kHashTextSize && text2.starts_with(kHashPrefix)) {
        ContentHash hash{};
        if (!ParseHashSearchText(text2, hash)) return;
        if (!m_ctx.primary) {
            if (m_ctx.uplink) m_ctx.uplink->SendHashSearch(searchId, filter, hash.bytes);
            return;
        }
        std::vector<uint8_t> body{'U'};
        AppendFilterBytes(body, filter);
        body.insert(body.end(), hash.bytes, hash.bytes + sizeof hash.bytes);
        SearchAsPrimary(searchId, body);
        return;
    }
    if (text1.empty() && text2.empty()) return;
    if (!m_ctx.primary) {
        if (m_ctx.uplink) m_ctx.uplink->SendKeywordSearch(searchId, filter, text1, text2);
        return;
    }
    std::vector<uint8_t> body{'S'};
    AppendFilterBytes(body, filter);
    ByteWriter w(body);
    // An empty text is left out altogether, so a body with one text does not tell which of the two
    // it was.
    if (!text1.empty()) w.CText(text1);
    if (!text2.empty()) w.CText(text2);
    // The type byte and two filter bytes count too, which leaves 3979 bytes for the texts and
    // their NULs. A longer search is dropped without a status.
    if (body.size() > kMaxSearchBody) return;
    SearchAsPrimary(searchId, body);
}

// The packet begins with kRoutedHeaderSize zero bytes kept free for the routed header, and the
// body follows. A routed id of 0 ends the search here: nothing is recorded and the own index is
// not asked.
void COwnSearches::SearchAsPrimary(uint32_t searchId, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> packet(kRoutedHeaderSize);
    packet.insert(packet.end(), body.begin(), body.end());
    const uint32_t routedId = m_ctx.SendRouted(packet.data(), packet.size());
    if (routedId == 0) return;
    Record(searchId, routedId);
    // Asked only after Record, because OnRoutedHeld can match a hold to its search only once the
    // routed id is in the table.
    if (const RoutedRefusal* why = m_ctx.links ? m_ctx.links->HeldReason(routedId) : nullptr)
        DeliverStatus(searchId, StatusOf(*why));
    // The own index answers too (secondaries' files: the own ones are never offered to their
    // owner); its results come back to the own address.
    const uint8_t* query = packet.data() + kRoutedHeaderSize + 1;
    const size_t queryLength = packet.size() - kRoutedHeaderSize - 1;
    CPeerSearchEngine& search = *m_ctx.search;
    const uint16_t own = m_ctx.userIdSuffix;
    if (body[0] == 'U') {
        search.QueueHashSearch(own, m_ctx.GetOwnIp(), m_ctx.GetOwnPort(), routedId, false, query);
    } else {
        search.QueueKeywordSearch(own, m_ctx.GetOwnIp(), m_ctx.GetOwnPort(), routedId, false, query,
                                  queryLength);
    }
}

void COwnSearches::Record(uint32_t searchId, uint32_t routedId) {
    // The search pushed out gets no more results: if it still waits, it never leaves.
    if (m_count == kSlots && m_ctx.links) m_ctx.links->Withdraw(m_searches.back().routedId);
    // Shifts every entry one place back, dropping the last, so the newest is at index 0 and, in a
    // full table, back() is the oldest. The withdrawal above relies on that order and must come
    // before the shift.
    std::move_backward(m_searches.begin(), m_searches.end() - 1, m_searches.end());
    m_searches[0] = {platform::NowMs(), searchId, routedId};
    m_count = std::min(m_count + 1, kSlots);
}

// Looks only at the first m_count entries; searchId is left untouched when nothing matches.
bool COwnSearches::Find(uint32_t routedId, uint32_t& searchId) const {
    for (size_t i = 0; i < m_count; ++i) {
        if (m_searches[i].routedId == routedId) {
            searchId = m_searches[i].searchId;
            return true;
        }
    }
    return false;
}

void COwnSearches::Cancel(uint32_t searchId) {
    if (!m_ctx.running) return;
    if (!m_ctx.primary) {
        if (m_ctx.uplink) m_ctx.uplink->CancelSearch(searchId);
        return;
    }
    if (!m_ctx.links) return;
    // The loop does not stop at the first match, so every recorded packet of this search id is
    // withdrawn. The entries stay in the table, and results that still arrive are delivered.
    for (size_t i = 0; i < m_count; ++i)
        if (m_searches[i].searchId == searchId) m_ctx.links->Withdraw(m_searches[i].routedId);
}

void COwnSearches::OnRoutedHeld(uint32_t routedId, const RoutedRefusal& why) {
    uint32_t searchId = 0;
    // A routed id that is not in the table, such as one already pushed out, is passed over
    // silently.
    if (Find(routedId, searchId)) DeliverStatus(searchId, StatusOf(why));
}

void COwnSearches::OnRoutedReleased(uint32_t routedId) {
    uint32_t searchId = 0;
    if (Find(routedId, searchId)) DeliverStatus(searchId, {});
}

void COwnSearches::DeliverStatus(uint32_t searchId, const SearchStatus& status) {
    if (IMasterDelivery* delivery = services().masterDelivery)
        delivery->DeliverSearchStatus(searchId, status);
}

void COwnSearches::OnResultDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) {
    if (!m_ctx.running) return;
    const uint32_t routedId = ResultRoutedId(data, n);
    CHostCache& cache = *m_ctx.hostCache;
    Host* host = cache.Find(ipNet, false);
    // A datagram counts only if its sender is already in the host cache and within the limits per
    // host and per port. This is settled before the search is looked up, so results for
    // secondaries are held to the same limits.
    if (!host || !cache.AdmitAnswer(host, port, routedId, kResultsPerHost, kResultsPerPort)) return;
    uint32_t searchId = 0;
    if (Find(routedId, searchId)) {
        DeliverResult(data, n, ipNet, port, searchId);
    } else {
        // The datagram goes on unparsed and the reply's searchId stays 0, as this table knows only
        // the own searches.
        m_ctx.secondaries->DeliverSearchResult({.ip = ipNet, .port = port, .datagram = {data, n}});
    }
}

void COwnSearches::DeliverResult(const uint8_t* datagram, size_t length, uint32_t ip, uint16_t port,
                                 uint32_t searchId) {
    std::unique_ptr<SearchResult> result = ParseResultDatagram(datagram, length, ip, port);
    // A datagram that does not parse is dropped, though AdmitAnswer has already passed it.
    if (!result) return;
    if (IMasterDelivery* delivery = services().masterDelivery)
        delivery->DeliverSearchResult(searchId, std::move(result));
}
