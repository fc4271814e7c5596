#pragma once
// The peer network as the network manager sees it: the own user's requests to other users
// (messages, whois, browse, the transfer negotiation), searches, channels and the network texts.
// A request goes through the datagram service as a primary and as a frame on the uplink as a
// secondary; nothing goes while stopped, for another network, or without either.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/Network.h"
#include "peernet/UdpRequestService.h"

class CPeerNetContext;
class CPrimaryUplink;

// The reverse of FormatUserAddress (net/Network.h); 0 and 0 for a text that is not 18 characters
// long.
void ParseUserAddress(std::string_view text, uint32_t& ipNet, uint16_t& port);

class CPeerNetwork : public CNetwork {
  public:
    static constexpr size_t kMaxHostedChannelName = 40;

    void CancelSearch(std::optional<std::string_view> network, uint32_t searchId) override;
    void Search(std::optional<std::string_view> network, uint32_t searchId, uint32_t filter,
                std::string_view text1, std::string_view text2) override;
    void SendPrivateMessage(std::string_view network, std::string_view user,
                            std::string_view text) override;
    void Browse(std::string_view network, std::string_view user) override;
    void CancelBrowse(std::string_view network, std::string_view user) override;
    void Whois(std::string_view network, std::string_view user) override;
    void AcceptUpload(std::string_view network, std::string_view user,
                      std::string_view path) override;
    void ReportUploadQueued(std::string_view network, std::string_view user, std::string_view path,
                            int position) override;
    void RefuseUpload(std::string_view network, std::string_view user, std::string_view path,
                      uint32_t code) override;
    void RequestPush(std::string_view network, std::string_view user,
                     std::string_view path) override;
    void RequestDownload(std::string_view network, std::string_view user, std::string_view path,
                         int mayQueue) override;
    // An incoming message of the own user, by the number the main window knows it by.
    int AcknowledgeMessage(std::string_view network, std::string_view user, uint32_t messageId,
                           std::string_view status) override;
    void OnUploadStatusChanged() override;
    // A secondary logs in to its primary again: the login carries the port.
    void OnListenPortChanged() override;

    int GetChannelHostState(std::string_view network) override;
    void HostChannel(std::string_view network, std::string& name) override;
    void SendChannelText(const ChannelLine& line) override;
    void JoinChannel(std::string_view network, std::string_view channel,
                     std::string_view login) override;
    int PartChannel(std::string_view network, std::string_view channel) override;
    void RefreshChannelList(std::string_view network) override;

    std::string GetOwnName(std::string_view) override;
    size_t ListConnectedNetworks(std::vector<std::string>& names) override;
    size_t ListOfflineNetworks(std::vector<std::string>& names) override;
    size_t ListAllNetworks(std::vector<std::string>& names) override;
    bool OwnsUser(std::string_view network) override;
    // Nobody is ignored or on a hotlist here; nothing waits for the idle time or the end.
    void Unignore(std::string_view, std::string_view) override {}
    void Ignore(std::string_view, std::string_view) override {}
    void RemoveFromHotlist(std::string_view, std::string_view) override {}
    void AddToHotlist(std::string_view, std::string_view) override {}
    void OnShutdown() override {}
    void OnIdle() override {}

    // Tells each peer (user id text, network text) that the own user previousUser is now
    // currentUser.
    void SendRenameNotices(const std::string& previousUser, const std::string& currentUser,
                           const std::vector<std::pair<std::string, std::string>>& peers);

  protected:
    CPeerNetwork() : CNetwork("ZOLP") {}
    // The engine's context; the engine owns both.
    virtual CPeerNetContext& Context() const = 0;

  private:
    template <class OnPrimary, class OnSecondary>
    void Request(std::string_view network, OnPrimary&& primary, OnSecondary&& secondary);
    // A transfer negotiation of the own user: fill sets the subtype's own fields of the
    // datagram service's message.
    template <class Fill, class OnSecondary>
    void Negotiate(TransferNegotiation::Subtype subtype, std::string_view network,
                   std::string_view user, std::string_view path, Fill&& fill,
                   OnSecondary&& secondary);
    void FillOwnAddress(TransferNegotiation& m) const;
};
