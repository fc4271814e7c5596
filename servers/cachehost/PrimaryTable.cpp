/*
 * Keeps heard primaries in a bounded table and pinned ones in a plain list, and merges the two in
 * Freshest.
 */
#include "servers/cachehost/PrimaryTable.h"

#include <algorithm>

#include "platform/Clock.h"

CPrimaryTable::CPrimaryTable() : m_heard(kCapacity) {}

void CPrimaryTable::Pin(const HostRecord& record) {
    auto same = [&](const HostRecord& r) { return r.ip == record.ip; };
    // Only the address is compared: a second pin with other ports is ignored.
    if (std::none_of(m_pinned.begin(), m_pinned.end(), same)) m_pinned.push_back(record);
}

void CPrimaryTable::Heard(const HostRecord& record) {
    Expire();
    HostRecord r = record;
    r.ageSeconds = 0;
    m_heard.Put(AddressKey(r.ip), {r, platform::NowMs()});
}

void CPrimaryTable::Expire() {
    const uint64_t now = platform::NowMs();
    m_heard.DropOldestWhile([&](const Entry& h) { return now - h.atMs >= kForgetMs; });
}

std::vector<HostRecord> CPrimaryTable::Freshest(size_t max, uint32_t leftOut) const {
    const uint64_t now = platform::NowMs();
    std::vector<HostRecord> out;
    for (const auto& [key, h] : m_heard) {
        // Entries run newest first, so the first expired one ends the walk; this const method
        // cannot call Expire itself.
        if (out.size() >= max || now - h.atMs >= kForgetMs) break;
        if (h.record.ip == leftOut) continue;
        HostRecord r = h.record;
        r.ageSeconds = static_cast<uint16_t>(std::min<uint64_t>((now - h.atMs) / 1000, 0xFFFF));
        out.push_back(r);
    }
    for (const HostRecord& r : m_pinned) {
        if (out.size() >= max) break;
        const Entry* heard = m_heard.Find(AddressKey(r.ip));
        // A pinned primary heard of lately was already listed above; once that entry expires, the
        // pinned record stands in again.
        if (r.ip == leftOut || (heard && now - heard->atMs < kForgetMs)) continue;
        out.push_back(r);
    }
    return out;
}
