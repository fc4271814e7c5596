#pragma once
// The download list's rows over the live download array: each download takes one row and,
// when it is segmented, expanded and has sources, one row per source behind it. Nothing here
// is stored between calls except by a CDownloadRowMap, which a caller builds for one pass over
// many rows (a paint) and drops before the transfers can change again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CDownload;
class CTransferManager;

// One row: a download and -1 for its own row, or the position of one of its sources. A row
// past the end has no download and answers 0, "" or nothing.
class DownloadRow {
  public:
    enum Kind : int { kSourceRow = 0, kPlainRow = 1, kExpandedRow = 2 };
    enum Expander : int { kExpanded = 0, kCollapsed = 1, kNoExpander = 2 };

    DownloadRow() = default;
    DownloadRow(const CTransferManager* manager, CDownload* download, int sub)
        : m_manager(manager), m_download(download), m_sub(sub) {}

    CDownload* Download() const { return m_download; }
    int Sub() const { return m_sub; }
    bool IsDownloadRow() const { return m_download && m_sub == -1; }

    int GetKind() const;
    int GetExpander() const;
    int State() const;
    // None past the end.
    std::optional<std::string> StateText() const;
    std::string SourcesText() const;
    std::string Network() const;
    uint16_t ConnectionType() const;
    std::string FileName() const;
    std::string LocalPath() const;
    uint32_t AutoFS() const;
    uint32_t AutoEQ() const;
    uint64_t BytesDone() const;
    uint64_t Size() const;
    bool HashIsZero() const;
    uint32_t Priority() const;
    uint32_t Rate(uint32_t seconds) const;
    uint64_t TakeByteCount(bool clear) const;
    bool AutoRetry() const;
    // The download's id on its own row, the source's on a source row; 0 when the source has
    // gone or past the end.
    uint32_t ToTransfer() const;

  private:
    const CTransferManager* m_manager = nullptr;
    CDownload* m_download = nullptr;
    int m_sub = -1;
};

// Rows a download takes: its own and, segmented and expanded, one per source.
size_t DownloadRowSpan(const CDownload& download);

// Every download's first row, computed once: rows are then found without walking the
// downloads again. Valid until a download or a source is added, removed or moved.
class CDownloadRowMap {
  public:
    CDownloadRowMap() = default;
    explicit CDownloadRowMap(const CTransferManager& manager);

    size_t Count() const { return m_count; }
    DownloadRow At(size_t row) const;

  private:
    const CTransferManager* m_manager = nullptr;
    std::vector<CDownload*> m_downloads;
    std::vector<size_t> m_starts;
    size_t m_count = 0;
};
