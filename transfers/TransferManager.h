#pragma once
// The one transfer manager: owns every download (and, with uploads, every upload) in display
// order, applies the queue limits, routes the networks' replies and the pushed connections to
// the transfer that waits for them, keeps the statistics and the availability text the networks
// publish, and runs the once-a-second transfer work with the finish action. User-interface
// thread only. A transfer may delete itself inside an offer or a tick: every walk reads the
// count afresh at each step.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/IncomingConnections.h"
#include "platform/WorkerThread.h"
#include "transfers/Download.h"
#include "transfers/DownloadRows.h"
#include "transfers/ResumeChooser.h"
#include "transfers/TransferServices.h"
#include "transfers/TransferUserActions.h"
#include "transfers/UploadConnection.h"

class CTransferManager : public ITransferManager, public ITransferReceiver {
  public:
    static constexpr size_t kCapacity = 163840;
    static constexpr uint64_t kStatusCheckMs = 10000;
    static constexpr uint64_t kStatusReportMs = 60000;

    CTransferManager();
    // Deletes every download, then every upload.
    ~CTransferManager() override;
    CTransferManager(const CTransferManager&) = delete;
    CTransferManager& operator=(const CTransferManager&) = delete;

    // ITransferManager
    void Tick() override;
    TransferCounts Counts() const override;
    FinishAction GetFinishAction() const override { return m_finishAction; }
    void SetFinishAction(FinishAction action) override { m_finishAction = action; }
    void LoadQueueLimits() override;
    // Runs job on the copier thread, for file work that may take long (false: not queued).
    bool RunFileJob(std::function<void()> job) { return m_copier.Queue(std::move(job)); }
    bool OfferSearchResult(std::unique_ptr<SearchResult>& result, uint32_t searchId) override;
    void NotifyPeersOfRename() override;
    std::string UploadSlotsText() const override;
    void AdmitUploadRequest(std::string_view network, std::string_view user,
                            uint16_t connectionType, std::string_view path, bool mayQueue) override;
    void OnDownloadAccepted(const DownloadAccepted& accepted) override;
    void OnDownloadBusy(const DownloadBusy& busy) override;
    void OnDownloadRemotelyQueued(const DownloadRemotelyQueued& queued) override;
    void OnDownloadUnavailable(const DownloadReply& reply) override;
    void OnDownloadNetworkOffline(const DownloadReply& reply) override;
    void OnUploadPushRequest(std::string_view network, std::string_view downloader,
                             std::string_view path, uint32_t ip, uint16_t port,
                             std::string_view ownUser) override;
    void OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                   std::string_view path) override;
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ip,
                       uint16_t port) override;

    // ITransferReceiver: the manager owns the socket from the call on.
    void OfferGetConnection(platform::SocketHandle socket, const TransferRequest& request) override;
    void OfferSendConnection(platform::SocketHandle socket,
                             const TransferRequest& request) override;

    // The message for a new incomplete file whose full path is too long (kMaxNewPathChars
    // characters or more), and for one whose every numbered name is taken.
    static constexpr size_t kMaxNewPathChars = 255;
    static constexpr const char* kPathTooLongText =
        "The total character length of the path of the file you're trying to create is too "
        "long.\r\n";
    static constexpr const char* kNoFreeNameText =
        "Every name for a new file of this download is taken in the incoming folder.\r\n";
    static constexpr const char* kCopyFailedText =
        "The chosen file could not be copied into the incoming folder.\r\n";
    static constexpr int kMaxUniqueNumber = 999;
    // Retry on a download that has no source left to ask.
    static constexpr const char* kNoSourceToRetryText =
        "This download has no source left to ask again.\r\n\r\nSearch for the file and start "
        "it again: the download continues in the same incomplete file.";

    // Starting downloads. A result that a running download takes (a new source, or one it
    // already fetches) creates nothing. A given localPath held by a download in states 1 to 4
    // of the same size adds the result to it as a source; a given localPath nobody holds is the
    // file. Otherwise the resume chooser is asked when candidates exist (its default answers
    // while no chooser is registered), else a new incomplete file is named. Returns the new
    // download, or null (taken, cancelled, refused with a message).
    CDownload* AddDownload(const DownloadArgs& args, const std::string* localPath);
    // The same, always asking the chooser; running downloads of the same content are listed.
    CDownload* AddDownloadWithResumeChoice(const DownloadArgs& args);
    // A new incomplete file's path made unique: "(n)" after the base name, before the hex tail,
    // n = 1 to kMaxUniqueNumber, the first that no file has and no active download uses. False
    // when every one is taken (path then unchanged).
    bool MakeUniqueDownloadName(std::string& path) const;
    // The incomplete file a new download of args gets: "" without an incoming folder.
    std::string NameNewDownload(const DownloadArgs& args) const;
    // Sets up a download on localPath, sorts and releases queued downloads. An entry that wrote
    // the file before (not complete) gives it up: the new download takes its place, its
    // expansion and the options args leave at 0, and it leaves the list.
    CDownload* CreateDownload(const DownloadArgs& args, const std::string& localPath);
    // True when a download that is neither idle nor complete has exactly this local path.
    bool IsPathInUse(std::string_view path) const;
    // A download for an incomplete file of the incoming folder, put in front of all others;
    // null when a download already has that local path (exact compare) or the array is full.
    CDownload* RestoreDownload(const IncompleteFileEntry& file, uint32_t autoFindSources,
                               uint32_t autoEnterQueue);
    // Writes the auto-retry list (the first 50 segmented, hashed, incomplete downloads with
    // AutoFS in array order) and starts the source search of the most overdue of them, at most
    // once a minute and only while a download slot is free. Every 15th tick.
    void SaveRetryList();
    const std::vector<CDownload*>& Downloads() const { return m_downloads; }
    // The download's destructor: takes every entry equal to it out; null only refreshes.
    void RemoveDownload(CDownload* download);
    CDownload* FindDownload(uint32_t id) const;

    // Services to downloads and sources.
    // Releases locally queued downloads while fewer than DownloadTotal are in state 2 or 4;
    // returns the free count left.
    int StartQueuedDownloads();
    bool MayRequestFromUser(std::string_view user) const;
    bool MaySearchSources() const;
    int GetResultDownloadState(const ContentHash& hash, std::string_view remoteFile,
                               std::string_view user, std::string_view network,
                               uint64_t size) const;
    bool IsDownloadingFromUser(std::string_view network, std::string_view user) const override;
    // Retry (stamp, id) to every download in turn. False when the id is an incomplete download
    // without a source: there is nobody to ask again (the window says so).
    bool RetryDownload(uint32_t stamp, uint32_t id);
    void SortDownloads();
    // A download moved its sources: the next sort refreshes the window.
    void SetListChanged() { m_listChanged = true; }
    // The window refresh every change asks for (nothing while the program closes).
    void RefreshWindow(bool showActiveDownloads = false, bool showActiveUploads = false);

    // Uploads.
    const std::vector<CUploadConnection*>& Uploads() const { return m_uploads; }
    // The upload's destructor: takes every entry equal to it out; null only refreshes.
    void RemoveUpload(CUploadConnection* upload);
    CUploadConnection* FindUpload(uint32_t id) const;
    // Releases at most one queued upload whose user has fewer active uploads than
    // UploadPerUser, while fewer than UploadTotal are active.
    void StartQueuedUpload();
    // 1 + the queued uploads before it; 0 when it is not in the list.
    int QueuePosition(const CUploadConnection* upload) const;
    bool IsUploadingToUser(std::string_view network, std::string_view user) const override;
    // Finished uploads first, then transferring, connecting and queued ones.
    void SortUploads();
    // Cancel(id) to every upload; id 0 does nothing.
    void CancelUpload(uint32_t id);

    // ---- The transfer window's rows. Download rows: each download in array order, followed by
    // its sources when it is segmented and expanded; every query finds its row afresh (a paint
    // that reads many rows maps them once, MapDownloadRows). Upload row n is upload n.
    size_t GetDownloadRowCount() const;
    DownloadRow FindDownloadRow(size_t row) const;
    CDownloadRowMap MapDownloadRows() const { return CDownloadRowMap(*this); }
    int RowKind(size_t row) const { return FindDownloadRow(row).GetKind(); }
    int RowExpander(size_t row) const { return FindDownloadRow(row).GetExpander(); }
    int RowState(size_t row) const { return FindDownloadRow(row).State(); }
    std::optional<std::string> RowStateText(size_t row) const {
        return FindDownloadRow(row).StateText();
    }
    std::string RowSourcesText(size_t row) const { return FindDownloadRow(row).SourcesText(); }
    std::string RowNetwork(size_t row) const { return FindDownloadRow(row).Network(); }
    uint16_t RowConnectionType(size_t row) const { return FindDownloadRow(row).ConnectionType(); }
    std::string RowFileName(size_t row) const { return FindDownloadRow(row).FileName(); }
    std::string RowLocalPath(size_t row) const { return FindDownloadRow(row).LocalPath(); }
    uint32_t RowAutoFS(size_t row) const { return FindDownloadRow(row).AutoFS(); }
    uint32_t RowAutoEQ(size_t row) const { return FindDownloadRow(row).AutoEQ(); }
    uint64_t RowBytesDone(size_t row) const { return FindDownloadRow(row).BytesDone(); }
    uint64_t RowSize(size_t row) const { return FindDownloadRow(row).Size(); }
    bool RowHashIsZero(size_t row) const { return FindDownloadRow(row).HashIsZero(); }
    uint32_t RowPriority(size_t row) const { return FindDownloadRow(row).Priority(); }
    uint32_t RowRate(size_t row, uint32_t seconds) const {
        return FindDownloadRow(row).Rate(seconds);
    }
    uint64_t RowTakeByteCount(size_t row, bool clear) const {
        return FindDownloadRow(row).TakeByteCount(clear);
    }
    bool RowAutoRetry(size_t row) const { return FindDownloadRow(row).AutoRetry(); }
    uint32_t RowToTransfer(size_t row) const { return FindDownloadRow(row).ToTransfer(); }
    // The file a row's download stands for on disk: its local path while that exists; once the
    // incomplete file is gone, the final name the incoming folder gave it, else the name without
    // the incomplete tail when a file of the download's size lies there. "" when none is found,
    // so that a command never takes another file of the user for the download's.
    std::string DownloadFileOnDisk(const CDownload& download) const {
        return FileOnDisk(download.LocalPath(), download.Size());
    }
    // The same for a download's local path and size, after the download may have gone.
    static std::string FileOnDisk(const std::string& localPath, uint64_t size);

    CUploadConnection* UploadAt(size_t row) const {
        return row < m_uploads.size() ? m_uploads[row] : nullptr;
    }
    std::string UploadRowFileName(size_t row) const;
    std::string UploadRowUser(size_t row) const;
    std::string UploadRowNetwork(size_t row) const;
    std::string UploadRowStatusText(size_t row) const;
    uint16_t UploadRowConnectionType(size_t row) const;
    uint32_t UploadRowRate(size_t row, uint32_t seconds, bool newBytesOnly) const;

    // ---- Commands on one download or source by id, offered to the downloads in array order
    // until one takes it. Id 0 (a row that has gone) does nothing.
    void CancelDownload(uint32_t id);
    void DeleteDownloadItem(uint32_t id);
    void FindSourcesNow(uint32_t id);
    void EnterRemoteQueue(uint32_t id);
    void StartDownloadNow(uint32_t id);
    // Then the retry list is saved.
    void SetDownloadAutoRetry(uint32_t id, bool value);
    void SetDownloadPriority(uint32_t id, uint32_t weight);
    void WhoisDownloadUser(uint32_t id);
    void BrowseDownloadUser(uint32_t id);
    void MessageDownloadUser(uint32_t id);
    void HotlistDownloadUser(uint32_t id);
    void RereadDownloadProgress(uint32_t id);
    void SearchAlternates(uint32_t id);
    void SearchSimilar(uint32_t id);

    // The manager's own commands.
    // Unless the download is single stream or has no content hash.
    void SetDownloadAutoFS(uint32_t id, uint32_t minutes);
    void SetDownloadAutoEQ(uint32_t id, uint32_t value);
    // Expanded when segmented, with sources and collapsed; collapsed in every other case.
    void ToggleExpanded(uint32_t id);
    // Puts the download at the end (toEnd), just before the download beforeId, or at the front
    // when no download has that id.
    void MoveDownload(uint32_t id, uint32_t beforeId, bool toEnd);
    void ClearCompleteDownloads();
    // Idle downloads that do not look for sources on their own.
    void ClearIdleDownloads();
    void PurgeIdleSources();
    // Whether the first download that is neither complete nor looking for sources on its own is
    // idle (the window then offers to clear the idle ones).
    bool HasIdleDownload() const;
    void DeleteUpload(uint32_t id);
    void SetUploadPriority(uint32_t id, uint32_t weight);
    void StartUploadFromQueue(uint32_t id);
    void ClearCompleteUploads();
    void ClearIncompleteUploads();
    void WhoisUploadUser(uint32_t id);
    void BrowseUploadUser(uint32_t id);
    void MessageUploadUser(uint32_t id);
    void HotlistUploadUser(uint32_t id);
    // Before a file is deleted: the downloads writing it stop, and the uploads reading it (their
    // library file resolves to exactly this path) are deleted.
    void StopTransfersOfFile(const std::string& path);

    // The display state the manager sorts and counts a download by.
    int StateOf(const CDownload& download) const { return DownloadState(download); }
    // Sources transferring at the last tick, and queued uploads as the availability text last
    // counted them.
    uint32_t TransferringSources() const { return m_transferringSources; }
    uint32_t QueuedUploads() const { return m_queuedUploads; }

    int DownloadTotal() const { return m_downloadTotal; }
    int UploadTotal() const { return m_uploadTotal; }
    uint32_t DownloadPerUser() const { return m_downloadPerUser; }
    uint32_t UploadPerUser() const { return m_uploadPerUser; }
    const std::string& StatusText() const { return m_statusText; }

  protected:
    // The display state the manager sorts, counts and releases by (tests stand in for it).
    virtual int DownloadState(const CDownload& download) const;

  private:
    // Offers step to every download in array order until it answers true (true then).
    template <class Step>
    bool WalkDownloads(Step&& step);
    template <class Step>
    bool WalkUploads(Step&& step);
    // The command to the downloads in array order until one takes the id; nothing for id 0.
    template <class Op>
    void OfferById(uint32_t id, Op op);
    using UserAction = void (ITransferUserActions::*)(const std::string&, const std::string&);
    void ForUploadUser(uint32_t id, UserAction action) const;
    void ReportAvailability();
    // Appends a new upload (null when the list is full) and refreshes the window.
    CUploadConnection* AppendUpload();
    // True when a running download took the result as a source (or fetches it already).
    bool OfferToDownloads(const DownloadArgs& args);
    // The incoming folder's incomplete files that could continue args.
    std::vector<ResumeCandidate> FindResumeCandidates(const DownloadArgs& args);
    // The download in states 1 to 4 writing exactly this path, or null.
    CDownload* ActiveHolderOf(std::string_view path) const;
    // Asks the resume chooser: "" = a new file, a path = resume it, nullopt = nothing now.
    std::optional<std::string> Ask(const DownloadArgs& args,
                                   std::vector<ResumeCandidate> candidates);
    std::optional<std::string> ResolveChoice(const DownloadArgs& args, const ResumeChoice& choice);
    // An idle entry of the file args names: the same content hash and size, or the incomplete
    // file a new download of args would get.
    CDownload* StoppedEntryOf(const DownloadArgs& args) const;
    // Takes a download out of the list; it is deleted after the current call (Tick at the
    // latest), unless it deleted itself first.
    void Retire(CDownload* download);
    void DeleteRetired();
    // The new incomplete file of args, numbered to be unique; "" after telling the user why not.
    std::string NameUniqueNewDownload(const DownloadArgs& args);
    // A file the user browsed for is resumed where it lies only when it is a regular file of the
    // incoming folder with a valid incomplete name of this size; any other is left untouched and
    // its first args.size bytes are copied into a new incomplete file (created exclusively, on
    // the copier thread), which the download then resumes.
    bool IsResumableInPlace(const DownloadArgs& args, const std::string& path) const;
    void StartBrowsedCopy(const DownloadArgs& args, const std::string& from);
    void FinishBrowsedCopy(const DownloadArgs& args, const std::string& target, bool copied);

    std::vector<CDownload*> m_downloads;
    std::vector<CUploadConnection*> m_uploads;
    std::vector<std::pair<CDownload*, std::weak_ptr<char>>> m_retired;
    int m_uploadTotal = 8;
    int m_downloadTotal = 3;
    uint32_t m_downloadPerUser = 1;
    uint32_t m_uploadPerUser = 1;
    FinishAction m_finishAction = FinishAction::None;
    bool m_listChanged = false;
    TransferCounts m_counts;
    mutable uint32_t m_queuedUploads = 0;
    uint32_t m_transferringSources = 0;
    uint32_t m_tickCounter = 1;
    uint64_t m_lastStatusCheck = 0;
    uint64_t m_lastStatusReport = 0;
    std::string m_statusText;
    uint64_t m_lastAutomaticStart = 0;
    // Expires with the manager: a finished copy learns whether it still exists.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    platform::WorkerThread m_copier;
};

// The one manager while it exists (registered in services().transferManager as well).
CTransferManager* TransferManager();
