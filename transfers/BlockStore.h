#pragma once
// The bookkeeping of one download's incomplete file. The file always holds a gap-free prefix of
// the remote file, from byte 0 to its length, and bytes done equals that length: received bytes
// beyond the end wait in memory (pending blocks) until the gap before them is filled, and bytes
// received again for stored positions are compared with the file, never written. What is still
// needed is the list of missing ranges, from which sources claim pieces lowest offset first.
// The bytes that would complete a file whose content is checked against a hash stay in memory
// too (bytes done counts them) until the check passed. The store also keeps who wrote which
// bytes, so that two sources that disagree are told apart.
// Everything runs on the user-interface thread; the owner (the download) is told of what
// concerns its sources.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DataFile.h"
#include "transfers/ContentCheck.h"

class CDownloadSource;

// [start, end); the list is kept sorted, and its ranges neither overlap nor touch.
struct MissingRange {
    uint64_t start = 0;
    uint64_t end = 0;
    bool operator==(const MissingRange&) const = default;
};

class IBlockStoreOwner {
  public:
    virtual ~IBlockStoreOwner() = default;
    // True while source is one of the download's sources.
    virtual bool HasSource(const CDownloadSource* source) const = 0;
    // The source delivered bytes that differ from the file: it is closed with text ("3_..."),
    // which becomes its status text.
    virtual void CloseMismatchedSource(CDownloadSource* source, const std::string& text) = 0;
    // True when a source is transferring (display class 4).
    virtual bool AnySourceTransferring() const = 0;
    // Bytes done reached the size: every source gets state 0 and is closed with "Complete" -
    // once the content passed its check, where the download has one to do.
    virtual void OnAllBytesStored() = 0;
    // True when the content is to be checked against a hash before the file is complete: the
    // last bytes are then held back until CommitTail.
    virtual bool ChecksContent() const { return false; }
    // Every byte of a verifying fetch (BeginVerify) has come.
    virtual void OnVerifyBytesIn() {}
    // A file error, text already formatted ("File Error> (5) \"Permission denied\""): the download
    // shows it, leaves the local queue, forgets its source search and its automatic searches,
    // and every source is stopped (no retry) showing the same text.
    virtual void OnFileError(const std::string& text) = 0;
    // The file was closed while the download goes on: the incoming folder scans its incomplete
    // files (a completed one gets its final name).
    virtual void OnFileClosed() = 0;
    // n bytes were appended to the file (speed history, byte counts).
    virtual void OnBytesWritten(uint64_t n) = 0;
    // The file is about to be opened for a received block: an old file-error text of the
    // download no longer applies.
    virtual void OnFileOpening() {}
};

class CBlockStore {
  public:
    // Comparisons read the file in pieces of this size.
    static constexpr size_t kComparePiece = 1024;
    // Above this many bytes of pending blocks, a block beyond the file's end is dropped and its
    // range given back: a source that sends far ahead cannot fill the memory. Each block counts
    // at least 256 bytes here, so tiny reads cannot pile up bookkeeping instead.
    static constexpr uint64_t kMaxPendingBytes = 16u << 20;
    // Nothing is claimed that starts this far or farther beyond the file's end: while a slow or
    // silent source holds the gap, the others do not fetch bytes that could only be dropped at
    // the cap. Half the cap, so that bytes delivered twice still fit.
    static constexpr uint64_t kClaimAhead = kMaxPendingBytes / 2;
    // A mismatch cuts this much from the file's end, when it is longer than kRollBackAbove.
    static constexpr uint64_t kRollBack = 20000;
    static constexpr uint64_t kRollBackAbove = 100000;
    // A resumed file shorter than this starts from 0; a longer one from its length minus
    // kResumeOverlap, so the last bytes are fetched again and compared.
    static constexpr uint64_t kResumeMinimum = 10000;
    static constexpr uint64_t kResumeOverlap = 4096;

    explicit CBlockStore(IBlockStoreOwner& owner);
    ~CBlockStore();
    CBlockStore(const CBlockStore&) = delete;
    CBlockStore& operator=(const CBlockStore&) = delete;

    enum class Prepared { Existing, Created, Failed };
    // The download's setup: remembers path and size, then looks at the file. An existing one
    // sets existing size = its length and bytes done = length - kResumeOverlap (both 0 below
    // kResumeMinimum); a missing one is created empty and closed. Failed: errorText holds the
    // file-error text. Does not touch the missing list.
    Prepared Prepare(const std::string& path, uint64_t size, std::string& errorText);

