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
    void AdmitUploadRequest(std::string_view network, std::string_view user, uint16_t type,
                            std::string_view path, bool mayQueue) override {
        m_shell.Print({"transfer", "AdmitUploadRequest", std::string(network), std::string(user),
                       std::to_string(type), std::string(path), mayQueue ? "1" : "0"});
    }
    void OnDownloadAccepted(std::string_view network, std::string_view uploader,
                            std::string_view path, uint32_t ip, uint16_t port,
                            std::string_view ownUser) override {
        m_shell.Print({"transfer", "OnDownloadAccepted", std::string(network),
                       std::string(uploader), std::string(path), std::to_string(ip),
                       std::to_string(port), std::string(ownUser)});
    }
    void OnDownloadBusy(std::string_view network, std::string_view user, std::string_view path,
                        bool queueable, uint32_t position) override {
        m_shell.Print({"transfer", "OnDownloadBusy", std::string(network), std::string(user),
                       std::string(path), queueable ? "1" : "0", std::to_string(position)});
    }
    void OnDownloadRemotelyQueued(std::string_view network, std::string_view user,
                                  std::string_view path, uint32_t position) override {
        m_shell.Print({"transfer", "OnDownloadRemotelyQueued", std::string(network),
                       std::string(user), std::string(path), std::to_string(position)});
    }
    void OnDownloadUnavailable(std::string_view network, std::string_view user,
                               std::string_view path) override {
        m_shell.Print({"transfer", "OnDownloadUnavailable", std::string(network), std::string(user),
                       std::string(path)});
    }
    void OnDownloadNetworkOffline(std::string_view network, std::string_view user,
                                  std::string_view path) override {
        m_shell.Print({"transfer", "OnDownloadNetworkOffline", std::string(network),
                       std::string(user), std::string(path)});
    }
    void OnUploadPushRequest(std::string_view network, std::string_view downloader,
                             std::string_view path, uint32_t ip, uint16_t port,
                             std::string_view ownUser) override {
        m_shell.Print({"transfer", "OnUploadPushRequest", std::string(network),
                       std::string(downloader), std::string(path), std::to_string(ip),
                       std::to_string(port), std::string(ownUser)});
    }
    void OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                   std::string_view path) override {
        m_shell.Print({"transfer", "OnUploadCancelledRemotely", std::string(network),
                       std::string(user), std::string(path)});
    }
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ip,
                       uint16_t port) override {
        m_shell.Print({"transfer", "OnPeerRenamed", std::string(oldUser), std::string(newUser),
                       std::to_string(ip), std::to_string(port)});
    }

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
