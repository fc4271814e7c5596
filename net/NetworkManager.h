#pragma once
// The one network manager: owns the networks (at most 5, in creation order: the peer network,
// then OpenNap), finds them by name and routes every per-user request to the first network that
// owns the user's network text. The networks come from factories handed over at construction,
// so this layer links none of them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Services.h"
#include "net/Network.h"

using NetworkFactory = std::function<std::unique_ptr<CNetwork>()>;

class CNetworkManager {
  public:
    static constexpr size_t kMaxNetworks = 5;
    // The name list holds this many texts and the end.
    static constexpr size_t kNameListSize = 65536;
    // No network is asked for more texts once this many were gathered.
    static constexpr size_t kNameListGatherLimit = 65530;
    static constexpr std::string_view kPeerNetName = "ZOLP";
    static constexpr std::string_view kOpenNapName = "OpenNap";

    // Creates the networks in the order of the factories; one that gives none is skipped.
    explicit CNetworkManager(const std::vector<NetworkFactory>& factories = {});
    // Deletes the networks, the last created first.
    ~CNetworkManager();
    CNetworkManager(const CNetworkManager&) = delete;
    CNetworkManager& operator=(const CNetworkManager&) = delete;

    // At the start of each idle period (the main window's layout pass) and once a second.
    void OnIdle();
    void OnTick();

    CNetwork* FindPeerNet() const { return FindByName(kPeerNetName); }
    CNetwork* FindOpenNap() const { return FindByName(kOpenNapName); }
    CNetwork* FindByName(std::string_view name) const;
    // In creation order (the main window tells each of its shut-down).
    const std::vector<std::unique_ptr<CNetwork>>& Networks() const { return m_networks; }

    // The connected networks' texts, the peer network's left out when asked; valid until the
    // next call.
    const std::vector<std::string>& ListConnectedNetworks(bool skipPeer);

    // To the first network that owns the network text; nothing (or the stated result) when none.
    void RefreshChannelList(std::string_view network);
    void JoinChannel(std::string_view network, std::string_view channel, std::string_view argument);
    int PartChannel(std::string_view network, std::string_view channel);
    void SendChannelText(const ChannelLine& line);
    void RequestDownload(std::string_view network, std::string_view user, std::string_view file,
                         int argument);
    void RequestPush(std::string_view network, std::string_view user, std::string_view file);
    void RefuseUpload(std::string_view network, std::string_view user, std::string_view file,
                      uint32_t code);
    void ReportUploadQueued(std::string_view network, std::string_view user, std::string_view file,
                            int position);
    void AcceptUpload(std::string_view network, std::string_view user, std::string_view file);
    void Whois(std::string_view network, std::string_view user);
    void Browse(std::string_view network, std::string_view user);
    void CancelBrowse(std::string_view network, std::string_view user);
    void SendPrivateMessage(std::string_view network, std::string_view user, std::string_view text);
    void AddToHotlist(std::string_view network, std::string_view user);
    void Ignore(std::string_view network, std::string_view user);
    void RemoveFromHotlist(std::string_view network, std::string_view user);
    void Unignore(std::string_view network, std::string_view user);
    std::string GetOwnName(std::string_view network);  // "" when none owns it
    int AcknowledgeMessage(std::string_view network, std::string_view user, uint32_t messageId,
                           std::string_view status);
    int GetChannelHostState(std::string_view network);  // 0 when none owns it
    void HostChannel(std::string_view network, std::string& channelName);

    // To every network in order.
    void OnUploadStatusChanged();
    void OnListenPortChanged();
    void Disconnect();
    // No network text: every network; otherwise the first that owns it.
    void CancelSearch(std::optional<std::string_view> network, uint32_t searchId);
    // No list: every network with no network text. Otherwise the list holds network texts (see
    // MakeNetworkList) and each network, in order, gets one search for every text it owns.
    void Search(std::optional<std::string_view> networkList, uint32_t searchId, uint32_t filter,
                std::string_view text1, std::string_view text2);

  private:
    CNetwork* Owner(std::string_view network) const;

    // Calls the operation on the first network that owns the network text, with the text first;
    // without an owner the result is a value-initialised R (nothing, 0, "").
    template <typename R, typename... Params, typename... Args>
    R ToOwner(std::string_view network, R (CNetwork::*op)(std::string_view, Params...),
              Args&&... args) const {
        CNetwork* n = Owner(network);
        if (!n) return R();
        return (n->*op)(network, std::forward<Args>(args)...);
    }

    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<CNetwork>> m_networks;
};
