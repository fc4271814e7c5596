/*
 * Lays the downloads out as one flat list of rows: a download takes a row, followed by one for
 * each source while it is expanded. The map adds up the first row of each download once, when it
 * is built, and finds the download for a row number by binary search. The row it hands out keeps a
 * source index, -1 for the download itself, and passes it on to the download's getters. Build a
 * new map after downloads, sources or expansion change, since the stored starts do not follow.
 */
#include "transfers/DownloadRows.h"

#include <algorithm>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "transfers/Download.h"
#include "transfers/TransferManager.h"

size_t DownloadRowSpan(const CDownload& download) {
    if (download.IsSingleStream() || !download.IsExpanded()) return 1;
    return 1 + download.Sources().size();
}

// Goes by the span, so a download marked expanded that has no sources still counts as a plain row.
int DownloadRow::GetKind() const {
    if (!m_download || m_sub != -1) return kSourceRow;
    return DownloadRowSpan(*m_download) > 1 ? kExpandedRow : kPlainRow;
}

int DownloadRow::GetExpander() const {
    if (!m_download) return kExpanded;
    if (m_download->IsSingleStream() || m_download->Sources().empty()) return kNoExpander;
    return m_download->IsExpanded() ? kExpanded : kCollapsed;
}

// The download's own row asks the manager first; GetState(-1) answers only when the row has no
// manager.
int DownloadRow::State() const {
    if (!m_download) return CDownload::kIdle;
    if (m_sub == -1 && m_manager) return m_manager->StateOf(*m_download);
    return m_download->GetState(m_sub);
}

std::optional<std::string> DownloadRow::StateText() const {
    if (!m_download) return std::nullopt;
    return m_download->GetStateText(m_sub);
}

std::string DownloadRow::SourcesText() const {
    return m_download ? m_download->GetSourcesText(m_sub) : std::string();
}

std::string DownloadRow::Network() const {
    return m_download ? m_download->GetNetwork(m_sub) : std::string();
}

uint16_t DownloadRow::ConnectionType() const {
    return m_download ? m_download->GetConnectionType(m_sub) : 0;
}

std::string DownloadRow::FileName() const {
    return m_download ? GetPathFileName(m_download->LocalPath()) : std::string();
}

std::string DownloadRow::LocalPath() const {
    return m_download ? m_download->LocalPath() : std::string();
}

uint32_t DownloadRow::AutoFS() const {
    return m_download ? m_download->AutoFindSources() : 0;
}

uint32_t DownloadRow::AutoEQ() const {
    return m_download ? m_download->AutoEnterQueue() : 0;
}

uint64_t DownloadRow::BytesDone() const {
    return m_download ? m_download->BytesDone() : 0;
}

uint64_t DownloadRow::Size() const {
    return m_download ? m_download->Size() : 0;
}

bool DownloadRow::HashIsZero() const {
    return m_download && IsNullHash(m_download->Hash());
}

uint32_t DownloadRow::Priority() const {
    return m_download ? m_download->GetPriority(m_sub) : 0;
}

uint32_t DownloadRow::Rate(uint32_t seconds) const {
    return m_download ? m_download->GetRate(seconds, m_sub) : 0;
}

uint64_t DownloadRow::TakeByteCount(bool clear) const {
    return m_download ? m_download->TakeByteCount(m_sub, clear) : 0;
}

bool DownloadRow::AutoRetry() const {
    return m_download && m_download->GetAutoRetry(m_sub);
}

// The index is checked again here because sources may have left since the row was made; 0 then
// stands for no transfer.
uint32_t DownloadRow::ToTransfer() const {
    if (!m_download) return 0;
    if (m_sub == -1) return m_download->Id();
    const auto& sources = m_download->Sources();
    if (m_sub < 0 || static_cast<size_t>(m_sub) >= sources.size()) return 0;
    return sources[static_cast<size_t>(m_sub)]->Id();
}

CDownloadRowMap::CDownloadRowMap(const CTransferManager& manager)
    : m_manager(&manager), m_downloads(manager.Downloads()) {
    m_starts.reserve(m_downloads.size());
    for (const CDownload* download : m_downloads) {
        // Pushed before the count grows: spans 1, 4, 1 give starts 0, 1, 5 and a count of 6.
        m_starts.push_back(m_count);
        m_count += DownloadRowSpan(*download);
    }
}

DownloadRow CDownloadRowMap::At(size_t row) const {
    if (row >= m_count) return {};
    // The last block that starts at or before the row.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    // The first start is 0, so the search never stops at the beginning and the subtraction cannot
    // wrap. With starts 0, 1, 5, row 3 falls in block 1 and gets index 3 - 1 - 1 = 1, the second
    // source; row 1 gets -1.
    const size_t block = static_cast<size_t>(after - m_starts.begin()) - 1;
    return DownloadRow(m_manager, m_downloads[block], static_cast<int>(row - m_starts[block]) - 1);
}
