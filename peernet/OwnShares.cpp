/*
 * Keeps running totals of the own shared files and their bytes, and on a primary carries the
 * changes into the search index. The library subscription calls OnItemChanged, and
 * ReadSharedFileChange turns the item into a withdrawal, an announcement or both. The withdrawal
 * is applied first, so a renamed or replaced file is not counted twice.
 */
#include "peernet/OwnShares.h"

#include <algorithm>

#include "core/IncompleteName.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/SharedFileChange.h"

COwnShares::COwnShares(CPeerNetContext& context) : m_ctx(context) {
    SetMask(kPreviouslyShared);
}

void COwnShares::Follow() {
    // Zeroed before Subscribe, whose initial pass adds to these totals through OnItemChanged.
    m_files = 0;
    m_bytes = 0;
    SetMask(kPreviouslyShared);
    Subscribe();
}

void COwnShares::Leave() {
    Unsubscribe();
    m_files = 0;
    m_bytes = 0;
}

void COwnShares::OnItemChanged(IObject* item, uint32_t previousState, const std::string* oldName) {
    if (!m_ctx.running) return;
    SharedFileChange change;
    if (!ReadSharedFileChange(item, previousState, oldName, change)) return;
    CPeerSearchEngine& search = *m_ctx.search;
    if (change.withdraw) {
        if (m_files > 0) --m_files;
        // Clamped, so a withdrawal larger than the total leaves 0 instead of wrapping the unsigned
        // sum.
        m_bytes -= std::min<uint64_t>(m_bytes, change.available);
        if (m_ctx.primary) search.RemoveFile(m_ctx.userIdSuffix, change.withdrawPath);
    }
    if (!change.announce) return;
    ++m_files;
    m_bytes += change.available;
    // A file whose path is unusable stays in the totals but gets no index entry.
    if (!m_ctx.primary || !change.pathUsable) return;
    const std::string name =
        MakeIncompleteName(change.path, change.hash, change.size, change.available, change.bitrate,
                           change.sampleRate, change.duration);
    IndexedFile indexed;
    indexed.ownerId = m_ctx.userIdSuffix;
    indexed.firewalled = m_ctx.TcpListenPort() == 0;
    indexed.connectionType = static_cast<uint16_t>(m_ctx.connectionType);
    indexed.name = name;
    indexed.hash = change.hash;
    indexed.size = change.size;
    indexed.available = change.available;
    indexed.bitrate = change.bitrate;
    indexed.sampleRate = change.sampleRate;
    indexed.duration = change.duration;
    indexed.ownLibrary = true;
    search.AddFile(indexed);
}
