/*
 * Creates the networks once, then either passes an event to each of them or hands a request to a
 * single owner. Ownership is settled by asking the networks in creation order through OwnsUser, so
 * the order of the factories decides who wins when two would accept the same text. Most per-user
 * requests go through ToOwner, which yields an empty result when nobody owns the text. A search
 * with a list differs: each text goes to every network that owns it, not just the first.
 */
#include "net/NetworkManager.h"

CNetworkManager::CNetworkManager(const std::vector<NetworkFactory>& factories) {
    for (const NetworkFactory& make : factories) {
        // Tested before each factory, so once the limit is reached the remaining factories are not
        // called. Factories that give no network use up no place.
        if (m_networks.size() >= kMaxNetworks) break;
        // Calling an empty std::function would throw std::bad_function_call.
        if (!make) continue;
        if (std::unique_ptr<CNetwork> network = make()) m_networks.push_back(std::move(network));
    }
}

// The standard leaves the order in which a vector destroys its elements open, so popping from the
// back is what guarantees last created, first deleted.
CNetworkManager::~CNetworkManager() {
    while (!m_networks.empty()) m_networks.pop_back();
}

void CNetworkManager::OnIdle() {
    for (auto& n : m_networks) n->OnIdle();
}

void CNetworkManager::OnTick() {
    for (auto& n : m_networks) n->Tick();
}

// The pointer stays owned by the manager and is valid as long as the manager lives, because
// m_networks changes only in the constructor and destructor. Null when no name matches exactly.
CNetwork* CNetworkManager::FindByName(std::string_view name) const {
    for (auto& n : m_networks)
        if (n->Name() == name) return n.get();
    return nullptr;
}

CNetwork* CNetworkManager::Owner(std::string_view network) const {
    for (auto& n : m_networks)
        if (n->OwnsUser(network)) return n.get();
    return nullptr;
}

// Refills the shared m_names and returns a reference to it, so a caller that needs the texts
// beyond the next call must copy them.
const std::vector<std::string>& CNetworkManager::ListConnectedNetworks(bool skipPeer) {
    m_names.clear();
    for (auto& n : m_networks) {
        // Tested only between networks, so a single one can overshoot: with 65529 texts gathered
        // the next network is still asked, and if it adds 100, the 65629 are cut to 65535 below.
        if (m_names.size() >= kNameListGatherLimit) break;
        if (skipPeer && n->Name() == kPeerNetName) continue;
        n->ListConnectedNetworks(m_names);
    }
    // The list has room for this many texts; a network that added more loses the rest.
    if (m_names.size() > kNameListSize - 1) m_names.resize(kNameListSize - 1);
    return m_names;
}

void CNetworkManager::RefreshChannelList(std::string_view network) {
    // ToOwner puts the network text in front itself, so only the arguments after it are passed
    // here and in the calls below.
    ToOwner(network, &CNetwork::RefreshChannelList);
}

void CNetworkManager::JoinChannel(std::string_view network, std::string_view channel,
                                  std::string_view argument) {
    ToOwner(network, &CNetwork::JoinChannel, channel, argument);
}

int CNetworkManager::PartChannel(std::string_view network, std::string_view channel) {
    return ToOwner(network, &CNetwork::PartChannel, channel);
}

void CNetworkManager::SendChannelText(const ChannelLine& line) {
    // Looks up the owner directly because this operation takes the whole line, while ToOwner fits
    // only operations whose first parameter is the network text.
    if (CNetwork* n = Owner(line.network)) n->SendChannelText(line);
}

void CNetworkManager::RequestDownload(std::string_view network, std::string_view user,
                                      std::string_view file, int argument) {
    ToOwner(network, &CNetwork::RequestDownload, user, file, argument);
}

void CNetworkManager::RequestPush(std::string_view network, std::string_view user,
                                  std::string_view file) {
    ToOwner(network, &CNetwork::RequestPush, user, file);
}

void CNetworkManager::RefuseUpload(std::string_view network, std::string_view user,
                                   std::string_view file, uint32_t code) {
    ToOwner(network, &CNetwork::RefuseUpload, user, file, code);
}

