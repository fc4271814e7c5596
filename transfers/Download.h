#pragma once
// One file fetched into the incoming folder from one source or many. A download is single
// stream (one source at a time sends the file from the bytes-done offset to its end) or
// segmented (many sources claim 2040-byte pieces of the missing ranges and fetch them with
// range records); every download without a content hash, and every file too large for range
// records, is single stream. It owns its sources and its block store; the transfer manager
// owns it, routes replies and pushed sockets to it and ticks it once a second.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContentHash.h"
#include "core/Setting.h"
#include "net/DownloadReply.h"
#include "net/TransferRequest.h"
#include "platform/Socket.h"
#include "transfers/BlockStore.h"
#include "transfers/DownloadSource.h"
#include "transfers/IncompleteFileEntry.h"
#include "transfers/SpeedHistory.h"

struct SearchResult;

// What starts a download or adds a source: a search or browse result and the starter's wishes.
struct DownloadArgs {
    std::string network;
    std::string user;
    uint16_t connectionType = 0;
    bool singleStream = false;  // asked for by the starter
    int requestMode = 0;        // 0, 1 or 2, passed on to the network's request
    bool autoRetry = false;
    std::string remoteFile;  // exactly as the source lists it
    ContentHash hash{};
    uint64_t size = 0;
    uint64_t availableBytes = 0;
    uint16_t bitrate = 24;
    uint32_t sampleRate = 16000;
    uint32_t duration = 600;
    uint32_t autoFindSources = 0;  // AutoFS, minutes
    uint32_t autoEnterQueue = 0;   // AutoEQ
};

// One record offered to the resume chooser.
struct ResumeCandidate {
    std::string path;
    uint64_t bytes = 0;
    char type = '0';  // '0' unused incomplete file, '1' in use, '2' compatible running download
    std::string label;
};

class CDownload : public IBlockStoreOwner {
  public:
    enum DisplayState : int {
        kIdle = 0,
        kQueuedLocally = 1,
        kInProgress = 2,
        kWaiting = 3,
        kTransferring = 4,
        kComplete = 5
    };
    static constexpr size_t kMaxSources = 1024;
    // A download this large or larger waits in the local queue unless started at once.
    static constexpr uint64_t kQueueFrom = 32768;
    static constexpr uint64_t kSearchFreshMs = 60000;
    // A source that has not delivered the samples of a content check by then is passed over.
    static constexpr uint64_t kVerifyTimeoutMs = 60000;

    static constexpr BoolSetting kDefaultExpanded{"TransferDownload_DefaultExpanded", false};
    static constexpr BoolSetting kAutoClearIncomplete{"Transfer_AutoClearDownloadIncompleteEnabled",
                                                      false};
    static constexpr BoolSetting kAutoClearComplete{"Transfer_AutoClearDownloadCompleteEnabled",
                                                    true};
    static constexpr IntSetting kAutoClearIncompleteSeconds{
        "Transfer_AutoClearDownloadIncompleteSeconds", 600};
    static constexpr IntSetting kAutoClearCompleteSeconds{
        "Transfer_AutoClearDownloadCompleteSeconds", 300};

    // Takes the next transfer id, stamps the last activity and the last find, reads
    // "TransferDownload_DefaultExpanded".
    CDownload();
    // Deletes the sources (last first), leaves the manager, closes the file and lets the
    // incoming folder scan its incomplete files.
    virtual ~CDownload();
    CDownload(const CDownload&) = delete;
    CDownload& operator=(const CDownload&) = delete;

    void Setup(const DownloadArgs& args, const std::string& localPath, bool startNow);
    // The setup of a download brought back from an incomplete file: no source, the file not
    // opened, the whole present file counted as received and the rest missing. AutoFS is held
    // to 10..120 (0 stays off) and cleared without a content hash; AutoEQ to 100. Its first
    // automatic source search falls due 40 seconds later.
    void Restore(const IncompleteFileEntry& file, uint32_t autoFindSources,
                 uint32_t autoEnterQueue);
    void AddSource(std::string_view network, std::string_view user, uint16_t connectionType,
                   std::string_view remoteFile, uint64_t availableBytes, uint64_t size,
                   int requestMode, bool autoRetry, bool startNow);
    // 0 = handled (stop asking), 1 = not this download. plainStart clear: a compatible download
    // appends a candidate to candidates.
    int OfferResult(const DownloadArgs& result, bool plainStart,
                    std::vector<ResumeCandidate>* candidates);
    // A result of this download's automatic source search: true = taken (the record is freed,
    // whether a source was added or not).
    bool OfferSearchResult(uint32_t searchId, std::unique_ptr<SearchResult>& result);

