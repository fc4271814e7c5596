#pragma once
// What the networks, the channel code and the transfers call on the main window. Events never
// touch a window directly: the main window finds the window that shows the user, channel,
// search or server, hands the data over, and otherwise drops the event and frees what it was
// given. Registered by the main window while it exists; while none is, events go nowhere and
// the records passed in are freed by their owning pointers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/Services.h"
#include "net/DeliveryValues.h"
#include "net/FinishAction.h"

struct SearchResult;
struct BrowseEntry;

class IMasterDelivery {
  public:
    virtual ~IMasterDelivery() = default;

    // Search and browse. A result without a search id, or one nobody takes, is freed.
    virtual void DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) = 0;
    // No entry: the browse is complete.
    virtual void DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> entry) = 0;
    // A search held back before it leaves, or on its way again.
    virtual void DeliverSearchStatus(uint32_t searchId, const SearchStatus& status) = 0;

    // User to user. The private message is always answered through the network manager.
    virtual void Deliver(const ReceivedMessage& message) = 0;
    virtual void Deliver(const SendMessageResult& result) = 0;
    virtual void Deliver(const WhoisReport& report) = 0;
    virtual bool IsUserInAnyChannel(const UserRef& user) = 0;
    // The windows a typed command opens: a server's channel list, a user's whois window (the
    // connection class where the caller knows it, else 0), a message to a user.
    virtual void ShowChannelListWnd(const NetworkRef& network) = 0;
    virtual void ShowWhoisWnd(const UserRef& user, uint16_t connectionClass) = 0;
    virtual void ShowSendMessageWnd(const UserRef& user) = 0;

    // Channel lists and channels. Returns the windows reached.
    virtual size_t Deliver(const ChannelListRow& row) = 0;
    virtual void OnChannelJoined(const ChannelRef& channel,
                                 std::optional<std::string_view> hostAddress) = 0;
    virtual void OnChannelParted(const ChannelParted& parted) = 0;
    virtual void OnChannelJoinFailed(const ChannelJoinFailed& failed) = 0;
    virtual void OnChannelUserEntry(const ChannelUser& user, const ChannelUserEntry& entry) = 0;
    virtual void OnChannelUserParted(const ChannelUser& user, const ChannelUserPart& part) = 0;
    virtual void Deliver(const ChannelMessage& message) = 0;
    virtual void Deliver(const ChannelAction& action) = 0;
    virtual void Deliver(const ChannelTopic& topic) = 0;
    virtual void Deliver(const ChannelRename& rename) = 0;
    virtual void Deliver(const ChannelLine& line) = 0;
    virtual void Deliver(const ChannelRedirect& redirect) = 0;
    // Joins go through the main window, which opens the channel window when the join is
    // acknowledged.
    virtual void JoinChannel(const ChannelRef& channel) = 0;
    virtual bool ActivateChannelWnd(const ChannelRef& channel) = 0;

    // Transfers and servers.
    virtual void RefreshTransferWnd(bool showActiveDownloads, bool showActiveUploads) = 0;
    virtual void RedrawSearchAndBrowseWnds() = 0;
    // 0 the peer-network panel, 1 the OpenNap server list.
    virtual void RefreshServersWnd(int which) = 0;
    virtual void RefreshServersStatus() = 0;
    virtual void Deliver(const ServerMessage& message) = 0;
    // The last transfer ended while a finish action was set. The main window acts on it after
    // the caller has returned.
    virtual void PostFinishCommand(FinishAction action) = 0;
};
