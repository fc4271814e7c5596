#pragma once
// The node's OpenNap side until the groups exist: one COpenNapServer of group "Test" on the
// node's loop, wrapped in a network named "OpenNap" that the network manager routes to, so
// searches, browses, private messages, whois requests, channel requests and the transfer
// manager's requests reach the server by its network text ("[Test] 127.0.0.1:8888"). It is the
// server's group link too. Its "nap" commands:
//   nap connect ADDRESS LOGIN PASSWORD TYPE   (re)connects the one server (an empty password: a
//                                             random one at each login; TYPE the server type,
//                                             0 normal, 2 meta server); the data port it
//                                             announces is the node's --tcp
//   nap status            "nap CLASS LINE": the server's status class and its line as the server
//                         list shows it; then "queue PACKETS FILES": packets waiting to be
//                         written, files the announcer still holds
//   nap cmd CHANNEL LINE  a line typed in that channel's window (text, or a '/' command), or
//                         with an empty channel in the server's messages window
//   nap request USER MODE FILE   a download request of that queue mode (0, 1 or 2), as the
//                         transfer manager sends it through the network manager
// Events: "logged-in" once the server accepted the login, "closed REASON" once the connection
// ended for good (a meta server's hand-overs are no end).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Network.h"
#include "node/NodeShell.h"
#include "opennap/OpenNapGroupLink.h"

class CNetworkManager;
class COpenNapServer;

namespace node {

class CStandInOpenNap : public CNetwork, public IOpenNapGroupLink {
  public:
    static constexpr const char* kGroup = "Test";

    explicit CStandInOpenNap(CNodeShell& shell);
    ~CStandInOpenNap() override;

    // The "nap" commands; requests go through networks as the windows send them.
    void Register(CNetworkManager& networks);

    // The group link.
    // Called once the server accepted the login: "logged-in".
    void MoveServerToFront(COpenNapServer&) override;
    int CountConnecting() const override;

    // The network.
    void CancelSearch(std::optional<std::string_view>, uint32_t) override {}
    int GetChannelHostState(std::string_view) override { return 1; }
    void HostChannel(std::string_view, std::string&) override {}
    int AcknowledgeMessage(std::string_view, std::string_view, uint32_t,
                           std::string_view) override {
        return 0;
    }
    void Disconnect() override;
    void OnUploadStatusChanged() override;
    std::string GetOwnName(std::string_view network) override;
    // Once a second: a close is reported even while the loop never goes idle.
    void Tick() override { ReportClose(); }
    void Unignore(std::string_view network, std::string_view user) override;
    void Ignore(std::string_view network, std::string_view user) override;
    void RemoveFromHotlist(std::string_view network, std::string_view user) override;
    void AddToHotlist(std::string_view network, std::string_view user) override;
    void SendPrivateMessage(std::string_view network, std::string_view user,
                            std::string_view text) override;
    void Browse(std::string_view network, std::string_view user) override;
    void CancelBrowse(std::string_view, std::string_view) override {}
    void Whois(std::string_view network, std::string_view user) override;
    void AcceptUpload(std::string_view network, std::string_view user,
                      std::string_view file) override;
    void ReportUploadQueued(std::string_view network, std::string_view user, std::string_view file,
                            int position) override;
    void RefuseUpload(std::string_view network, std::string_view user, std::string_view file,
                      uint32_t code) override;
    void RequestPush(std::string_view network, std::string_view user,
                     std::string_view file) override;
    void RequestDownload(std::string_view network, std::string_view user, std::string_view file,
                         int argument) override;
    void Search(std::optional<std::string_view> network, uint32_t searchId, uint32_t filter,
                std::string_view text1, std::string_view text2) override;
    void SendChannelText(std::string_view network, std::string_view text,
                         std::string_view channel) override;
    void JoinChannel(std::string_view network, std::string_view channel,
                     std::string_view argument) override;
    int PartChannel(std::string_view network, std::string_view channel) override;
    size_t ListConnectedNetworks(std::vector<std::string>& names) override;
    size_t ListOfflineNetworks(std::vector<std::string>& names) override;
    size_t ListAllNetworks(std::vector<std::string>& names) override;
    // Every OpenNap network text begins with the group name in brackets.
    bool OwnsUser(std::string_view network) override { return network.starts_with('['); }
    void RefreshChannelList(std::string_view network) override;
    void OnShutdown() override {}
    // The group's scheduling pass (at most once a second) and the events.
    void OnIdle() override;

  private:
    // The server the network text names: "[Test]" or "[Test] ADDRESS" with its address; null
    // for any other text, or before the first "nap connect".
    COpenNapServer* Target(std::string_view network) const;
    std::string Connect(const std::vector<std::string>& args);
    std::string Status();
    // "closed" once the connection has ended.
    void ReportClose();

    CNodeShell& m_shell;
    std::unique_ptr<COpenNapServer> m_server;
    uint64_t m_lastPass = 0;
    bool m_active = false;  // a connection was started and has not been reported closed
};

}  // namespace node
