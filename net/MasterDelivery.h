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
#include "net/FinishAction.h"

struct SearchResult;
struct BrowseEntry;

// The row values of a channel member, passed through to the channel window.
struct ChannelUserEntry {
    uint16_t connectionClass = 0;
    uint32_t sharedFiles = 0;
    bool initialList = false;  // part of the list sent on joining: no join line
    uint32_t address = 0;
    uint16_t port = 0;
    bool renamed = false;
    uint32_t operatorMark = 0;
    uint32_t voiceMark = 0;
    uint32_t realAddress = 0;
};

struct ChannelUserPart {
    uint32_t address = 0;
    uint16_t port = 0;
    bool renamed = false;  // no part line
};

class IMasterDelivery {
  public:
    virtual ~IMasterDelivery() = default;

    // Search and browse. A result without a search id, or one nobody takes, is freed.
    virtual void DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) = 0;
    // No entry: the browse is complete.
    virtual void DeliverBrowseResult(std::string_view network, std::string_view user,
                                     std::unique_ptr<BrowseEntry> entry) = 0;

    // User to user. The private message is always answered through the network manager.
    virtual void DeliverPrivateMessage(std::string_view network, std::string_view user,
                                       std::string_view text, uint32_t messageId) = 0;
    virtual void DeliverSendMessageResult(std::string_view network, std::string_view user,
                                          std::string_view reply) = 0;
    virtual void DeliverWhois(std::string_view network, std::string_view user,
                              std::string_view report, bool online) = 0;
    virtual bool IsUserInAnyChannel(std::string_view network, std::string_view user) = 0;
    // The windows a typed command opens: a server's channel list, a user's whois window (the
    // connection class where the caller knows it, else 0), a message to a user.
    virtual void ShowChannelListWnd(std::string_view network) = 0;
    virtual void ShowWhoisWnd(std::string_view user, std::string_view network,
                              uint16_t connectionClass) = 0;
    virtual void ShowSendMessageWnd(std::string_view user, std::string_view network) = 0;

    // Channel lists and channels. No topic: the list is complete. Returns the windows reached.
    virtual size_t DeliverChannelListEntry(std::string_view network, std::string_view channel,
                                           uint32_t userCount, uint32_t userLimit,
                                           std::optional<std::string_view> topic) = 0;
    virtual void OnChannelJoined(std::string_view network, std::string_view channel,
                                 std::optional<std::string_view> hostAddress) = 0;
    // No channel: the first channel window of that network.
    virtual void OnChannelParted(std::string_view network,
                                 std::optional<std::string_view> channel) = 0;
    virtual void OnChannelUserEntry(std::string_view network, std::string_view channel,
                                    std::string_view user, const ChannelUserEntry& entry) = 0;
    virtual void OnChannelUserParted(std::string_view network, std::string_view channel,
                                     std::string_view user, const ChannelUserPart& part) = 0;
    virtual void OnChannelMessage(std::string_view network, std::string_view channel,
                                  std::string_view user, std::string_view text,
                                  bool bracketFlag) = 0;
    virtual void OnChannelAction(std::string_view network, std::string_view channel,
                                 std::string_view user, std::string_view text) = 0;
    virtual void OnChannelTopic(std::string_view network, std::string_view channel,
                                std::string_view topic) = 0;
    virtual void OnChannelRenamed(std::string_view network, std::string_view channel,
                                  std::string_view newName) = 0;
    virtual void OnChannelText(std::string_view network, std::string_view channel,
                               std::string_view text) = 0;
    virtual void OnChannelRedirect(std::string_view network, std::string_view channel,
                                   std::string_view newChannel) = 0;
    // Joins go through the main window, which opens the channel window when the join is
    // acknowledged.
    virtual void JoinChannel(std::string_view network, std::string_view channel) = 0;
    virtual bool ActivateChannelWnd(std::string_view network, std::string_view channel) = 0;

    // Transfers and servers.
    virtual void RefreshTransferWnd(bool showActiveDownloads, bool showActiveUploads) = 0;
    virtual void RedrawSearchAndBrowseWnds() = 0;
    // 0 the peer-network panel, 1 the OpenNap server list.
    virtual void RefreshServersWnd(int which) = 0;
    virtual void RefreshServersStatus() = 0;
    virtual void DeliverServerMessage(std::string_view server, std::string_view text) = 0;
    // The last transfer ended while a finish action was set. The main window acts on it after
    // the caller has returned.
    virtual void PostFinishCommand(FinishAction action) = 0;
};
