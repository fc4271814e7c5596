#pragma once
// The interface every network implements. Windows and transfers name a user by two texts, the
// user's network text and the user name, and reach the network through the network manager,
// which hands each request to the first network that owns the network text. "network" below is
// always that text; its form belongs to each network. Every operation is answered by each
// network, if only by doing nothing, so none is forgotten silently.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/DeliveryValues.h"

class CNetwork {
  public:
    explicit CNetwork(std::string name) : m_name(std::move(name)) {}
    virtual ~CNetwork() = default;
    CNetwork(const CNetwork&) = delete;
    CNetwork& operator=(const CNetwork&) = delete;

    // "ZOLP" for the peer network, "OpenNap" for OpenNap.
    const std::string& Name() const { return m_name; }

    // No network text: every search of that id.
    virtual void CancelSearch(std::optional<std::string_view> network, uint32_t searchId) = 0;
    // 0 cannot host here, 1 may host, 2 not connected, 3 already hosting.
    virtual int GetChannelHostState(std::string_view network) = 0;
    // The network may extend the channel name it was given.
    virtual void HostChannel(std::string_view network, std::string& channelName) = 0;
    virtual int AcknowledgeMessage(std::string_view network, std::string_view user,
                                   uint32_t messageId, std::string_view status) = 0;
    virtual void Disconnect() = 0;
    virtual void OnUploadStatusChanged() = 0;
    // The listening TCP port moved (0: none): servers and peers that were told the old one
    // learn the new one.
    virtual void OnListenPortChanged() {}
    virtual std::string GetOwnName(std::string_view network) = 0;
    // Once a second.
    virtual void Tick() = 0;
    virtual void Unignore(std::string_view network, std::string_view user) = 0;
    virtual void Ignore(std::string_view network, std::string_view user) = 0;
    virtual void RemoveFromHotlist(std::string_view network, std::string_view user) = 0;
    virtual void AddToHotlist(std::string_view network, std::string_view user) = 0;
    virtual void SendPrivateMessage(std::string_view network, std::string_view user,
                                    std::string_view text) = 0;
    virtual void Browse(std::string_view network, std::string_view user) = 0;
    virtual void CancelBrowse(std::string_view network, std::string_view user) = 0;
    virtual void Whois(std::string_view network, std::string_view user) = 0;
    virtual void AcceptUpload(std::string_view network, std::string_view user,
                              std::string_view file) = 0;
    virtual void ReportUploadQueued(std::string_view network, std::string_view user,
                                    std::string_view file, int position) = 0;
    virtual void RefuseUpload(std::string_view network, std::string_view user,
                              std::string_view file, uint32_t code) = 0;
    virtual void RequestPush(std::string_view network, std::string_view user,
                             std::string_view file) = 0;
    virtual void RequestDownload(std::string_view network, std::string_view user,
                                 std::string_view file, int argument) = 0;
    // No network text: a search on every network of this kind.
    virtual void Search(std::optional<std::string_view> network, uint32_t searchId, uint32_t filter,
                        std::string_view text1, std::string_view text2) = 0;
    // The own user's text in a channel of the network line.network.
    virtual void SendChannelText(const ChannelLine& line) = 0;
    virtual void JoinChannel(std::string_view network, std::string_view channel,
                             std::string_view argument) = 0;
    virtual int PartChannel(std::string_view network, std::string_view channel) = 0;
    // Each appends its network texts to the list and returns how many it added.
    virtual size_t ListConnectedNetworks(std::vector<std::string>& names) = 0;
    virtual size_t ListOfflineNetworks(std::vector<std::string>& names) = 0;
    virtual size_t ListAllNetworks(std::vector<std::string>& names) = 0;
    // True when the network text is one of this network's.
    virtual bool OwnsUser(std::string_view network) = 0;
    virtual void RefreshChannelList(std::string_view network) = 0;
    // The main window is being destroyed.
    virtual void OnShutdown() = 0;
    // At the start of every idle period.
    virtual void OnIdle() = 0;

  private:
    std::string m_name;
};

// True when the two user references name the same user. Peer-network references ("Tulgo...")
// ignore the rest of the network text and the user id suffix of the last 5 characters; other
// references compare the network texts up to their first "]" when both have one, whole
// otherwise, and the user names exactly.
bool SameUser(std::string_view networkA, std::string_view networkB, std::string_view userA,
              std::string_view userB);
// True for a peer-network user reference (its network text begins "Tulgo").
bool IsPeerNetUser(std::string_view network);
// The network text of a peer-network user: "Tulgo " followed by the IP (as the 32-bit number whose
// lowest byte is the address's first) and the port, in lowercase hex: always 18 characters.
std::string FormatUserAddress(uint32_t ipNet, uint16_t port);
// The host part of a peer-network channel text: "_", then the address as FormatUserAddress
// prints it and the TCP port, in upper-case hexadecimal ("_%.8X%.4X").
std::string FormatChannelHost(uint32_t ipNet, uint16_t port);
// The host a channel text names in its last 12 characters (read back as FormatChannelHost
// wrote them; what stands before them is not checked); false for a text of 13 characters or
// fewer, digits that are not hexadecimal, an address of 0 or 255.255.255.255, or port 0.
bool ParseChannelHost(std::string_view channel, uint32_t& ipNet, uint16_t& port);

// The network list of a search: network texts, each ended by a NUL, and an empty text last.
std::string MakeNetworkList(const std::vector<std::string>& networks);
// The texts of such a list up to its empty text (or its end, when the empty text is missing).
std::vector<std::string_view> SplitNetworkList(std::string_view list);

// The packed filter word of a search: the file-type filter in the high 16 bits, the
// connection-class filter in the low 16 bits.
constexpr uint32_t PackSearchFilter(uint16_t fileType, uint16_t connectionClass) {
    return (uint32_t{fileType} << 16) | connectionClass;
}
constexpr uint16_t SearchFileTypeFilter(uint32_t filter) {
    return static_cast<uint16_t>(filter >> 16);
}
constexpr uint16_t SearchConnectionFilter(uint32_t filter) {
    return static_cast<uint16_t>(filter & 0xFFFF);
}