    // A restored download: path and size remembered, existing size and bytes done = length,
    // the file not looked at. Does not touch the missing list.
    void Restore(const std::string& path, uint64_t size, uint64_t length);

    void AddMissingRange(uint64_t start, uint64_t end);
    // The front of the lowest missing range, at most maxLength bytes; false when none is missing
    // or the lowest starts kClaimAhead or more beyond the file's end. While a verifying fetch
    // runs, only its source (claimer) claims, and only the verified ranges.
    bool ClaimRange(uint64_t maxLength, uint64_t& start, uint64_t& end,
                    const CDownloadSource* claimer = nullptr);
    // No range is missing, none waits for the gap: a source has nothing left to ask for.
    bool NothingLeftToClaim() const {
        return m_missing.empty() && m_heldBack.empty() && !Verifying();
    }
    // Received bytes at position; source is who sent them (for mismatches and pending blocks).
    void StoreBlock(uint64_t position, const uint8_t* bytes, size_t length,
                    CDownloadSource* source);
    void FlushPending();
    void DropPendingBlocks(const CDownloadSource* source);
    // The source is going away: its waiting bytes stay, owned by no source, so a later source
    // at the same address is never blamed for them.
    void ForgetSource(const CDownloadSource* source);
    // True (after closing every source) when bytes done reached the size.
    bool FinishIfComplete();
    void CloseFileIfIdle();
    void RollBackTail();
    // Existing size and bytes done become the file's length on disk; the missing list becomes
    // [length, size).
    void RereadProgress();

    // The check of a finished file. What it reads: the file and the held last bytes.
    bool HoldsTail() const { return m_tailHeld; }
    HeldContent Content() const;
    // Writes the held bytes: the file has its size. False after a file error (handled).
    bool CommitTail();
    // The check failed: the held bytes are forgotten (a file that already holds every byte
    // loses its last one), so the file stays incomplete; what it lacks is missing again.
    void DropTail();
    // Fetches ranges of the finished content again from one source alone, to learn whether its
    // copy is the one the hash names: only that source claims, only these ranges, and its bytes
    // are kept aside (VerifyBytes), never compared or written.
    void BeginVerify(const CDownloadSource* source, std::vector<MissingRange> ranges);
    void EndVerify();
    bool Verifying() const { return m_verify.source != nullptr; }
    const CDownloadSource* VerifySource() const { return m_verify.source; }
    // The fetched bytes of each range, in the ranges' order.
    const std::vector<std::vector<uint8_t>>& VerifyBytes() const { return m_verify.bytes; }
    // The verified bytes are the right ones: they replace the content's in their ranges, and the
    // verify ends. The sources (still the download's) that wrote bytes that differed, once each.
    std::vector<CDownloadSource*> ApplyVerified();
    // The one source (still the download's) that wrote every byte of the ranges; null when
    // several did, or bytes came from the file on disk or from a source now gone.
    CDownloadSource* SoleWriterOf(const std::vector<MissingRange>& ranges) const;
    // Closes the file, errors ignored (the download goes away).
    void CloseFile();

    const std::string& Path() const { return m_path; }
    uint64_t Size() const { return m_size; }
    uint64_t BytesDone() const { return m_bytesDone; }
    uint64_t ExistingSize() const { return m_existingSize; }
    bool IsFileOpen() const { return m_file.IsOpen(); }
    const std::vector<MissingRange>& Missing() const { return m_missing; }
    // Ranges whose bytes came while the pending blocks were at the cap: they are asked for again
    // once the file's end moves, not while the gap that held them up is still there.
    const std::vector<MissingRange>& HeldBack() const { return m_heldBack; }
    size_t PendingCount() const { return m_pending.size(); }
    uint64_t PendingBytes() const { return m_pendingBytes; }
    // The last stored block (or construction): the download's auto-clear.
    uint64_t LastActivity() const { return m_lastActivity; }
    uint64_t LastWrite() const { return m_lastWrite; }

  private:
    struct PendingBlock {
        CDownloadSource* source = nullptr;
        std::vector<uint8_t> bytes;
    };
    // Keyed by position; blocks of one position stay in arrival order.
    using PendingMap = std::multimap<uint64_t, PendingBlock>;
    enum class Compared { Equal, Short, Different, Error };