void CNetworkManager::ReportUploadQueued(std::string_view network, std::string_view user,
                                         std::string_view file, int position) {
    ToOwner(network, &CNetwork::ReportUploadQueued, user, file, position);
}

void CNetworkManager::AcceptUpload(std::string_view network, std::string_view user,
                                   std::string_view file) {
    ToOwner(network, &CNetwork::AcceptUpload, user, file);
}

void CNetworkManager::Whois(std::string_view network, std::string_view user) {
    ToOwner(network, &CNetwork::Whois, user);
}

void CNetworkManager::Browse(std::string_view network, std::string_view user) {
    ToOwner(network, &CNetwork::Browse, user);
}

void CNetworkManager::CancelBrowse(std::string_view network, std::string_view user) {
    ToOwner(network, &CNetwork::CancelBrowse, user);
}

void CNetworkManager::SendPrivateMessage(std::string_view network, std::string_view user,
                                         std::string_view text) {
    ToOwner(network, &CNetwork::SendPrivateMessage, user, text);
}

void CNetworkManager::AddToHotlist(std::string_view network, std::string_view user) {
    ToOwner(network, &CNetwork::AddToHotlist, user);
}

void CNetworkManager::Ignore(std::string_view network, std::string_view user) {
    ToOwner(network, &CNetwork::Ignore, user);
}

void CNetworkManager::RemoveFromHotlist(std::string_view network, std::string_view user) {
    ToOwner(network, &CNetwork::RemoveFromHotlist, user);
}

void CNetworkManager::Unignore(std::string_view network, std::string_view user) {
    ToOwner(network, &CNetwork::Unignore, user);
}

std::string CNetworkManager::GetOwnName(std::string_view network) {
    return ToOwner(network, &CNetwork::GetOwnName);
}

int CNetworkManager::AcknowledgeMessage(std::string_view network, std::string_view user,
                                        uint32_t messageId, std::string_view status) {
    // Returns 0 when no network owns the text, so a caller cannot tell that from an owner that
    // answered 0.
    return ToOwner(network, &CNetwork::AcknowledgeMessage, user, messageId, status);
}

int CNetworkManager::GetChannelHostState(std::string_view network) {
    return ToOwner(network, &CNetwork::GetChannelHostState);
}

void CNetworkManager::HostChannel(std::string_view network, std::string& channelName) {
    // channelName is forwarded as a reference, so a change the network makes reaches the caller;
    // without an owner the name stays as it was.
    ToOwner(network, &CNetwork::HostChannel, channelName);
}

void CNetworkManager::OnUploadStatusChanged() {
    for (auto& n : m_networks) n->OnUploadStatusChanged();
}

void CNetworkManager::OnListenPortChanged() {
    for (auto& n : m_networks) n->OnListenPortChanged();
}

void CNetworkManager::Disconnect() {
    for (auto& n : m_networks) n->Disconnect();
}

void CNetworkManager::CancelSearch(std::optional<std::string_view> network, uint32_t searchId) {
    // Only an absent text means every network. A text that is present but empty still goes through
    // the owner lookup.
    if (!network) {
        for (auto& n : m_networks) n->CancelSearch(std::nullopt, searchId);
        return;
    }
    if (CNetwork* n = Owner(*network)) n->CancelSearch(network, searchId);
}

void CNetworkManager::Search(std::optional<std::string_view> networkList, uint32_t searchId,
                             uint32_t filter, std::string_view text1, std::string_view text2) {
    if (!networkList) {
        for (auto& n : m_networks) n->Search(std::nullopt, searchId, filter, text1, text2);
        return;
    }
    // A list that is present but holds no texts searches nowhere, unlike an absent list. The views
    // point into the caller's list, which must stay unchanged until the loops end.
    std::vector<std::string_view> texts = SplitNetworkList(*networkList);
    // Networks form the outer loop, so searches are grouped by network: if the first owns a1 and
    // a2 and the second owns b1, the list a1, b1, a2 is sent as a1, a2, b1. A text listed twice is
    // searched twice.
    for (auto& n : m_networks)
        for (std::string_view text : texts)
            if (n->OwnsUser(text)) n->Search(text, searchId, filter, text1, text2);
}
