#pragma once
// The main window's deliveries, printed: each delivery is a line named after it, its arguments in
// order and its text last. A private message is answered "SENT", as the open chat window does.
//   result ID NETWORK USER IP SIZE BITRATE FREQUENCY DURATION CLASS HASH PATH   (HASH "0": none)
//   results-end ID                 a network's end of the results of that search
//   line SERVER TEXT               a server's line (a channel's lines carry channel and user)
// A join the main window is asked for goes on to the network, as with no channel window open.
#include "net/MasterDelivery.h"
#include "node/NodeShell.h"

namespace node {

class CRecordingDelivery : public IMasterDelivery {
  public:
    explicit CRecordingDelivery(CNodeShell& shell) : m_shell(shell) {}

    void DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) override;
    void DeliverBrowseResult(std::string_view network, std::string_view user,
                             std::unique_ptr<BrowseEntry> entry) override;
    // The node has no search windows; its ping command reads its socket itself.
    void Deliver(const ReceivedMessage& m) override;
    void Deliver(const SendMessageResult& m) override;
    void Deliver(const WhoisReport& m) override;
    bool IsUserInAnyChannel(std::string_view, std::string_view) override { return false; }
    // "window KIND ARGS": a window a command asked to open.
    void ShowChannelListWnd(std::string_view network) override;
    void ShowWhoisWnd(std::string_view user, std::string_view network, uint16_t) override;
    void ShowSendMessageWnd(std::string_view user, std::string_view network) override;
    size_t Deliver(const ChannelListRow& m) override;
    void OnChannelJoined(std::string_view network, std::string_view channel,
                         std::optional<std::string_view> hostAddress) override;
    void OnChannelParted(std::string_view network,
                         std::optional<std::string_view> channel) override;
    void OnChannelUserEntry(std::string_view network, std::string_view channel,
                            std::string_view user, const ChannelUserEntry& entry) override;
    void OnChannelUserParted(std::string_view network, std::string_view channel,
                             std::string_view user, const ChannelUserPart& part) override;
    void Deliver(const ChannelMessage& m) override;
    void Deliver(const ChannelAction& m) override;
    void Deliver(const ChannelTopic& m) override;
    void Deliver(const ChannelRename& m) override;
    void Deliver(const ChannelLine& m) override;
    void Deliver(const ChannelRedirect& m) override;
    void JoinChannel(std::string_view network, std::string_view channel) override;
    bool ActivateChannelWnd(std::string_view, std::string_view) override { return false; }
    void RefreshTransferWnd(bool, bool) override {}
    void RedrawSearchAndBrowseWnds() override {}
    void RefreshServersWnd(int) override {}
    void RefreshServersStatus() override {}
    void DeliverServerMessage(std::string_view server, std::string_view text) override;
    void PostFinishCommand(FinishAction) override {}

  private:
    CNodeShell& m_shell;
};

}  // namespace node