    // Once a second. May delete this download (auto-clear).
    void Tick();
    int FindSources(uint32_t id);
    uint64_t FindSourcesOverdue() const;
    void SortSources();

    // Replies and pushed sockets, offered by the manager; true when a source took it.
    bool OnAccepted(const DownloadAccepted& accepted);
    bool OnPushConnection(platform::SocketHandle socket, const TransferRequest& request);
    bool OnBusy(const DownloadBusy& busy);
    bool OnRemotelyQueued(const DownloadRemotelyQueued& queued);
    bool OnUnavailable(const DownloadReply& reply);
    bool OnNetworkOffline(const DownloadReply& reply);

    // Row values; index = source position, -1 = the download itself.
    int GetState(int index) const;
    std::string GetStateText(int index);
    std::string GetSourcesText(int index) const;
    uint32_t GetPriority(int index) const;
    uint32_t GetRate(uint32_t seconds, int index) const;
    uint16_t GetConnectionType(int index) const;
    uint64_t TakeByteCount(int index, bool clear);
    std::string GetNetwork(int index) const;
    size_t CountTransferring() const;
    size_t CountActiveSourcesOfUser(std::string_view user) const;
    bool HasSourceUser(std::string_view network, std::string_view user) const;
    void CollectPeers(PeerList& list) const;
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ipNet,
                       uint16_t port);
    // 0 unrelated, 1 same hash and size, 2 already fetched from this user (or this content
    // when the result has no remote file).
    int MatchResult(const ContentHash& hash, std::string_view remoteFile, std::string_view user,
                    std::string_view network, uint64_t size) const;

    // Commands by id: the download's own id acts on the download, a source's on that source;
    // each answers true when the id was one of this download's. Remove, Retry and
    // EnterRemoteQueue may delete this download.
    bool Cancel(uint32_t id);
    bool Remove(uint32_t id);
    bool Retry(uint32_t stamp, uint32_t id);
    bool EnterRemoteQueue(uint32_t id);
    bool StartNow(uint32_t id);
    bool SetAutoRetry(uint32_t id, bool value);
    bool GetAutoRetry(int index) const;
    bool Whois(uint32_t id);
    bool Browse(uint32_t id);
    bool SendMessage(uint32_t id);
    bool AddToHotlist(uint32_t id);
    bool SearchAlternates(uint32_t id);
    bool SearchSimilar(uint32_t id);
    bool RereadProgress(uint32_t id);
    bool SetPriority(uint32_t id, uint32_t weight);
    bool StopForPath(std::string_view path);
    void CloseSources(int index);
    void RemoveIdleSources();

    // For the sources and the manager.
    uint32_t Id() const { return m_id; }
    // Expires when the download is deleted.
    std::weak_ptr<char> AliveToken() const { return m_alive; }
    const std::string& LocalPath() const { return m_store.Path(); }
    // The text after the local path's last '/'.
    std::string NamePart() const;
    const ContentHash& Hash() const { return m_hash; }
    uint64_t Size() const { return m_store.Size(); }
    uint64_t BytesDone() const { return m_store.BytesDone(); }
    uint64_t ExistingSize() const { return m_store.ExistingSize(); }
    bool IsSingleStream() const { return m_singleStream; }
    uint32_t AutoFindSources() const { return m_autoFindSources; }
    uint32_t AutoEnterQueue() const { return m_autoEnterQueue; }
    // The window's choices; the manager keeps single-stream and unhashed downloads off AutoFS.
    void SetAutoFindSources(uint32_t minutes) { m_autoFindSources = minutes; }
    void SetAutoEnterQueue(uint32_t value) { m_autoEnterQueue = value; }
    bool IsLocallyQueued() const { return m_locallyQueued; }
    void LeaveLocalQueue() { m_locallyQueued = false; }
    bool IsExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    uint32_t SearchId() const { return m_searchId; }
    uint64_t SearchStart() const { return m_searchStart; }
    const std::string& StatusText() const { return m_statusText; }
    const std::vector<CDownloadSource*>& Sources() const { return m_sources; }
    CBlockStore& Store() { return m_store; }
    const CBlockStore& Store() const { return m_store; }
    // A source leaves the list (its destructor).
    void RemoveSource(CDownloadSource* source);
    // The source being restarted gave its data away: the download asks whether it is empty.
    void OnSourceCountChanged();

    // IBlockStoreOwner
    bool HasSource(const CDownloadSource* source) const override;
    void CloseMismatchedSource(CDownloadSource* source, const std::string& text) override;
    bool AnySourceTransferring() const override;
    // Without a hash to check the content against, or once it passed: every source is closed
    // with "Complete". Else the check runs first (ContentCheck).
    void OnAllBytesStored() override;
    // Every source that delivered no different bytes gets state 0 and "Complete".
    void CloseSourcesComplete();
    bool ChecksContent() const override;
    void OnVerifyBytesIn() override;
    void OnFileError(const std::string& text) override;
    void OnFileClosed() override;
    void OnBytesWritten(uint64_t n) override;

    // The check of a finished hashed download. Hashing: the file (with its held last bytes) is
    // hashed on a worker thread. A mismatch does not say which source sent other bytes: each
    // connected source in turn is asked for the sampled blocks alone (Verifying) until one's
    // copy gives the hash; its bytes replace the file's there, whoever wrote bytes that differed
    // is excluded, and the patched file is hashed once more. A source whose samples do not give
    // the hash, or the one source that wrote all of them, is excluded. Failed: no source's copy
    // gives the hash; the file stays incomplete and says so.
    enum class ContentCheck { kNone, kHashing, kVerifying, kFailed, kPassed };
    ContentCheck GetContentCheck() const { return m_contentCheck; }

  private:
    // The source of that id, or null.
    CDownloadSource* FindSource(uint32_t id) const;
    // The source at a row index, null for -1 and bad indexes.
    CDownloadSource* SourceAt(int index) const;
    bool IsComplete() const {
        return m_store.BytesDone() >= m_store.Size() &&
               (!ChecksContent() || m_contentCheck == ContentCheck::kPassed);
    }
    void StartContentCheck();
    void OnContentHashed(uint32_t generation, const std::optional<ContentHash>& hash, int error);
    void ContentPassed();
    // The next connected source not asked yet fetches the sampled blocks; none left: failed.
    void VerifyNextSource();
    void ContentFailed();
    // Excludes a source whose copy is not the file the hash names.
    void ExcludeForContent(CDownloadSource& source);
    bool AskedToVerify(const CDownloadSource& source) const;
    void ForgetContentCheck();
    bool SearchIsFresh() const;
    // Stops every source as the user's cancel does, leaves the local queue, forgets the search.
    void StopAll();
    // Hands every source (single stream) to the manager as a new download through restart or
    // requeue, then deletes this download.
    void Rebuild(uint32_t stamp, bool requeue);
    // Runs op on each source present now, found again by id before each call, so sources that
    // op (or anything it sets off) deletes or adds are neither visited twice nor missed; stops
    // when this download is gone. Answers false when it is gone.
    template <class Op>
    bool ForEachSourceNow(Op op);
    void Refresh() const;

    // Expires with the download: a walk that calls out learns whether it still exists.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    uint32_t m_id = 0;
    ContentHash m_hash{};
    uint16_t m_bitrate = 24;
    uint32_t m_sampleRate = 16000;
    uint32_t m_duration = 600;
    bool m_singleStream = true;
    bool m_locallyQueued = true;
    bool m_expanded = false;
    uint32_t m_autoFindSources = 0;
    uint32_t m_autoEnterQueue = 0;
    // Signed: a restored download's last find may lie before the clock's start.
    int64_t m_lastFind = 0;
    uint32_t m_searchId = 0;
    uint64_t m_searchStart = 0;
    SpeedHistory m_speed;
    uint64_t m_bytesWritten = 0;
    uint32_t m_restartStamp = 0;
    std::string m_statusText;
    ContentCheck m_contentCheck = ContentCheck::kNone;
    // Counts the checks started: a result of an earlier one is dropped.
    uint32_t m_checkGeneration = 0;
    // The content was patched from a verified source: the next hash decides.
    bool m_repaired = false;
    std::vector<uint32_t> m_askedToVerify;  // source ids
    uint32_t m_verifyingId = 0;
    uint64_t m_verifyStart = 0;
    std::vector<CDownloadSource*> m_sources;
    CBlockStore m_store{*this};
};