    // Opens the file for a block; false after a file error was handled.
    bool OpenForBlock();
    // The file's length, or -1 after a file error was handled.
    int64_t FileLength();
    // Compares length bytes at position with the file, kComparePiece bytes at a time; Error
    // after a file error was handled.
    // differs: where the first byte that differs lies.
    Compared CompareWithFile(uint64_t position, const uint8_t* bytes, size_t length,
                             uint64_t* differs = nullptr);
    // Writes bytes at position (the file's length) and counts them; false after a file error.
    // The bytes that complete a file whose content is checked are held, not written.
    bool Append(uint64_t position, const uint8_t* bytes, size_t length,
                const CDownloadSource* source);
    // What came for a verifying fetch.
    void TakeVerifyBytes(uint64_t position, const uint8_t* bytes, size_t length);
    // Who wrote which bytes of the file: writer numbers per source, 0 for nobody known (the
    // file as it was found, a source gone).
    uint32_t WriterId(const CDownloadSource* source);
    CDownloadSource* WriterSource(uint32_t writer) const;
    void NoteWritten(uint64_t start, uint64_t end, const CDownloadSource* source);
    // The file was cut to length: what lay beyond is nobody's.
    void ForgetWrittenFrom(uint64_t length);
    void ForgetContentState();
    // Gives [start, end) back, drops the source's pending blocks, closes it with the mismatch
    // text, then closes an idle file and cuts the tail.
    void OnMismatch(uint64_t start, uint64_t end, CDownloadSource* source, int code);
    // The block [start, end) of source differs from the file from differs on. Between two
    // sources no word counts alone: one that disagreed with a third before is outvoted and
    // closed (its bytes leave the file); else the file is cut where they part and both are
    // fetched again. Against the file as found, or against itself, the block's source is
    // closed (OnMismatch).
    void OnDisagreement(uint64_t start, uint64_t end, uint64_t differs, CDownloadSource* source,
                        int code);
    // How often the two have disagreed, this time included.
    size_t NoteDisagreement(uint32_t a, uint32_t b);
    // True when writer disagreed with a source other than besides.
    bool DisagreedWithOthers(uint32_t writer, uint32_t besides) const;
    uint32_t WriterAt(uint64_t position) const;
    // Cuts the open file to length; what was beyond is missing again.
    void CutTo(uint64_t length);
    void HandleFileError(int error);
    // Would a pending copy of length more bytes pass the cap?
    bool PendingFull(size_t length) const;
    // The file's end moved: the held-back ranges are missing again.
    void ReleaseHeldBack();

    IBlockStoreOwner& m_owner;
    std::string m_path;
    uint64_t m_size = 0;
    uint64_t m_bytesDone = 0;
    uint64_t m_existingSize = 0;
    platform::DataFile m_file;
    std::vector<MissingRange> m_missing;
    std::vector<MissingRange> m_heldBack;
    PendingMap m_pending;
    uint64_t m_pendingBytes = 0;
    uint64_t m_pendingCharge = 0;  // what the cap counts: at least a minimum per block
    uint64_t m_lastActivity = 0;
    uint64_t m_lastWrite = 0;
    // The source the last mismatch closed (compared, never dereferenced).
    const CDownloadSource* m_closedByFlush = nullptr;

    bool m_tailHeld = false;
    uint64_t m_tailStart = 0;
    std::vector<uint8_t> m_tail;

    struct Written {
        uint64_t start = 0;
        uint64_t end = 0;
        uint32_t writer = 0;
    };
    // Ascending and apart; the oldest are forgotten beyond kMaxWritten.
    static constexpr size_t kMaxWritten = 1 << 16;
    std::vector<Written> m_written;
    std::unordered_map<const CDownloadSource*, uint32_t> m_writerIds;
    uint32_t m_nextWriter = 1;

    struct Disagreement {
        uint32_t a = 0;
        uint32_t b = 0;
        size_t times = 0;
    };
    // Two that keep disagreeing with nobody else to ask: the newer word goes after this many.
    static constexpr size_t kMaxDisagreements = 64;
    static constexpr size_t kMaxDisagreementPairs = 256;
    std::vector<Disagreement> m_disagreements;

    struct Verify {
        const CDownloadSource* source = nullptr;
        std::vector<MissingRange> ranges;
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<MissingRange> unclaimed;  // what the source may claim
        std::vector<MissingRange> notIn;      // what has not come yet
    } m_verify;
};

// The download's text for a file error: "File Error> (cause) \"message\"".
std::string FileErrorText(int error);
// A source's text when it sent other bytes than the file's: "3_File Mismatch (00N)". Codes 1 to
// 4 tell where the block store found them; kMismatchByHash is a source whose copy does not give
// the content hash the download was started with.
std::string MismatchText(int code);
inline constexpr int kMismatchByHash = 5;
