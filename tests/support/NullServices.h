#pragma once
// A main window, a transfer manager and user lists that do nothing in every operation; test fakes
// derive from them and override what they watch. Header only, so fuzz targets can use them too.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chat/UserListsService.h"
#include "net/BrowseEntry.h"
#include "net/MasterDelivery.h"
#include "net/SearchResult.h"
#include "transfers/TransferServices.h"

class NullMasterDelivery : public IMasterDelivery {
  public:
    // The result arrives by value, so ownership has already passed and it is destroyed with the
    // parameter. A fake that wants to inspect it later must move it out in its override.
    void DeliverSearchResult(uint32_t, std::unique_ptr<SearchResult>) override {}
    void DeliverBrowseResult(const UserRef&, std::unique_ptr<BrowseEntry>) override {}
    void DeliverSearchStatus(uint32_t, const SearchStatus&) override {}
    // Overriding one Deliver in a derived class hides the other overloads for calls made through
    // the derived type. Calls through IMasterDelivery still reach them all; a using declaration
    // brings them back for direct calls.
    void Deliver(const ReceivedMessage&) override {}
    void Deliver(const SendMessageResult&) override {}
    void Deliver(const WhoisReport&) override {}
    bool IsUserInAnyChannel(const UserRef&) override { return false; }
    void ShowChannelListWnd(const NetworkRef&) override {}
    void ShowWhoisWnd(const UserRef&, uint16_t) override {}
    void ShowSendMessageWnd(const UserRef&) override {}
    // The one Deliver overload with a result; 0 is returned for whatever row comes in.
    size_t Deliver(const ChannelListRow&) override { return 0; }
    void OnChannelJoined(const ChannelRef&, std::optional<std::string_view>) override {}
    void OnChannelParted(const ChannelParted&) override {}
    void OnChannelJoinFailed(const ChannelJoinFailed&) override {}
    void OnChannelUserEntry(const ChannelUser&, const ChannelUserEntry&) override {}
    void OnChannelUserParted(const ChannelUser&, const ChannelUserPart&) override {}
    void Deliver(const ChannelMessage&) override {}
    void Deliver(const ChannelAction&) override {}
    void Deliver(const ChannelTopic&) override {}
    void Deliver(const ChannelRename&) override {}
    void Deliver(const ChannelLine&) override {}
    void Deliver(const ChannelRedirect&) override {}
    void JoinChannel(const ChannelRef&) override {}
    bool ActivateChannelWnd(const ChannelRef&) override { return false; }
    void RefreshTransferWnd(bool, bool) override {}
    void RedrawSearchAndBrowseWnds() override {}
    void RefreshServersWnd(int) override {}
    void RefreshServersStatus() override {}
    void Deliver(const ServerMessage&) override {}
    void PostFinishCommand(FinishAction) override {}
};

class NullTransferManager : public ITransferManager {
  public:
    void Tick() override {}
    // The empty braces value-initialise the counts, so plain number members without a default of
    // their own read as 0.
    TransferCounts Counts() const override { return {}; }
    // Stays None even after SetFinishAction, which drops its argument.
    FinishAction GetFinishAction() const override { return FinishAction::None; }
    void SetFinishAction(FinishAction) override {}
    void LoadQueueLimits() override {}
    // Here the pointer comes by reference: false is returned without moving from it, so the caller
    // still owns the result and can pass it on, unlike with DeliverSearchResult.
    bool OfferSearchResult(std::unique_ptr<SearchResult>&, uint32_t) override { return false; }
    void NotifyPeersOfRename() override {}
    std::string UploadSlotsText() const override { return ""; }
    bool IsDownloadingFromUser(std::string_view, std::string_view) const override { return false; }
    bool IsUploadingToUser(std::string_view, std::string_view) const override { return false; }
    void AdmitUploadRequest(std::string_view, std::string_view, uint16_t, std::string_view,
                            bool) override {}
    void OnDownloadAccepted(const DownloadAccepted&) override {}
    void OnDownloadBusy(const DownloadBusy&) override {}
    void OnDownloadRemotelyQueued(const DownloadRemotelyQueued&) override {}
    void OnDownloadUnavailable(const DownloadReply&) override {}
    void OnDownloadNetworkOffline(const DownloadReply&) override {}
    void OnUploadPushRequest(std::string_view, std::string_view, std::string_view, uint32_t,
                             uint16_t, std::string_view) override {}
    void OnUploadCancelledRemotely(std::string_view, std::string_view, std::string_view) override {}
    void OnPeerRenamed(std::string_view, std::string_view, uint32_t, uint16_t) override {}
};

class NullUserLists : public IUserLists {
  public:
    void LoadContacts() override {}
    void LoadIgnore() override {}
    bool HasUnreadMessages() const override { return false; }
    // False matches HasUnreadMessages, and both strings keep their old contents, so a caller must
    // test the return value before reading them.
    bool FindOldestUnread(std::string&, std::string&) const override { return false; }
    void ExpireRecentSenders() override {}
    // Remains false after AddToIgnore, and MayReceiveMessage remains true, so a test of refused
    // messages has to override these answers.
    bool IsIgnored(std::string_view, std::string_view) const override { return false; }
    bool MayReceiveMessage(std::string_view, std::string_view) override { return true; }
    bool OnPrivateMessage(std::string_view, std::string_view, std::string_view) override {
        return true;
    }
    void SetOnline(std::string_view, std::string_view) override {}
    void SetOffline(std::string_view, std::string_view) override {}
    void SetOfflineByName(std::string_view) override {}
    void RegisterWithServer(std::string_view) override {}
    void AddToIgnore(std::string_view, std::string_view) override {}
    void RemoveFromIgnore(std::string_view, std::string_view) override {}
    void AddToHotlist(std::string_view, std::string_view) override {}
};
