#pragma once
// What the main window and the application frame call on the transfers. The transfer manager
// and the incoming folder implement these and are registered at start-up; while none is
// registered the main window counts no transfers and the start-up skips the incoming folder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContentHash.h"
#include "core/Services.h"
#include "core/Setting.h"
#include "net/DownloadReply.h"
#include "net/FinishAction.h"

struct SearchResult;
struct ResumeCandidate;

// What the transfer manager's last tick counted.
struct TransferCounts {
    uint32_t downloads = 0;
    uint32_t downloadRate = 0;  // bytes per second, summed over the active downloads
    uint32_t uploads = 0;
    uint32_t uploadRate = 0;
};

class ITransferManager {
  public:
    virtual ~ITransferManager() = default;
    // Once a second: ticks the transfers and counts them. When a finish action is set and
    // nothing is left to transfer, it is cleared and handed to the main window
    // (IMasterDelivery::PostFinishCommand).
    virtual void Tick() = 0;
    virtual TransferCounts Counts() const = 0;
    virtual FinishAction GetFinishAction() const = 0;
    virtual void SetFinishAction(FinishAction action) = 0;
    // Reads the queue limits from the settings store.
    virtual void LoadQueueLimits() = 0;
    // True when a download whose source search had that id took the result out of `result`.
    virtual bool OfferSearchResult(std::unique_ptr<SearchResult>& result, uint32_t searchId) = 0;
    // Tells the peers of the running transfers the own user's new network text or user id
    // (after the screen name, the own IP or the user-id suffix changed).
    virtual void NotifyPeersOfRename() = 0;
    // The availability text the peer network reports: its first number is 9000 plus the free
    // upload slots, or 9000 minus the queued uploads.
    virtual std::string UploadSlotsText() const = 0;
    // Whether a download from, or an upload to, that user is in the lists (the private-message
    // privacy rules).
    virtual bool IsDownloadingFromUser(std::string_view network, std::string_view user) const = 0;
    virtual bool IsUploadingToUser(std::string_view network, std::string_view user) const = 0;

    // What the networks report about transfers with other users. "network" is the other user's
    // network text, ip network order.
    // Another user asks for one of the own shared files; the answer goes back through the
    // network manager's AcceptUpload, ReportUploadQueued or RefuseUpload.
    virtual void AdmitUploadRequest(std::string_view network, std::string_view user,
                                    uint16_t connectionType, std::string_view path,
                                    bool mayQueue) = 0;
    // The replies to the own download requests, each offered to the source that asked.
    // The uploader accepted: the matching source connects (port 0: it asks for a push).
    virtual void OnDownloadAccepted(const DownloadAccepted& accepted) = 0;
    virtual void OnDownloadBusy(const DownloadBusy& busy) = 0;
    virtual void OnDownloadRemotelyQueued(const DownloadRemotelyQueued& queued) = 0;
    virtual void OnDownloadUnavailable(const DownloadReply& reply) = 0;
    // The network that carried the request went offline.
    virtual void OnDownloadNetworkOffline(const DownloadReply& reply) = 0;
    // The downloader asks this client to connect to it.
    virtual void OnUploadPushRequest(std::string_view network, std::string_view downloader,
                                     std::string_view path, uint32_t ip, uint16_t port,
                                     std::string_view ownUser) = 0;
    virtual void OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                           std::string_view path) = 0;
    // Every transfer with oldUser takes newUser and the network text made of ip and port.
    virtual void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ip,
                               uint16_t port) = 0;
};

// The incoming folder's path as the user chose it (the folder object adds the closing '/').
inline constexpr StringSetting kIncomingFilePath{"IncomingFilePath", ""};

class IIncomingFolder {
  public:
    virtual ~IIncomingFolder() = default;
    // Sets the folder from the "IncomingFilePath" setting and returns it.
    virtual std::string ReloadPath() = 0;
    // Re-adds the incomplete files as downloads; with the flag only those of the auto-retry list.
    virtual void ReloadIncompleteDownloads(bool autoRetryOnly) = 0;
    virtual void Tick() = 0;
    // The folder's path, ending in '/'.
    virtual std::string FolderPath() const = 0;
    // True while the folder is the default one: the setting names none, so the user never chose
    // it (a new user's music folder, which may not exist yet).
    virtual bool IsDefaultFolder() const { return false; }
    // Looks at the incomplete files again: a completed one gets its final name.
    virtual void ScanIncompleteFiles() = 0;
    // How many incomplete files the last scan found.
    virtual size_t IncompleteFileCount() const { return 0; }
    // Asks the library to rescan the folder (a new incomplete file appeared).
    virtual void RequestLibraryRescan() = 0;
    // True when the last scan found an incomplete file this result would continue (the search
    // and browse windows colour such rows).
    virtual bool HasIncompleteFor(const ContentHash& /*hash*/, std::string_view /*fileName*/,
                                  uint64_t /*size*/, uint64_t /*available*/) const {
        return false;
    }
    // Appends a record for each incomplete file of the folder that a download of this result
    // could resume: type '1' when a running download writes it, else '0'.
    virtual void FindResumeCandidates(const ContentHash& /*hash*/, std::string_view /*remoteFile*/,
                                      uint64_t /*size*/,
                                      std::vector<ResumeCandidate>& /*list*/) const {}
    // Where this run's scan moved a completed incomplete file, or "".
    virtual std::string FinalPathOf(std::string_view /*incompletePath*/) const { return {}; }
};
