#pragma once
// The main window's delivery operations: each finds the window that shows the user, channel,
// search or server among the main window's lists and hands the event over; otherwise the event
// is dropped (and what it carried freed), or, for an acknowledged join, a window is opened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mainwnd/PendingJoins.h"
#include "mainwnd/WindowLists.h"
#include "net/MasterDelivery.h"

class COpenNapServersPane;

// What the router needs of the main window beyond its lists.
class IRouterHost : public IWindowLists {
  public:
    virtual void BringToFront(WindowList list, size_t index) = 0;
    virtual void InvalidateStatusStrip(WindowList list, size_t index) = 0;
    // Makes, creates and lists a channel window and shows it on top; false when it failed.
    virtual bool OpenChannelWnd(std::optional<std::string_view> hostAddress,
                                const std::string& network, const std::string& channel) = 0;
    virtual void PostFinishCommand(FinishAction action) = 0;
    virtual void ShowChannelListWnd(const std::string& network) = 0;
    virtual void ShowWhoisWnd(const std::string& user, const std::string& network,
                              uint16_t value) = 0;
    virtual void ShowSendMessageWnd(const std::string& user, const std::string& network) = 0;
    // A join that no window waits for did not come about: a box says so and why.
    virtual void ShowJoinFailed(const std::string& network, const std::string& channel,
                                const std::string& reason) = 0;

  protected:
    ~IRouterHost() = default;
};

class CEventRouter final : public IMasterDelivery {
  public:
    explicit CEventRouter(IRouterHost& host) : m_host(host) {}

    void DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) override;
    void DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> entry) override;
    void DeliverSearchStatus(uint32_t searchId, const SearchStatus& status) override;
    // An event of a search's ping socket, for the search windows until one takes it; the ping
    // socket's callback (platform::SetSocketCallback) brings it here. Not while closing; returns 0.

    void Deliver(const ReceivedMessage& message) override;
    void Deliver(const SendMessageResult& result) override;
    void Deliver(const WhoisReport& report) override;
    bool IsUserInAnyChannel(const UserRef& user) override;
    void ShowChannelListWnd(const NetworkRef& network) override;
    void ShowWhoisWnd(const UserRef& user, uint16_t connectionClass) override;
    void ShowSendMessageWnd(const UserRef& user) override;

    size_t Deliver(const ChannelListRow& row) override;
    void OnChannelJoined(const ChannelRef& channel,
                         std::optional<std::string_view> hostAddress) override;
    void OnChannelParted(const ChannelParted& parted) override;
    void OnChannelJoinFailed(const ChannelJoinFailed& failed) override;
    void OnChannelUserEntry(const ChannelUser& user, const ChannelUserEntry& entry) override;
    void OnChannelUserParted(const ChannelUser& user, const ChannelUserPart& part) override;
    void Deliver(const ChannelMessage& message) override;
    void Deliver(const ChannelAction& action) override;
    void Deliver(const ChannelTopic& topic) override;
    void Deliver(const ChannelRename& rename) override;
    void Deliver(const ChannelLine& line) override;
    void Deliver(const ChannelRedirect& redirect) override;
    void JoinChannel(const ChannelRef& channel) override;
    bool ActivateChannelWnd(const ChannelRef& channel) override;

    void RefreshTransferWnd(bool showActiveDownloads, bool showActiveUploads) override;
    void RedrawSearchAndBrowseWnds() override;
    void RefreshServersWnd(int which) override;
    void RefreshServersStatus() override;
    COpenNapServersPane* GetOpenNapServersPane();
    void Deliver(const ServerMessage& message) override;
    void PostFinishCommand(FinishAction action) override;

    CPendingJoins& PendingJoins() { return m_pending; }

  private:
    IRouterHost& m_host;
    CPendingJoins m_pending;
};
