/*
 * Keeps up to three echo requests in flight and refills the slots whenever a reply or an expiry
 * frees one. The ping value in the sources doubles as the queue: kPingWaiting marks a host still
 * to be asked. PingAll and PingOnScreen set those marks and empty the slots, then SendPings takes
 * hosts in display order. OnSocketEvent and ExpirePings must store their values before they call
 * SendPings, since a host whose sources still wait would be pinged again.
 */
#include "search/ResultPinger.h"

#include <vector>

#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "search/EchoMessage.h"

void CModelPingSources::ForEachSource(const std::function<bool(uint32_t, uint16_t&)>& visit) {
    // The ping travels by reference, so what the visitor writes lands in the model's own source.
    m_model.ForEachSourceWhile([&](SearchResultGroup&, SearchResultSource& source) {
        return visit(source.address, source.ping);
    });
}

void CModelPingSources::SetPings(std::span<const HostPing> pings) {
    if (pings.empty()) return;
    // One walk for all of them: there are at most a slot count's.
    m_model.ForEachSource([&](SearchResultGroup&, SearchResultSource& source) {
        for (const HostPing& p : pings)
            if (source.address == p.address) source.ping = p.ping;
    });
}

CResultPinger::CResultPinger(IPingSources& sources)
    : CResultPinger(sources, std::make_unique<CIcmpSocket>()) {}

CResultPinger::CResultPinger(IPingSources& sources, std::unique_ptr<IPingSocket> socket)
    : m_sources(sources), m_socket(std::move(socket)) {
    // The handler holds this object's address, so the pinger must stay where it was built; the
    // deleted copy rules out moving too.
    m_socket->SetEventHandler([this](uint32_t eventWord) { OnSocketEvent(eventWord); });
}

// Keeps a host with several waiting sources from taking a second slot, as one reply serves them
// all.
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
    // Requests still out are forgotten: a late reply finds no slot with its sequence and its time
    // is dropped.
    ClearSlots();
    m_sources.OnPingsChanged();
    SendPings();
}

void CResultPinger::PingOnScreen(const std::function<void()>& markVisible) {
    m_sources.ForEachSource([](uint32_t, uint16_t& ping) {
        // Old waits are withdrawn before markVisible runs; afterwards this would wipe out the new
        // marks.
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
        // After 65000 the next number is 10 again.
        if (++m_sequence > kLastSequence) m_sequence = kFirstSequence;
        // Ends the walk when the last slot has just been taken, sparing the rest of a long list.
        for (const Slot& s : m_slots)
            if (s.address == 0) return true;
        return false;
    });
}

void CResultPinger::OnSocketEvent(uint32_t eventWord) {
    if (g_appClosing || platform::EventOf(eventWord) != platform::kFdRead) return;
    // The list's work after a reply (a walk, a re-sort, a repaint) must not count in the times
    // of the replies behind it: all of them are read and timed first.
    std::vector<HostPing> pings;
    // Set by a reply with this socket's identifier even when no slot fits it, so a late one still
    // leads to a refill.
    bool ours = false;
    std::array<uint8_t, echo::kMaxDatagram> buffer;
    for (size_t read = 0; read < kMaxReadsPerEvent; ++read) {
        uint32_t from = 0;
        const long n = m_socket->Receive(buffer, from);
        if (n < 0) break;
        // The added millisecond keeps a reply within the same clock reading from giving 0, which
        // GetGroupPing would not count: sent and received at 500 gives 1.
        const uint64_t now = platform::NowMs() + 1;
        const auto reply =
            echo::ParseReply(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)),
                             m_socket->HasIpHeader());
        if (!reply || reply->identifier != m_socket->Identifier()) continue;
        ours = true;
        for (Slot& s : m_slots) {
            // A duplicate reply finds its slot already freed and is passed over.
            if (s.address == 0 || s.address != from || s.sequence != reply->sequence) continue;
            pings.push_back({from, static_cast<uint16_t>(now - s.sentMs)});
            s = Slot{};
            break;
        }
    }
    if (!ours) return;
    m_sources.SetPings(pings);
    m_sources.OnPingsChanged();
    SendPings();
}

void CResultPinger::ExpirePings() {
    const uint64_t now = platform::NowMs();
    std::vector<HostPing> lost;
    for (Slot& s : m_slots) {
        // A slot of exactly 2000 ms stays; at 2001 it is lost.
        if (s.address == 0 || now - s.sentMs <= kExpiryMs) continue;
        lost.push_back({s.address, kPingLost});
        s = Slot{};
    }
    if (lost.empty()) return;
    m_sources.SetPings(lost);
    m_sources.OnPingsChanged();
    SendPings();
}
