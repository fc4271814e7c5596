#include "transfers/BlockStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/LanguageTable.h"
#include "platform/Clock.h"

namespace {

constexpr int kFileErrorText = 808;
constexpr int kMismatchText = 810;

// Mismatch codes of the status text: while flushing a pending block, or on a direct store.
constexpr int kPendingShort = 1;
constexpr int kPendingDifferent = 2;
constexpr int kStoreShort = 3;
constexpr int kStoreDifferent = 4;

// Each pending block is charged at least this much against the cap, so a source that sends its
// bytes in tiny reads cannot pile up blocks whose bookkeeping outweighs their bytes.
constexpr uint64_t kMinPendingCharge = 256;

uint64_t PendingCharge(size_t length) {
    return std::max<uint64_t>(length, kMinPendingCharge);
}

// Joins [start, end) into a sorted list of ranges that neither overlap nor touch.
void MergeRange(std::vector<MissingRange>& list, uint64_t start, uint64_t end) {
    if (start >= end) return;
    // Every range that overlaps or touches [start, end] joins it. The list is sorted and its
    // ranges are apart, so those form one run: from the first range ending at or after start to
    // the last one starting at or before end.
    auto first = std::lower_bound(list.begin(), list.end(), start,
                                  [](const MissingRange& r, uint64_t s) { return r.end < s; });
    auto last = first;
    while (last != list.end() && last->start <= end) {
        start = std::min(start, last->start);
        end = std::max(end, last->end);
        ++last;
    }
    first = list.erase(first, last);
    list.insert(first, MissingRange{start, end});
}

// Takes [start, end) out of a sorted list of ranges.
void SubtractRange(std::vector<MissingRange>& list, uint64_t start, uint64_t end) {
    std::vector<MissingRange> kept;
    for (const MissingRange& r : list) {
        if (r.end <= start || r.start >= end) {
            kept.push_back(r);
            continue;
        }
        if (r.start < start) kept.push_back({r.start, start});
        if (r.end > end) kept.push_back({end, r.end});
    }
    list.swap(kept);
}

// Takes everything below at out of a sorted list of ranges.
void TrimBelow(std::vector<MissingRange>& list, uint64_t at) {
    auto kept =
        std::find_if(list.begin(), list.end(), [at](const MissingRange& r) { return r.end > at; });
    list.erase(list.begin(), kept);
    if (!list.empty() && list.front().start < at) list.front().start = at;
}

std::string MismatchText(int code) {
    char tail[16];
    std::snprintf(tail, sizeof tail, " (%.3d)", code);
    return std::string("3_") + LangText(kMismatchText) + tail;
}

}  // namespace

std::string FileErrorText(int error) {
    return std::string(LangText(kFileErrorText)) + "> (" +
           std::to_string(platform::FileErrorCause(error)) + ") \"" +
           platform::ErrorMessage(error) + "\"";
}

CBlockStore::CBlockStore(IBlockStoreOwner& owner)
    : m_owner(owner), m_lastActivity(platform::NowMs()) {}

CBlockStore::~CBlockStore() = default;

CBlockStore::Prepared CBlockStore::Prepare(const std::string& path, uint64_t size,
                                           std::string& errorText) {
    CloseFile();
    m_path = path;
    m_size = size;
    m_existingSize = 0;
    m_bytesDone = 0;
    errorText.clear();
    int64_t length = platform::RegularFileLength(path);
    if (length < 0 && errno == ENOENT) {
        platform::DataFile created;
        if (!created.Open(path, true)) {
            errorText = FileErrorText(created.Error());
            return Prepared::Failed;
        }
        return Prepared::Created;
    }
    if (length < 0) {
        errorText = FileErrorText(errno);
        return Prepared::Failed;
    }
    if (static_cast<uint64_t>(length) > size) {
        // Nothing beyond the size belongs to the remote file, and a completed file must not
        // keep it.
        platform::DataFile file;
        if (!file.Open(path, false) || !file.Truncate(size)) {
            errorText = FileErrorText(file.Error());
            return Prepared::Failed;
        }
        length = static_cast<int64_t>(size);
    }
    const uint64_t existing = static_cast<uint64_t>(length);
    if (existing >= kResumeMinimum) {
        m_existingSize = existing;
        m_bytesDone = existing - kResumeOverlap;
    }
    return Prepared::Existing;
}

void CBlockStore::AddMissingRange(uint64_t start, uint64_t end) {
    if (m_file.IsOpen()) {
        const int64_t length = m_file.Length();
        if (length > 0 && start < static_cast<uint64_t>(length))
            start = static_cast<uint64_t>(length);
    }
    if (start >= end) return;
    MergeRange(m_missing, start, end);
    // Missing again anyway: nothing of it waits any more.
    if (!m_heldBack.empty()) SubtractRange(m_heldBack, start, end);
}

