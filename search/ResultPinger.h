#pragma once
// The ping of result hosts: ICMP echo requests to the address of each result source, at most
// three outstanding, and each host's reply time stored in every source at that address (the
// ping values of SearchResultSource). The search window owns one, ticks its expiry once a second
// and keeps the results' ping mode (SetPingMode) with PingAll.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "search/PingSocket.h"
#include "search/SearchResultModel.h"

// A host's ping value (a reply time or kPingLost) for every source at its address.
struct HostPing {
    uint32_t address;  // network byte order
    uint16_t ping;
};

// The result sources as the pinger sees them; the search window's results implement it.
class IPingSources {
  public:
    // Every source of every group in display order with its address (network byte order) and
    // ping, which the visitor may change; a visitor returning false ends the walk.
    virtual void ForEachSource(
        const std::function<bool(uint32_t address, uint16_t& ping)>& visit) = 0;
    // Every source at one of these addresses, in every group, gets that host's ping.
    virtual void SetPings(std::span<const HostPing> pings) = 0;
    // Pings changed: the list re-sorts in the sort modes by ping, else repaints.
    virtual void OnPingsChanged() = 0;

  protected:
    ~IPingSources() = default;
};

// The search window's results as the pinger sees them: every source of the result model in
// list order; `changed` re-sorts in the ping sort modes (7, 107), else repaints.
class CModelPingSources final : public IPingSources {
  public:
    CModelPingSources(CSearchResultModel& model, std::function<void()> changed)
        : m_model(model), m_changed(std::move(changed)) {}

    void ForEachSource(const std::function<bool(uint32_t, uint16_t&)>& visit) override;
    void SetPings(std::span<const HostPing> pings) override;
    void OnPingsChanged() override {
        if (m_changed) m_changed();
    }

  private:
    CSearchResultModel& m_model;
    std::function<void()> m_changed;
};

class CResultPinger {
  public:
    static constexpr size_t kSlotCount = 3;
    static constexpr uint64_t kExpiryMs = 2000;
    static constexpr uint16_t kFirstSequence = 10;
    static constexpr uint16_t kLastSequence = 65000;
    // Datagrams read at most per read event; the socket signals again while more wait.
    static constexpr size_t kMaxReadsPerEvent = 256;

    struct Slot {
        uint32_t address = 0;  // 0: free
        uint64_t sentMs = 0;
        uint16_t sequence = 0;
    };

    // Over the client's ICMP socket. The socket's events come straight to this pinger.
    explicit CResultPinger(IPingSources& sources);
    CResultPinger(IPingSources& sources, std::unique_ptr<IPingSocket> socket);
    CResultPinger(const CResultPinger&) = delete;
    CResultPinger& operator=(const CResultPinger&) = delete;

    // Every source to be pinged ("Ping All Results"; the caller switches ping mode on).
    void PingAll();
    // Only the sources that markVisible marks with kPingWaiting are pinged; the others that
    // waited go back to not pinged.
    void PingOnScreen(const std::function<void()>& markVisible);
    // Fills the free slots from the waiting sources in display order.
    void SendPings();
    // Sources of hosts that did not answer within kExpiryMs get kPingLost. First thing in the
    // window's per-second tick.
    void ExpirePings();

    bool HasSocket() const { return m_socket->Handle() != 0; }
    uint16_t NextSequence() const { return m_sequence; }
    const std::array<Slot, kSlotCount>& Slots() const { return m_slots; }

  private:
    // An event of the socket. On a read every reply waiting is read, each timed as it is read,
    // before the sources learn the times; nothing once the program is closing.
    void OnSocketEvent(uint32_t eventWord);
    bool InSlot(uint32_t address) const;
    void ClearSlots();

    IPingSources& m_sources;
    std::unique_ptr<IPingSocket> m_socket;
    std::array<Slot, kSlotCount> m_slots{};
    uint16_t m_sequence = kFirstSequence;
};
