#include "search/ResultPinger.h"

#include <vector>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "search/EchoMessage.h"

void CModelPingSources::ForEachSource(const std::function<bool(uint32_t, uint16_t&)>& visit) {
    bool going = true;
    m_model.ForEachSource([&](SearchResultGroup&, SearchResultSource& source) {
        if (going) going = visit(source.address, source.ping);
    });
}

void CModelPingSources::SetPingOfAddress(uint32_t address, uint16_t ping) {
    m_model.ForEachSource([&](SearchResultGroup&, SearchResultSource& source) {
        if (source.address == address) source.ping = ping;
    });
}

CResultPinger::CResultPinger(IPingSources& sources)
    : CResultPinger(sources, std::make_unique<CIcmpSocket>(MainWindowPingRoute())) {}

CResultPinger::CResultPinger(IPingSources& sources, std::unique_ptr<IPingSocket> socket)
    : m_sources(sources), m_socket(std::move(socket)) {}

bool CResultPinger::InSlot(uint32_t address) const {
    for (const Slot& s : m_slots)
        if (s.address == address) return true;
    return false;
}

void CResultPinger::ClearSlots() {
    m_slots = {};
}

void CResultPinger::PingAll() {
    m_sources.ForEachSource([](uint32_t, uint16_t& ping) {
        ping = kPingWaiting;
        return true;
    });
    ClearSlots();
    m_sources.OnPingsChanged();
    SendPings();
}

void CResultPinger::PingOnScreen(const std::function<void()>& markVisible) {
    m_sources.ForEachSource([](uint32_t, uint16_t& ping) {
        if (ping == kPingWaiting) ping = kPingNotPinged;
        return true;
    });
    if (markVisible) markVisible();
    ClearSlots();
    m_sources.OnPingsChanged();
    SendPings();
}

void CResultPinger::SendPings() {
    // Without a socket no slot is taken: the sources keep waiting, and the next call tries again.
    if (!m_socket->Open()) return;
    const uint16_t identifier = OwnPingIdentifier();
    m_sources.ForEachSource([&](uint32_t address, uint16_t& ping) {
        // A source without an address (0 also marks a free slot) cannot be pinged.
        if (ping != kPingWaiting || address == 0 || InSlot(address)) return true;
        Slot* slot = nullptr;
        for (Slot& s : m_slots) {
            if (s.address == 0) {
                slot = &s;
                break;
            }
        }
        if (!slot) return false;
        *slot = Slot{address, platform::NowMs(), m_sequence};
        m_socket->Send(address, echo::BuildRequest(identifier, m_sequence));
        if (++m_sequence > kLastSequence) m_sequence = kFirstSequence;
        for (const Slot& s : m_slots)
            if (s.address == 0) return true;
        return false;
    });
}

bool CResultPinger::OnPingReply(uint64_t socket, uint32_t eventWord) {
    const uint64_t own = m_socket->Handle();
    if (own == 0 || socket != own) return false;
    if (platform::EventOf(eventWord) != platform::kFdRead) return true;
    std::array<uint8_t, echo::kMaxDatagram> buffer;
    uint32_t from = 0;
    const long n = m_socket->Receive(buffer, from);
    if (n < 0) return true;
    const auto reply = echo::ParseReply(
        std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), m_socket->HasIpHeader());
    if (!reply || reply->identifier != m_socket->Identifier()) return true;
    const uint64_t now = platform::NowMs() + 1;
    for (Slot& s : m_slots) {
        if (s.address == 0 || s.address != from || s.sequence != reply->sequence) continue;
        m_sources.SetPingOfAddress(from, static_cast<uint16_t>(now - s.sentMs));
        s = Slot{};
        break;
    }
    m_sources.OnPingsChanged();
    SendPings();
    return true;
}

void CResultPinger::ExpirePings() {
    const uint64_t now = platform::NowMs();
    bool expired = false;
    for (Slot& s : m_slots) {
        if (s.address == 0 || now - s.sentMs <= kExpiryMs) continue;
        m_sources.SetPingOfAddress(s.address, kPingLost);
        s = Slot{};
        expired = true;
    }
    if (!expired) return;
    m_sources.OnPingsChanged();
    SendPings();
}
