#pragma once
// Stand-ins for the transfer manager and the channel manager until the real ones exist: each
// call is printed as "transfer CALL ..." or "channel CALL ...". The once-a-second calls are not
// printed.
#include <string>

#include "chat/ChannelManager.h"
#include "node/NodeShell.h"
#include "transfers/TransferServices.h"

namespace node {

class CStandInTransfers : public ITransferManager {
  public:
    explicit CStandInTransfers(CNodeShell& shell) : m_shell(shell) {}
    void Tick() override {}
    TransferCounts Counts() const override { return {}; }
    FinishAction GetFinishAction() const override { return FinishAction::None; }
    void SetFinishAction(FinishAction) override { m_shell.Print({"transfer", "SetFinishAction"}); }
    void LoadQueueLimits() override { m_shell.Print({"transfer", "LoadQueueLimits"}); }
    bool OfferSearchResult(std::unique_ptr<SearchResult>&, uint32_t searchId) override {
        m_shell.Print({"transfer", "OfferSearchResult", std::to_string(searchId)});
        return false;
    }
    void NotifyPeersOfRename() override { m_shell.Print({"transfer", "NotifyPeersOfRename"}); }
    std::string UploadSlotsText() const override { return "9000"; }

  private:
    CNodeShell& m_shell;
};

class CStandInChannels : public IChannelManager {
  public:
    explicit CStandInChannels(CNodeShell& shell) : m_shell(shell) {}
    void Reset() override { m_shell.Print({"channel", "Reset"}); }
    void Tick() override {}
    void AcceptMember(platform::SocketHandle socket) override {
        m_shell.Print({"channel", "AcceptMember"});
        platform::CloseSocket(socket);
    }
    void ResendOwnInfo() override { m_shell.Print({"channel", "ResendOwnInfo"}); }

  private:
    CNodeShell& m_shell;
};

}  // namespace node
