#pragma once
// The main window's deliveries, printed: each delivery is a line named after it, its arguments in
// order and its text last. A private message goes through the user lists as the main window
// sends it there with no chat window open: the sender is told it is ignored, refused by the
// privacy rules or not delivered ("pm-refused NETWORK USER ID ANSWER"), or the message is
// stored, printed ("pm NETWORK USER ID TEXT") and answered "SENT".
//   result ID NETWORK USER IP SIZE BITRATE FREQUENCY DURATION CLASS HASH PATH   (HASH "0": none)
//   results-end ID                 a network's end of the results of that search
//   search-status ID WAIT N        the search waits for the network to take it (WAIT rate: N
//                                  searches a minute, alike: N alike ones), or none: on its way
//   line SERVER TEXT               a server's line (a channel's lines carry channel and user)
// A join the main window is asked for goes on to the network, as with no channel window open.
#include "core/NotificationSound.h"
#include "net/MasterDelivery.h"
#include "node/NodeShell.h"

namespace node {

class CRecordingDelivery : public IMasterDelivery {
  public:
    explicit CRecordingDelivery(CNodeShell& shell) : m_shell(shell) {}

    void DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) override;
    void DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> entry) override;
    void DeliverSearchStatus(uint32_t searchId, const SearchStatus& status) override;
    // The node has no search windows; its ping command reads its socket itself.
    void Deliver(const ReceivedMessage& m) override;
    void Deliver(const SendMessageResult& m) override;
    void Deliver(const WhoisReport& m) override;
    bool IsUserInAnyChannel(const UserRef&) override { return false; }
    // "window KIND ARGS": a window a command asked to open.
    void ShowChannelListWnd(const NetworkRef& n) override;
    void ShowWhoisWnd(const UserRef& u, uint16_t) override;
    void ShowSendMessageWnd(const UserRef& u) override;
    size_t Deliver(const ChannelListRow& m) override;
    void OnChannelJoined(const ChannelRef& c, std::optional<std::string_view> hostAddress) override;
    void OnChannelParted(const ChannelParted& m) override;
    void OnChannelJoinFailed(const ChannelJoinFailed& m) override;
    void OnChannelUserEntry(const ChannelUser& u, const ChannelUserEntry& entry) override;
    void OnChannelUserParted(const ChannelUser& u, const ChannelUserPart& part) override;
    void Deliver(const ChannelMessage& m) override;
    void Deliver(const ChannelAction& m) override;
    void Deliver(const ChannelTopic& m) override;
    void Deliver(const ChannelRename& m) override;
    void Deliver(const ChannelLine& m) override;
    void Deliver(const ChannelRedirect& m) override;
    void JoinChannel(const ChannelRef& c) override;
    bool ActivateChannelWnd(const ChannelRef&) override { return false; }
    void RefreshTransferWnd(bool, bool) override {}
    void RedrawSearchAndBrowseWnds() override {}
    void RefreshServersWnd(int) override {}
    void RefreshServersStatus() override {}
    void Deliver(const ServerMessage& m) override;
    void PostFinishCommand(FinishAction) override {}

  private:
    CNodeShell& m_shell;
};

// The notification sound, printed: "sound VALUE".
class CPrintedSound : public INotificationSound {
  public:
    explicit CPrintedSound(CNodeShell& shell) : m_shell(shell) {}
    void Play(std::string_view value) override { m_shell.Print({"sound", std::string(value)}); }

  private:
    CNodeShell& m_shell;
};

}  // namespace node
