#include "peernet/PeerNetContext.h"

#include <algorithm>
#include <vector>

#include "peernet/PeerDatagramSocket.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/ProtocolTables.h"
#include "peernet/SecondaryRegistry.h"
#include "platform/EventLoop.h"
#include "transfers/TransferServices.h"

std::string ReportedAvailability(std::string_view text) {
    const std::string_view word = kClientWord;
    if (text.empty()) return std::string(word);
    std::string_view end = text;
    if (end.ends_with(')')) end.remove_suffix(1);
    if (end.ends_with(word)) return std::string(text);
    return std::string(text) + " " + std::string(word);
}

CPeerNetContext::CPeerNetContext() = default;

CPeerNetContext::~CPeerNetContext() = default;

std::string CPeerNetContext::FormatUserId() const {
    return screenName + "_" + std::to_string(userIdSuffix);
}

bool CPeerNetContext::IsOurs(std::optional<std::string_view> network) {
    return !network || network->empty() || network->starts_with("Tulgo");
}

uint32_t CPeerNetContext::OwnIp() const {
    if (!running) return 0;
    if (primary) return ownIp;
    return uplink ? uplink->GetRemoteIp() : 0;
}

uint16_t CPeerNetContext::OwnPort() const {
    if (!running) return 0;
    if (primary) return UdpBoundPort();
    return uplink ? uplink->PrimaryUdpPort() : 0;
}

int CPeerNetContext::ConnectionState() const {
    if (!running) return 0;
    if (primary) return links->CountNegotiated() > 0 ? 2 : 1;
    return uplink && uplink->IsNegotiated() ? 2 : 1;
}

int CPeerNetContext::FreeLinkSlots() const {
    const int count = static_cast<int>(links->LinkCount());
    return running ? std::max(0, tier.linkCapacity - count) : 0;
}

int CPeerNetContext::FreeLinkAcceptSlots() const {
    const int count = static_cast<int>(links->LinkCount());
    return running ? std::max(0, tier.linkAcceptLimit - count) : 0;
}

int CPeerNetContext::FreeSecondarySlots() const {
    const int attached = static_cast<int>(secondaries->Count());
    return running ? std::max(0, tier.secondaryCapacity - attached) : 0;
}

std::string CPeerNetContext::AvailabilityText() const {
    ITransferManager* transfers = services().transferManager;
    return ReportedAvailability(transfers ? transfers->UploadSlotsText() : std::string());
}

void CPeerNetContext::SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                                   size_t n) {
    // What a receiver would drop is not sent, not even to the own address.
    if (!running || n == 0 || n > kMaxDatagramPayload) return;
    if (IsOwnAddress(ipNet, port)) {
        PostToSelf(ipNet, port, data, n);
        return;
    }
    QueueDatagram(priority, ipNet, port, data, n);
}

bool CPeerNetContext::IsOwnAddress(uint32_t ipNet, uint16_t port) const {
    return primary && port != 0 && ipNet == ownIp && port == UdpBoundPort();
}

void CPeerNetContext::PostToSelf(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) {
    if (!dispatch) return;
    std::weak_ptr<int> alive = m_alive;
    auto job = [receiver = dispatch, alive, ipNet, port,
                bytes = std::vector<uint8_t>(data, data + n)] {
        if (alive.lock()) receiver->OnDatagram(ipNet, port, bytes.data(), bytes.size());
    };
    // Later, from the loop: the sender (the search engine's flush) is still at work.
    if (platform::EventLoop* loop = platform::MainLoop()) {
        loop->Post(std::move(job));
    } else {
        job();
    }
}
