#pragma once
// The chat and contact windows as the main window finds, opens and feeds them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mainwnd/roles/WindowRole.h"
#include "net/MasterDelivery.h"

// "ChannelListWnd".
class IChannelListWndRole : public virtual IWindowRole {
  public:
    virtual bool CreateWnd(const std::string& network) = 0;
    virtual std::string NetworkName() const = 0;
    // Clears the list and asks the network manager for it again.
    virtual void RefreshList() = 0;
    // Adds a row unless the channel is listed.
    virtual void AddChannel(std::string_view channel, uint32_t userCount, uint32_t userLimit,
                            std::string_view topic) = 0;
    virtual void SetListComplete(bool complete) = 0;
};

// "ChannelWnd".
class IChannelWndRole : public virtual IWindowRole {
  public:
    virtual bool CreateWnd(std::optional<std::string_view> hostAddress, const std::string& network,
                           const std::string& channel) = 0;
    virtual std::string NetworkName() const = 0;
    virtual std::string ChannelName() const = 0;
    // The second name kept while the window waits for a user-hosted channel's host.
    virtual std::string HostChannelName() const = 0;
    // The channel was left but the window is held open.
    virtual bool IsParted() const = 0;

    virtual void AddMessageLine(std::string_view user, std::string_view text, bool bracketFlag) = 0;
    virtual void AddActionLine(std::string_view text, std::string_view user) = 0;
    virtual void SetTopic(std::string_view topic) = 0;
    virtual void OnRenamed(std::string_view newName) = 0;
    virtual void AddNoticeText(std::string_view text) = 0;
    virtual bool HasUser(std::string_view user, std::string_view network) const = 0;
    virtual void AddUser(std::string_view user, const ChannelUserEntry& entry) = 0;
    virtual void RemoveUser(std::string_view user, const ChannelUserPart& part) = 0;
    // A parted window's channel was joined again.
    virtual void OnJoined() = 0;
    virtual void OnHostConnected() = 0;
    // Closes the window unless it is held open.
    virtual void OnParted() = 0;
    // The server put the own user out of the channel: the window stays, parted, so that what
    // the server said of it can be read.
    virtual void OnRemoved() = 0;
    virtual void OnRedirect(std::string_view newChannel) = 0;
    // The join of that channel (the redirect's target, or the parted window's own channel) did
    // not come about: the window says so and why.
    virtual void OnJoinFailed(std::string_view channel, std::string_view reason) = 0;
};

// "WhoisWnd".
class IWhoisWndRole : public virtual IUserWndRole {
  public:
    // Shows the window waiting; the main window asks (Refresh) once it is listed.
    virtual bool Open(const std::string& user, uint16_t value, const std::string& network) = 0;
    // Asks (again).
    virtual void Refresh() = 0;
    virtual void SetResult(bool online, std::string_view report) = 0;
};

// "SendMessageWnd".
class ISendMessageWndRole : public virtual IUserWndRole {
  public:
    virtual bool Open(const std::string& user, const std::string& network) = 0;
    // "SENT" closes the window; another reply is shown.
    virtual void OnSendResult(std::string_view reply) = 0;
    // A message of this window is on its way: the next reply for its user is its answer.
    virtual bool IsSending() const = 0;
};

// "PrivateChatWnd".
class IPrivateChatWndRole : public virtual IUserWndRole {
  public:
    virtual bool Open(const std::string& user, const std::string& network) = 0;
    virtual void AddRemoteLine(std::string_view text) = 0;
    // The answer to a line this window sent: a refusal shows under it, "SENT" nothing.
    virtual void OnSendResult(std::string_view reply) = 0;
};

// "IncomingMessageWnd".
class IIncomingMessageWndRole : public virtual IUserWndRole {
  public:
    virtual bool Open(const std::string& user, const std::string& network) = 0;
};
