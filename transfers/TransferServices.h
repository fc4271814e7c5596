#pragma once
// What the main window and the application frame call on the transfers. The transfer manager
// and the incoming folder implement these and are registered at start-up; while none is
// registered the main window counts no transfers and the start-up skips the incoming folder.
#include <cstdint>
#include <memory>
#include <string>

#include "core/Services.h"
#include "net/FinishAction.h"

struct SearchResult;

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
};

class IIncomingFolder {
  public:
    virtual ~IIncomingFolder() = default;
    // Sets the folder from the "IncomingFilePath" setting and returns it.
    virtual std::string ReloadPath() = 0;
    // Re-adds the incomplete files as downloads; with the flag only those of the auto-retry list.
    virtual void ReloadIncompleteDownloads(bool autoRetryOnly) = 0;
    virtual void Tick() = 0;
};
