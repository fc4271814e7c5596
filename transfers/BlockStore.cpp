#include "transfers/BlockStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/LanguageTable.h"
#include "platform/Clock.h"
#include "transfers/RangeList.h"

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

}  // namespace

std::string MismatchText(int code) {
    char tail[16];
    std::snprintf(tail, sizeof tail, " (%.3d)", code);
    return std::string("3_") + LangText(kMismatchText) + tail;
}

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
    ForgetContentState();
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
    if (Verifying()) {
        // An expired or released request of the verifying source: asked for again.
        for (const MissingRange& r : m_verify.notIn) {
            const uint64_t from = std::max(r.start, start);
            const uint64_t to = std::min(r.end, end);
            if (from < to) MergeRange(m_verify.unclaimed, from, to);
        }
    }
    // Every byte is in (the check may still hold the last ones): nothing is missing.
    if (m_size > 0 && m_bytesDone >= m_size) return;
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

bool CBlockStore::ClaimRange(uint64_t maxLength, uint64_t& start, uint64_t& end,
                             const CDownloadSource* claimer) {
    std::vector<MissingRange>& list = Verifying() ? m_verify.unclaimed : m_missing;
    if (Verifying() && claimer != m_verify.source) return false;
    if (list.empty() || maxLength == 0) return false;
    MissingRange& front = list.front();
    if (!Verifying() && front.start >= m_bytesDone && front.start - m_bytesDone >= kClaimAhead)
        return false;
    start = front.start;
    if (front.end - front.start > maxLength) {
        end = front.start + maxLength;
        front.start = end;
    } else {
        end = front.end;
        list.erase(list.begin());
    }
    return true;
}

void CBlockStore::StoreBlock(uint64_t position, const uint8_t* bytes, size_t length,
                             CDownloadSource* source) {
    if (length == 0) return;
    m_lastActivity = platform::NowMs();
    // Written as a subtraction so that a position near 2^64 cannot wrap past the size.
    if (length > m_size || position > m_size - length) return;
    // All in: the bytes are only wanted by a verifying fetch (the file may lack its held tail).
    if (m_bytesDone >= m_size) {
        if (Verifying() && source == m_verify.source)
            TakeVerifyBytes(position, bytes, length);
        else
            FinishIfComplete();
        return;
    }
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
        uint64_t differs = 0;
        switch (CompareWithFile(position, bytes, overlap, &differs)) {
            case Compared::Equal:
                break;
            case Compared::Short:
                OnMismatch(position, end, source, kStoreShort);
                return;
            case Compared::Different:
                OnDisagreement(position, end, differs, source, kStoreDifferent);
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
        if (!Append(position, bytes, length, source)) return;
        FlushPending();
    }
    FinishIfComplete();
}

void CBlockStore::FlushPending() {
    if (!m_file.IsOpen()) return;
    int64_t fileLength = FileLength();
    // The lowest position first: once it lies beyond the file's end, so do all others.
    while (fileLength >= 0 && !m_pending.empty() && m_bytesDone < m_size &&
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
            uint64_t differs = 0;
            switch (CompareWithFile(position, block.bytes.data(), overlap, &differs)) {
                case Compared::Equal:
                    break;
                case Compared::Short:
                    OnMismatch(position, end, block.source, kPendingShort);
                    return;
                case Compared::Different:
                    OnDisagreement(position, end, differs, block.source, kPendingDifferent);
                    return;
                case Compared::Error:
                    return;
            }
            m_bytesDone = std::max(m_bytesDone, position + overlap);
        }
        if (overlap < length &&
            !Append(stored, block.bytes.data() + overlap, length - overlap, block.source))
            return;
        fileLength = FileLength();
    }
    // Every byte is in: what still waits came twice.
    if (m_bytesDone >= m_size) {
        m_pending.clear();
        m_pendingBytes = m_pendingCharge = 0;
    }
}

void CBlockStore::ForgetSource(const CDownloadSource* source) {
    for (auto& [position, block] : m_pending)
        if (block.source == source) block.source = nullptr;
    if (m_closedByFlush == source) m_closedByFlush = nullptr;
    // Its writer number stays with its bytes, and no later source at its address gets it.
    m_writerIds.erase(source);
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
    m_owner.OnAllBytesStored();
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
    ForgetWrittenFrom(kept);
    AddMissingRange(kept, m_size);
}