bool CBlockStore::ClaimRange(uint64_t maxLength, uint64_t& start, uint64_t& end) {
    if (m_missing.empty() || maxLength == 0) return false;
    MissingRange& front = m_missing.front();
    if (front.start >= m_bytesDone && front.start - m_bytesDone >= kClaimAhead) return false;
    start = front.start;
    if (front.end - front.start > maxLength) {
        end = front.start + maxLength;
        front.start = end;
    } else {
        end = front.end;
        m_missing.erase(m_missing.begin());
    }
    return true;
}

void CBlockStore::StoreBlock(uint64_t position, const uint8_t* bytes, size_t length,
                             CDownloadSource* source) {
    if (length == 0) return;
    m_lastActivity = platform::NowMs();
    // Written as a subtraction so that a position near 2^64 cannot wrap past the size.
    if (length > m_size || position > m_size - length) return;
    if (!m_file.IsOpen() && !OpenForBlock()) return;
    m_closedByFlush = nullptr;
    FlushPending();
    if (FinishIfComplete() || !m_file.IsOpen()) return;
    // The flush found this source's earlier bytes wrong: nothing more of it is taken.
    if (source && source == m_closedByFlush) return;
    const int64_t fileLength = FileLength();
    if (fileLength < 0) return;
    const uint64_t end = position + length;
    const uint64_t stored = static_cast<uint64_t>(fileLength);

    if (position > stored) {
        if (PendingFull(length)) {
            // Asked for again now, it would only come back to the same full cap.
            MergeRange(m_heldBack, position, end);
            return;
        }
        try {
            PendingBlock block;
            block.source = source;
            block.bytes.assign(bytes, bytes + length);
            m_pending.emplace(position, std::move(block));
        } catch (const std::bad_alloc&) {
            AddMissingRange(position, end);
            return;
        }
        m_pendingBytes += length;
        m_pendingCharge += PendingCharge(length);
        FlushPending();
        FinishIfComplete();
        return;
    }

    if (position < stored) {
        const size_t overlap = static_cast<size_t>(std::min<uint64_t>(stored - position, length));
        switch (CompareWithFile(position, bytes, overlap)) {
            case Compared::Equal:
                break;
            case Compared::Short:
                OnMismatch(position, end, source, kStoreShort);
                return;
            case Compared::Different:
                OnMismatch(position, end, source, kStoreDifferent);
                return;
            case Compared::Error:
                return;
        }
        bytes += overlap;
        length -= overlap;
        position += overlap;
        // Verified bytes are done: a resumed file that already holds every byte completes.
        m_bytesDone = std::max(m_bytesDone, position);
    }

    if (length > 0) {
        if (!Append(position, bytes, length)) return;
        FlushPending();
    }
    FinishIfComplete();
}

void CBlockStore::FlushPending() {
    if (!m_file.IsOpen()) return;
    int64_t fileLength = FileLength();
    // The lowest position first: once it lies beyond the file's end, so do all others.
    while (fileLength >= 0 && !m_pending.empty() &&
           m_pending.begin()->first <= static_cast<uint64_t>(fileLength)) {
        const uint64_t stored = static_cast<uint64_t>(fileLength);
        const uint64_t position = m_pending.begin()->first;
        PendingBlock block = std::move(m_pending.begin()->second);
        m_pending.erase(m_pending.begin());
        const size_t length = block.bytes.size();
        m_pendingBytes -= length;
        m_pendingCharge -= PendingCharge(length);
        const uint64_t end = position + length;

        const size_t overlap = static_cast<size_t>(std::min<uint64_t>(stored - position, length));
        if (overlap > 0) {
            switch (CompareWithFile(position, block.bytes.data(), overlap)) {
                case Compared::Equal:
                    break;
                case Compared::Short:
                    OnMismatch(position, end, block.source, kPendingShort);
                    return;
                case Compared::Different:
                    OnMismatch(position, end, block.source, kPendingDifferent);
                    return;
                case Compared::Error:
                    return;
            }
            m_bytesDone = std::max(m_bytesDone, position + overlap);
        }
        if (overlap < length && !Append(stored, block.bytes.data() + overlap, length - overlap))
            return;
        fileLength = FileLength();
    }
}

void CBlockStore::ForgetSource(const CDownloadSource* source) {
    for (auto& [position, block] : m_pending)
        if (block.source == source) block.source = nullptr;
    if (m_closedByFlush == source) m_closedByFlush = nullptr;
}

void CBlockStore::DropPendingBlocks(const CDownloadSource* source) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.source != source) {
            ++it;
            continue;
        }
        const uint64_t position = it->first;
        const size_t length = it->second.bytes.size();
        m_pendingBytes -= length;
        m_pendingCharge -= PendingCharge(length);
        it = m_pending.erase(it);
        AddMissingRange(position, position + length);
    }
}

bool CBlockStore::FinishIfComplete() {
    if (m_bytesDone < m_size) return false;
    m_owner.CloseSourcesComplete();
    return true;
}

