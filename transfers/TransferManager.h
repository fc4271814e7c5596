#pragma once
// The one transfer manager: owns every download (and, with uploads, every upload) in display
// order, applies the queue limits, routes the networks' replies and the pushed connections to
// the transfer that waits for them, keeps the statistics and the availability text the networks
// publish, and runs the once-a-second transfer work with the finish action. User-interface
// thread only. A transfer may delete itself inside an offer or a tick: every walk reads the
// count afresh at each step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/IncomingConnections.h"
#include "platform/WorkerThread.h"
#include "transfers/Download.h"
#include "transfers/ResumeChooser.h"
#include "transfers/TransferServices.h"
#include "transfers/UploadConnection.h"

class CTransferManager : public ITransferManager, public ITransferReceiver {
  public:
    static constexpr size_t kCapacity = 163840;
    static constexpr uint64_t kStatusCheckMs = 10000;
    static constexpr uint64_t kStatusReportMs = 60000;
    static constexpr uint64_t kCopierStepMs = 1000;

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
    bool OfferSearchResult(std::unique_ptr<SearchResult>& result, uint32_t searchId) override;
    void NotifyPeersOfRename() override;
    std::string UploadSlotsText() const override;
    void AdmitUploadRequest(std::string_view network, std::string_view user,
                            uint16_t connectionType, std::string_view path, bool mayQueue) override;
    void OnDownloadAccepted(std::string_view network, std::string_view uploader,
                            std::string_view path, uint32_t ip, uint16_t port,
                            std::string_view ownUser) override;
    void OnDownloadBusy(std::string_view network, std::string_view user, std::string_view path,
                        bool queueable, uint32_t position) override;
    void OnDownloadRemotelyQueued(std::string_view network, std::string_view user,
                                  std::string_view path, uint32_t position) override;
    void OnDownloadUnavailable(std::string_view network, std::string_view user,
                               std::string_view path) override;
    void OnDownloadNetworkOffline(std::string_view network, std::string_view user,
                                  std::string_view path) override;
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
    // Appends, sets up, sorts and releases queued downloads.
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
    bool IsDownloadingFromUser(std::string_view network, std::string_view user) const;
    // Retry (stamp, id) to every download in turn.
    void RetryDownload(uint32_t stamp, uint32_t id);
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
    bool IsUploadingToUser(std::string_view network, std::string_view user) const;
    // Finished uploads first, then transferring, connecting and queued ones.
    void SortUploads();
    // Cancel(id) to every upload.
    void CancelUpload(uint32_t id);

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
    // Creates the download on an existing file after every other download of it closed its
    // sources.
    CDownload* StartOn(const DownloadArgs& args, const std::string& path);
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
    platform::WorkerThread m_copier{kCopierStepMs};
};

// The one manager while it exists (registered in services().transferManager as well).
CTransferManager* TransferManager();