void CBlockStore::RereadProgress() {
    // The file may have been cut behind the store's back (the window's trim): asked afresh.
    int64_t length = m_file.IsOpen() ? m_file.Reread() : platform::RegularFileLength(m_path);
    uint64_t kept = length > 0 ? static_cast<uint64_t>(length) : 0;
    kept = std::min(kept, m_size);
    ForgetContentState();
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
        ForgetWrittenFrom(m_bytesDone);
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
                                                   size_t length, uint64_t* differs) {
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
        if (std::memcmp(piece, bytes + done, want) != 0) {
            if (differs) {
                size_t i = 0;
                while (piece[i] == bytes[done + i]) ++i;
                *differs = position + done + i;
            }
            return Compared::Different;
        }
        done += want;
    }
    return Compared::Equal;
}

bool CBlockStore::Append(uint64_t position, const uint8_t* bytes, size_t length,
                         const CDownloadSource* source) {
    if (position + length >= m_size && m_owner.ChecksContent()) {
        // The file's last bytes: held until its content passed the check.
        m_tail.assign(bytes, bytes + length);
        m_tailStart = position;
        m_tailHeld = true;
    } else if (!m_file.WriteAt(position, bytes, length)) {
        HandleFileError(m_file.Error());
        return false;
    }
    NoteWritten(position, position + length, source);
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

void CBlockStore::OnDisagreement(uint64_t start, uint64_t end, uint64_t differs,
                                 CDownloadSource* source, int code) {
    const uint32_t newWord = source && m_owner.HasSource(source) ? WriterId(source) : 0;
    const uint32_t stored = WriterAt(differs);
    // Against the file as it was found, or against its own earlier bytes, or from a source
    // gone: the bytes that came last go, as they always did.
    if (newWord == 0 || stored == 0 || stored == newWord) {
        OnMismatch(start, end, source, code);
        return;
    }
    // Two sources disagree. Neither is taken at its word: a source that has disagreed with
    // another one before is outvoted; until then both versions go and are fetched again.
    const size_t times = NoteDisagreement(stored, newWord);
    if (DisagreedWithOthers(newWord, stored) || times > kMaxDisagreements) {
        OnMismatch(start, end, source, code);
        return;
    }
    if (DisagreedWithOthers(stored, newWord)) {
        if (CDownloadSource* wrong = WriterSource(stored)) {
            m_closedByFlush = wrong;
            DropPendingBlocks(wrong);
            m_owner.CloseMismatchedSource(wrong, MismatchText(code));
        }
        // Its bytes in the file with it, from where it began the run it sent here.
        auto run = std::upper_bound(m_written.begin(), m_written.end(), differs,
                                    [](uint64_t p, const Written& w) { return p < w.end; });
        CutTo(run != m_written.end() && run->start <= differs ? run->start : differs);
        AddMissingRange(start, end);
        return;
    }
    CutTo(differs);
    AddMissingRange(start, end);
}

size_t CBlockStore::NoteDisagreement(uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    for (Disagreement& d : m_disagreements) {
        if (d.a == a && d.b == b) return ++d.times;
    }
    if (m_disagreements.size() >= kMaxDisagreementPairs)
        m_disagreements.erase(m_disagreements.begin());
    m_disagreements.push_back({a, b, 1});
    return 1;
}

bool CBlockStore::DisagreedWithOthers(uint32_t writer, uint32_t besides) const {
    return std::any_of(m_disagreements.begin(), m_disagreements.end(), [&](const Disagreement& d) {
        return (d.a == writer && d.b != besides) || (d.b == writer && d.a != besides);
    });
}

uint32_t CBlockStore::WriterAt(uint64_t position) const {
    auto it = std::upper_bound(m_written.begin(), m_written.end(), position,
                               [](uint64_t p, const Written& w) { return p < w.end; });
    return it != m_written.end() && it->start <= position ? it->writer : 0;
}

void CBlockStore::CutTo(uint64_t length) {
    if (!m_file.IsOpen()) return;
    const int64_t before = FileLength();
    if (before < 0 || length >= static_cast<uint64_t>(before)) return;
    if (!m_file.Truncate(length)) {
        HandleFileError(m_file.Error());
        return;
    }
    m_bytesDone = std::min(m_bytesDone, length);
    ForgetWrittenFrom(length);
    AddMissingRange(length, static_cast<uint64_t>(before));
}

void CBlockStore::HandleFileError(int error) {
    // The handle goes: a later block opens the file again and finds out what is on disk.
    m_file.Close();
    EndVerify();
    if (m_tailHeld) {
        m_bytesDone = m_tailStart;
        m_tailHeld = false;
        m_tail.clear();
    }
    AddMissingRange(m_bytesDone, m_size);
    m_owner.OnFileError(FileErrorText(error));
}

bool CBlockStore::PendingFull(size_t length) const {
    return m_pendingCharge + PendingCharge(length) > kMaxPendingBytes;
}

void CBlockStore::Restore(const std::string& path, uint64_t size, uint64_t length) {
    ForgetContentState();
    m_path = path;
    m_size = size;
    m_existingSize = m_bytesDone = length;
}

// ---- who wrote what, and the check of a finished file

void CBlockStore::ForgetContentState() {
    EndVerify();
    m_tailHeld = false;
    m_tail.clear();
    m_tailStart = 0;
    m_written.clear();
}

uint32_t CBlockStore::WriterId(const CDownloadSource* source) {
    if (!source) return 0;
    auto [it, added] = m_writerIds.emplace(source, m_nextWriter);
    if (added) ++m_nextWriter;
    return it->second;
}

CDownloadSource* CBlockStore::WriterSource(uint32_t writer) const {
    if (writer == 0) return nullptr;
    for (const auto& [source, id] : m_writerIds) {
        if (id != writer) continue;
        CDownloadSource* live = const_cast<CDownloadSource*>(source);
        return m_owner.HasSource(live) ? live : nullptr;
    }
    return nullptr;
}

void CBlockStore::NoteWritten(uint64_t start, uint64_t end, const CDownloadSource* source) {
    const uint32_t writer = WriterId(source);
    if (!m_written.empty() && m_written.back().end == start && m_written.back().writer == writer) {
        m_written.back().end = end;
        return;
    }
    if (m_written.size() >= kMaxWritten) m_written.erase(m_written.begin());
    m_written.push_back({start, end, writer});
}

void CBlockStore::ForgetWrittenFrom(uint64_t length) {
    while (!m_written.empty() && m_written.back().start >= length) m_written.pop_back();
    if (!m_written.empty() && m_written.back().end > length) m_written.back().end = length;
}

CDownloadSource* CBlockStore::SoleWriterOf(const std::vector<MissingRange>& ranges) const {
    uint32_t writer = 0;
    for (const MissingRange& r : ranges) {
        uint64_t at = r.start;
        auto it = std::upper_bound(m_written.begin(), m_written.end(), at,
                                   [](uint64_t p, const Written& w) { return p < w.end; });
        for (; at < r.end; ++it) {
            if (it == m_written.end() || it->start > at || it->writer == 0) return nullptr;
            if (writer != 0 && it->writer != writer) return nullptr;
            writer = it->writer;
            at = it->end;
        }
    }
    return WriterSource(writer);
}

HeldContent CBlockStore::Content() const {
    HeldContent content;
    content.path = m_path;
    content.size = m_size;
    content.tailStart = m_tailHeld ? m_tailStart : m_size;
    if (m_tailHeld) content.tail = m_tail;
    return content;
}

bool CBlockStore::CommitTail() {
    if (!m_tailHeld) return true;
    const bool wasOpen = m_file.IsOpen();
    if ((!wasOpen && !m_file.Open(m_path, false)) ||
        !m_file.WriteAt(m_tailStart, m_tail.data(), m_tail.size())) {
        HandleFileError(m_file.Error());
        return false;
    }
    m_tailHeld = false;
    m_tail.clear();
    if (!wasOpen) {
        m_file.Close();
        m_owner.OnFileClosed();
    }
    return true;
}

void CBlockStore::DropTail() {
    EndVerify();
    if (m_tailHeld) {
        m_bytesDone = m_tailStart;
        m_tailHeld = false;
        m_tail.clear();
    } else if (m_bytesDone >= m_size && m_size > 0) {
        // Every byte is on disk already (a resumed file): without its last one it is no
        // finished file.
        const bool wasOpen = m_file.IsOpen();
        if ((!wasOpen && !m_file.Open(m_path, false)) || !m_file.Truncate(m_size - 1)) {
            HandleFileError(m_file.Error());
            return;
        }
        if (!wasOpen) m_file.Close();
        m_bytesDone = m_size - 1;
    }
    ForgetWrittenFrom(m_bytesDone);
    AddMissingRange(m_bytesDone, m_size);
}

void CBlockStore::BeginVerify(const CDownloadSource* source, std::vector<MissingRange> ranges) {
    m_verify = Verify{};
    m_verify.source = source;
    for (const MissingRange& r : ranges) {
        m_verify.bytes.emplace_back(r.end - r.start);
        MergeRange(m_verify.unclaimed, r.start, r.end);
        MergeRange(m_verify.notIn, r.start, r.end);
    }
    m_verify.ranges = std::move(ranges);
}

void CBlockStore::EndVerify() {
    m_verify = Verify{};
}

void CBlockStore::TakeVerifyBytes(uint64_t position, const uint8_t* bytes, size_t length) {
    const uint64_t end = position + length;
    for (size_t i = 0; i < m_verify.ranges.size(); ++i) {
        const MissingRange& r = m_verify.ranges[i];
        const uint64_t from = std::max(r.start, position);
        const uint64_t to = std::min(r.end, end);
        if (from >= to) continue;
        std::memcpy(m_verify.bytes[i].data() + (from - r.start), bytes + (from - position),
                    static_cast<size_t>(to - from));
    }
    SubtractRange(m_verify.notIn, position, end);
    SubtractRange(m_verify.unclaimed, position, end);
    if (m_verify.notIn.empty()) m_owner.OnVerifyBytesIn();
}

std::vector<CDownloadSource*> CBlockStore::ApplyVerified() {
    std::vector<CDownloadSource*> differed;
    const bool wasOpen = m_file.IsOpen();
    if (!wasOpen && !m_file.Open(m_path, false)) {
        HandleFileError(m_file.Error());
        return differed;
    }
    const HeldContent content = Content();
    const FileReadAt readFile = [this](uint64_t offset, uint8_t* buffer, size_t length) {
        return static_cast<long>(m_file.ReadAt(offset, buffer, length));
    };
    std::vector<uint32_t> writers;
    for (size_t i = 0; i < m_verify.ranges.size(); ++i) {
        const MissingRange& r = m_verify.ranges[i];
        const std::vector<uint8_t>& right = m_verify.bytes[i];
        uint8_t piece[kComparePiece];
        for (uint64_t at = r.start; at < r.end;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(r.end - at, sizeof piece));
            const long got = ReadHeldContent(content, at, piece, want, readFile);
            // The file lost bytes meanwhile: nothing is patched into a hole; the check that
            // follows finds the file wrong.
            if (got <= 0) break;
            const size_t n = static_cast<size_t>(got);
            const uint8_t* should = right.data() + (at - r.start);
            if (std::memcmp(piece, should, n) != 0) {
                // Whoever wrote these bytes sent others than the hash names.
                for (const Written& w : m_written)
                    if (w.start < at + n && w.end > at && w.writer != 0)
                        writers.push_back(w.writer);
                if (at >= content.tailStart) {
                    std::memcpy(m_tail.data() + (at - m_tailStart), should, n);
                } else if (!m_file.WriteAt(at, should, n)) {
                    HandleFileError(m_file.Error());
                    return differed;
                }
            }
            at += n;
        }
    }
    if (!wasOpen) m_file.Close();
    const CDownloadSource* verifier = m_verify.source;
    EndVerify();
    std::sort(writers.begin(), writers.end());
    writers.erase(std::unique(writers.begin(), writers.end()), writers.end());
    for (uint32_t writer : writers) {
        CDownloadSource* source = WriterSource(writer);
        if (source && source != verifier) differed.push_back(source);
    }
    return differed;
}
