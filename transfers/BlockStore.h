#pragma once
// The bookkeeping of one download's incomplete file. The file always holds a gap-free prefix of
// the remote file, from byte 0 to its length, and bytes done equals that length: received bytes
// beyond the end wait in memory (pending blocks) until the gap before them is filled, and bytes
// received again for stored positions are compared with the file, never written. What is still
// needed is the list of missing ranges, from which sources claim pieces lowest offset first.
// Everything runs on the user-interface thread; the owner (the download) is told of what
// concerns its sources.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/DataFile.h"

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
    // Bytes done reached the size: every source gets state 0 and is closed with "Complete".
    virtual void CloseSourcesComplete() = 0;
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
    // or the lowest starts kClaimAhead or more beyond the file's end.
    bool ClaimRange(uint64_t maxLength, uint64_t& start, uint64_t& end);
    // No range is missing, none waits for the gap: a source has nothing left to ask for.
    bool NothingLeftToClaim() const { return m_missing.empty() && m_heldBack.empty(); }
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
    Compared CompareWithFile(uint64_t position, const uint8_t* bytes, size_t length);
    // Writes bytes at position (the file's length) and counts them; false after a file error.
    bool Append(uint64_t position, const uint8_t* bytes, size_t length);
    // Gives [start, end) back, drops the source's pending blocks, closes it with the mismatch
    // text, then closes an idle file and cuts the tail.
    void OnMismatch(uint64_t start, uint64_t end, CDownloadSource* source, int code);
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
};

// The download's text for a file error: "File Error> (cause) \"message\"".
std::string FileErrorText(int error);