void CBlockStore::CloseFileIfIdle() {
    if (m_owner.AnySourceTransferring()) return;
    if (m_file.IsOpen()) {
        m_file.Close();
        m_owner.OnFileClosed();
    }
    AddMissingRange(m_bytesDone, m_size);
}

void CBlockStore::RollBackTail() {
    AddMissingRange(m_bytesDone, m_size);
    const bool wasOpen = m_file.IsOpen();
    if (!wasOpen && !m_file.Open(m_path, true)) return;
    const int64_t length = m_file.Length();
    if (length < 0) {
        m_file.Close();
        return;
    }
    uint64_t kept = static_cast<uint64_t>(length);
    if (kept > kRollBackAbove) {
        if (!m_file.Truncate(kept - kRollBack)) {
            m_file.Close();
            return;
        }
        kept -= kRollBack;
    }
    if (!wasOpen) m_file.Close();
    m_bytesDone = std::min(m_bytesDone, kept);
    AddMissingRange(kept, m_size);
}

void CBlockStore::RereadProgress() {
    int64_t length = m_file.IsOpen() ? m_file.Length() : platform::RegularFileLength(m_path);
    uint64_t kept = length > 0 ? static_cast<uint64_t>(length) : 0;
    kept = std::min(kept, m_size);
    m_existingSize = kept;
    m_bytesDone = kept;
    // Everything from the end on, whatever was claimed or given back before: a range left out
    // here would never be fetched.
    m_missing.clear();
    m_heldBack.clear();
    if (kept < m_size) m_missing.push_back(MissingRange{kept, m_size});
}

void CBlockStore::CloseFile() {
    m_file.Close();
}

bool CBlockStore::OpenForBlock() {
    m_owner.OnFileOpening();
    if (!m_file.Open(m_path, true)) {
        HandleFileError(m_file.Error());
        return false;
    }
    const int64_t length = FileLength();
    if (length < 0) return false;
    // The file lost bytes while it was closed (cut or replaced): what is gone must be fetched
    // again, or a gap would stay below the blocks that follow.
    if (static_cast<uint64_t>(length) < m_bytesDone) {
        m_bytesDone = static_cast<uint64_t>(length);
        AddMissingRange(m_bytesDone, m_size);
    }
    return true;
}

int64_t CBlockStore::FileLength() {
    const int64_t length = m_file.Length();
    if (length < 0) HandleFileError(m_file.Error());
    return length;
}

CBlockStore::Compared CBlockStore::CompareWithFile(uint64_t position, const uint8_t* bytes,
                                                   size_t length) {
    uint8_t piece[kComparePiece];
    size_t done = 0;
    while (done < length) {
        const size_t want = std::min(length - done, kComparePiece);
        const ssize_t got = m_file.ReadAt(position + done, piece, want);
        if (got < 0) {
            HandleFileError(m_file.Error());
            return Compared::Error;
        }
        if (static_cast<size_t>(got) < want) return Compared::Short;
        if (std::memcmp(piece, bytes + done, want) != 0) return Compared::Different;
        done += want;
    }
    return Compared::Equal;
}

bool CBlockStore::Append(uint64_t position, const uint8_t* bytes, size_t length) {
    if (!m_file.WriteAt(position, bytes, length)) {
        HandleFileError(m_file.Error());
        return false;
    }
    m_bytesDone = position + length;
    m_lastWrite = platform::NowMs();
    m_owner.OnBytesWritten(length);
    // What the file holds now is not missing, whoever was to send it: a late reply to an
    // expired request fills its range as well as the source it went to.
    TrimBelow(m_missing, m_bytesDone);
    ReleaseHeldBack();
    return true;
}

void CBlockStore::ReleaseHeldBack() {
    std::vector<MissingRange> held;
    held.swap(m_heldBack);
    for (const MissingRange& r : held) AddMissingRange(r.start, r.end);
}

void CBlockStore::OnMismatch(uint64_t start, uint64_t end, CDownloadSource* source, int code) {
    AddMissingRange(start, end);
    if (source && m_owner.HasSource(source)) {
        m_closedByFlush = source;
        DropPendingBlocks(source);
        m_owner.CloseMismatchedSource(source, MismatchText(code));
    }
    CloseFileIfIdle();
    RollBackTail();
}

void CBlockStore::HandleFileError(int error) {
    // The handle goes: a later block opens the file again and finds out what is on disk.
    m_file.Close();
    AddMissingRange(m_bytesDone, m_size);
    m_owner.OnFileError(FileErrorText(error));
}

bool CBlockStore::PendingFull(size_t length) const {
    return m_pendingCharge + PendingCharge(length) > kMaxPendingBytes;
}

void CBlockStore::Restore(const std::string& path, uint64_t size, uint64_t length) {
    m_path = path;
    m_size = size;
    m_existingSize = m_bytesDone = length;
}
